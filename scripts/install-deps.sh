#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run its
# demo. This is the one list; it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev              # sanitizer builds and libFuzzer targets
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libmicrohttpd-dev libcrypt-dev        # the embedded web server layer, password hashes
  libssl-dev                            # keyed digests of the web login cache
  binutils-mingw-w64-x86-64             # windmc: independent check of the "messages" layout
  nut-server                            # nutdrv_qx and upsd: independent Q1 client and API peer
  wrk curl                              # web benchmark
  bsdutils                              # wall, for console broadcasts
  python3-aiosmtpd                      # independent SMTP server for the e-mail action's tests
  snmptrapd                             # independent SNMP trap receiver for the trap action's tests
  chromium                              # headless browser for the web pages' tests
  python3
  systemd                               # systemd-analyze: the install test verifies the unit
  netcat-openbsd                        # nc, to talk to the command API by hand (make demo)
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: run as root to install packages" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
