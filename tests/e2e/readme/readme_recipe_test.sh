#!/usr/bin/env bash
# Follows the README's "run it from a directory of your own" recipe word for
# word, in a scratch home directory: its commands (with the stand-in for
# osshutdown; the link to the real one is checked, never run) run as
# written, its settings are written as shown, and its run command starts
# the daemon. Only what names this machine is replaced: the
# build directory, the serial port (a simulated Q1 UPS on a pseudo-terminal)
# and the two TCP ports (free ones). The recipe must give served pages, a
# start without warnings, and the stand-in run when the battery runs low.
# Usage: readme_recipe_test.sh BUILD_DIR README
set -euo pipefail

build_dir=$(cd "$1" && pwd)
readme=$2
bin=$build_dir/bin
scratch=$(mktemp -d)
sim_pid=""
daemon_pid=""
cleanup() {
  if [[ -n $daemon_pid ]]; then kill -TERM "$daemon_pid" 2>/dev/null || true; wait "$daemon_pid" 2>/dev/null || true; fi
  if [[ -n $sim_pid ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in daemon.err sim.log; do
    [[ -f $scratch/$log ]] && { echo "--- $log" >&2; tail -n 40 "$scratch/$log" >&2; }
  done
  exit 1
}

# Waits up to $1 seconds for the command to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# Sets the variable named $1 to a TCP port that nothing uses now, taken as
# support/FreePort takes the other tests' ports: below the system's range
# of ephemeral ports, where an outgoing connection could take it before the
# daemon binds it, and claimed by a lock file held until this script ends,
# so that no test program running beside this one is given it. Another is
# tried when one is taken.
ports_dir=/tmp/quellor-test-ports
mkdir -p "$ports_dir" 2>/dev/null && chmod 1777 "$ports_dir" 2>/dev/null || true
free_port() {
  local port fd tries
  for ((tries = 0; tries < 200; tries++)); do
    port=$((25000 + RANDOM % 7000))
    [[ -e $ports_dir/$port ]] || : >"$ports_dir/$port" 2>/dev/null || continue
    exec {fd}<"$ports_dir/$port" || continue
    if flock -n "$fd" && python3 -c 'import socket, sys
socket.socket().bind(("0.0.0.0", int(sys.argv[1])))' "$port" 2>/dev/null; then
      printf -v "$1" '%s' "$port"
      return 0
    fi
    exec {fd}<&-
  done
  fail "no free TCP port below the ephemeral range"
}

# ---- the recipe, from the README -----------------------------------------

section=$(awk '/^Or run it from a directory of your own/ { on = 1 }
               on && /^#/ { exit }
               on { print }' "$readme")
[[ -n $section ]] || fail "the README has no \"directory of your own\" recipe"

# Its indented blocks in order, each ended by a line "@@".
blocks=$(awk '/^    / { print substr($0, 5); inside = 1; next }
              inside { print "@@"; inside = 0 }
              END { if (inside) print "@@" }' <<<"$section")
block() { awk -v want="$1" 'BEGIN { n = 1 } $0 == "@@" { n++; next } n == want { print }' <<<"$blocks"; }
commands=$(block 1)
real_script=$(block 2)
stand_in=$(block 3)
settings=$(block 4)
# The real script is linked from where it is shipped, never from the build,
# and this test never runs that block.
[[ $commands != *osshutdown* ]] || fail "the recipe links osshutdown from the build:"$'\n'"$commands"
[[ $real_script == "ln -s /path/to/quellor/packaging/osshutdown osshutdown" ]] ||
  fail "the recipe does not link the shipped osshutdown:"$'\n'"$real_script"
[[ ! -e $bin/osshutdown ]] || fail "the build's bin directory holds an osshutdown"
[[ $commands == *"ln -s /path/to/build/release/bin/Web Web"* ]] ||
  fail "the recipe does not link the web directory:"$'\n'"$commands"
[[ $stand_in == *osshutdown* ]] || fail "the recipe has no osshutdown stand-in:"$'\n'"$stand_in"
[[ $settings == *"[Low Battery]"* ]] || fail "the recipe's settings shut nothing down:"$'\n'"$settings"
grep -q 'write `~/quellor/Quellor.ini`' <<<"$section" || fail "the recipe does not say where the settings go"
run=$(grep -o '`\./Quellor -c [^`]*`' <<<"$section" | head -n 1 | tr -d '`')
[[ -n $run ]] || fail "the recipe does not say how to start the daemon"

# ---- this machine: the build, a simulated UPS, free ports -----------------

export HOME=$scratch/home
mkdir -p "$HOME"
sim=$bin/q1-sim
[[ -x $sim ]] || fail "$sim is not built"
"$sim" --link "$scratch/ups" --log "$scratch/sim.log" --control "$scratch/ups-control" \
  >"$scratch/sim.out" &
sim_pid=$!
wait_for 10 test -e "$scratch/ups" -a -p "$scratch/ups-control" || fail "the simulated UPS did not start"
free_port web_port
free_port api_port

here() { sed "s#/path/to/build/release#$build_dir#g"; }

(bash -euc "$(here <<<"$commands")"$'\n'"$stand_in") || fail "the recipe's commands failed"
here <<<"$settings" |
  sed -e "s#^Port=/dev/ttyS0\$#Port=$scratch/ups#" \
      -e "s#^Port=8080\$#Port=$web_port#" \
      -e "s#^Port=8888\$#Port=$api_port#" >"$HOME/quellor/Quellor.ini"

(cd "$HOME/quellor" && eval "exec $run") >"$scratch/daemon.out" 2>"$scratch/daemon.err" &
daemon_pid=$!

# ---- what the recipe must give --------------------------------------------

page_served() {
  local code
  code=$(curl -s -m 5 -o "$scratch/page" -w '%{http_code}' -u "admin:choose-one" \
    "http://127.0.0.1:$web_port/$1") || return 1
  [[ $code == 200 ]] && ! grep -q "Cannot open URL" "$scratch/page"
}
wait_for 60 page_served "" || fail "the index page is not served"
wait_for 10 page_served "Contents/status.asp" || fail "the Status page is not served"
grep -q "<h1>Status</h1>" "$scratch/page" || fail "the Status page is not the Status page"

connected() { grep -q "Connected to a UPS speaking the MegaTech protocol" "$scratch/daemon.err"; }
wait_for 120 connected || fail "the daemon did not find the UPS"
# Start-up's warnings come before the search for the UPS begins; the
# hunt's own (no data at 9600 baud) after.
# Run by another user than root, the daemon rightly warns that osshutdown
# must be allowed to power the machine off; nothing else may be said.
startup=$(sed '/The UPS is being searched for/q' "$scratch/daemon.err" |
  grep -v "Warning: Quellor does not run as root" || true)
if grep -q "Warning: " <<<"$startup"; then
  fail "the recipe's set-up starts with warnings: $(grep "Warning: " <<<"$startup")"
fi

control() { timeout 10 sh -c "echo $1 > '$scratch/ups-control'" || fail "the simulator took no '$1'"; }
control battery
control lowbatt
stand_in_ran() { grep -q "osshutdown ran: the server would now shut down" "$scratch/daemon.err"; }
wait_for 60 stand_in_ran || fail "osshutdown did not run at low battery"

daemon_ended() {
  ! kill -0 "$daemon_pid" 2>/dev/null || [[ $(awk '{ print $3 }' "/proc/$daemon_pid/stat" 2>/dev/null) == Z ]]
}
wait_for 30 daemon_ended || fail "the daemon kept running after the shutdown"
status=0
wait "$daemon_pid" || status=$?
daemon_pid=""
((status == 0)) || fail "the daemon ended with status $status after the shutdown"
echo "the README recipe gives served pages and runs osshutdown at low battery"
