#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what an administrator
# gets: the file modes (the settings file may hold a password in clear), a
# systemd unit that runs the daemon in the foreground so systemd tracks its
# main process, and that systemd-analyze finds nothing wrong with the unit.
# A settings file already installed is kept as it is, and so is an
# osshutdown that differs from the shipped one. The build's own bin
# directory holds no script that powers the machine off.
set -euo pipefail

build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
program_dir=$prefix/opt/quellor
unit=$prefix/lib/systemd/system/quellor.service
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

mode_of() { stat -c %a "$1"; }

expect_mode() {
  local path=$1 wanted=$2
  if [[ ! -e $path ]]; then
    fail "$path was not installed"
  elif [[ $(mode_of "$path") != "$wanted" ]]; then
    fail "$path has mode $(mode_of "$path"), wanted $wanted"
  fi
}

cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log"

expect_mode "$program_dir/Quellor.ini" 600
expect_mode "$program_dir/Quellor" 755
expect_mode "$program_dir/osshutdown" 755
[[ ! -e $build_dir/bin/osshutdown ]] || fail "the build's bin directory holds an osshutdown"
if grep -q "Keeping: $program_dir/osshutdown" "$scratch/install.log"; then
  fail "a first install kept an osshutdown: $(cat "$scratch/install.log")"
fi
expect_mode "$program_dir/messages" 644
expect_mode "$unit" 644

if [[ -f $unit ]]; then
  grep -qx "Type=exec" "$unit" || fail "the unit is not Type=exec"
  grep -qx "ExecStart=$program_dir/Quellor -c $program_dir/Quellor.ini" "$unit" ||
    fail "the unit does not start $program_dir/Quellor in the foreground: $(grep ExecStart "$unit")"
  if command -v systemd-analyze >/dev/null 2>&1; then
    if ! verdict=$(systemd-analyze verify "$unit" 2>&1) || [[ -n $verdict ]]; then
      fail "systemd-analyze verify: $verdict"
    fi
  else
    echo "systemd-analyze is not installed: the unit was not verified"
  fi
fi

# Installing again keeps the administrator's settings, mode included.
printf '[API]\nPort=9999\n' >"$program_dir/Quellor.ini"
chmod 640 "$program_dir/Quellor.ini"
cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install-again.log"
[[ $(cat "$program_dir/Quellor.ini") == $'[API]\nPort=9999' ]] || fail "a second install replaced the settings file"
expect_mode "$program_dir/Quellor.ini" 640
grep -q "Keeping: $program_dir/osshutdown" "$scratch/install-again.log" &&
  fail "an unchanged osshutdown was reported as kept: $(cat "$scratch/install-again.log")"

# An administrator's osshutdown (here a stand-in) survives an install, and
# the install says so.
stand_in=$'#!/bin/sh\necho "osshutdown ran" | logger -t quellor'
printf '%s\n' "$stand_in" >"$program_dir/osshutdown"
cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install-third.log"
[[ $(cat "$program_dir/osshutdown") == "$stand_in" ]] || fail "an install replaced a changed osshutdown"
grep -q "Keeping: $program_dir/osshutdown (it differs from the shipped " "$scratch/install-third.log" ||
  fail "the install did not say it kept osshutdown: $(cat "$scratch/install-third.log")"

if ((failures)); then
  exit 1
fi
echo "install test passed"
