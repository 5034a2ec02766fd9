#!/usr/bin/env bash
# Bytes that one stranger's address makes the daemon write, with the
# default settings (no [Debug] section: the trace is standard error, the
# journal under the unit) and with [Debug] On=1 Level=3 (the trace file):
# for each of the API and the web port, the address holds its 16
# connections and opens more, each refused, for SECONDS (default 20).
#
#   bench/trace_flood.sh BUILD_DIR [SECONDS]
#
# The daemon polls a simulated Q1 UPS (the build's q1-sim), so what it
# writes besides start-up comes from the flood. Loopback only (127.0.0.1
# and 127.0.0.2); every loop is bounded by time.
set -euo pipefail

build_dir=$(realpath "$1")
seconds=${2:-20}
BENCH_NAME=trace-flood
source "$(dirname "$0")/bench_lib.sh"

flood() {  # port seconds
  python3 - "$1" "$2" <<'PY'
import socket, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
held = []
for _ in range(16):
    s = socket.socket(); s.bind(("127.0.0.2", 0)); s.connect(("127.0.0.1", port)); held.append(s)
end = time.time() + seconds
opened = 0
while time.time() < end:
    s = socket.socket()
    s.settimeout(1)
    try:
        s.bind(("127.0.0.2", 0)); s.connect(("127.0.0.1", port)); s.send(b"x\r\n")
        opened += 1
    except OSError:
        pass
    finally:
        s.close()
print(opened)
PY
}

run() {  # name debug_on target
  local name=$1 debug_on=$2 target=$3
  local dir=$W/$name
  mkdir -p "$dir"
  ln -s "$build_dir/bin/Quellor" "$dir/Quellor"
  ln -s "$build_dir/bin/messages" "$dir/messages"
  local web_port api_port
  web_port=$(free_port)
  api_port=$(free_port)
  "$build_dir/bin/q1-sim" --link "$dir/ups" --baud 2400 >"$dir/sim.out" 2>&1 &
  local sim_pid=$!
  PIDS+=("$sim_pid")
  for _ in $(seq 50); do [[ -e $dir/ups ]] && break; sleep 0.1; done
  {
    printf '[Comms]\nPort=%s/ups\nBaud Rate=2400\n[HBT]\nDevice_DLL_0=%s/bin/libOrtivo.so\n' "$dir" "$build_dir"
    printf '[Web Server]\nPort=%s\n[API]\nPort=%s\n' "$web_port" "$api_port"
    printf '[Server]\nWeb Directory=%s/bin/Web\n' "$build_dir"
    if [[ $debug_on == 1 ]]; then printf '[Debug]\nOn=1\nLevel=3\n'; fi
  } >"$dir/Quellor.ini"
  (cd "$dir" && exec ./Quellor -c "$dir/Quellor.ini") 2>"$dir/stderr.txt" >/dev/null &
  local daemon_pid=$!
  PIDS+=("$daemon_pid")
  for _ in $(seq 300); do
    grep -q "Connected to a UPS" "$dir/stderr.txt" && break
    sleep 0.1
  done
  grep -q "Connected to a UPS" "$dir/stderr.txt" || echo "$name: the UPS was not connected" >&2
  local before_err before_trace
  before_err=$(stat -c %s "$dir/stderr.txt")
  before_trace=$(stat -c %s "$dir/agtrace.log" 2>/dev/null || echo 0)
  local port=$api_port
  [[ $target == web ]] && port=$web_port
  local opened
  opened=$(flood "$port" "$seconds")
  sleep 1
  stop_pid "$daemon_pid"
  stop_pid "$sim_pid"
  local err trace aside
  err=$(($(stat -c %s "$dir/stderr.txt") - before_err))
  trace=$(($(stat -c %s "$dir/agtrace.log" 2>/dev/null || echo 0) - before_trace))
  aside=$(stat -c %s "$dir/agtrace.log.1" 2>/dev/null || echo 0)
  printf '%-28s %8s connections  stderr %10s bytes  agtrace.log %10s bytes (+%s set aside)\n' \
    "$name" "$opened" "$err" "$trace" "$aside"
}

echo "one address, $seconds s of refused connections:"
run "default settings, API" 0 api
run "default settings, web" 0 web
run "[Debug] On=1 Level=3, API" 1 api
run "[Debug] On=1 Level=3, web" 1 web
