#!/bin/bash
# The daemon under web floods that hold connections: its resident size, the
# longest time it left the UPS unpolled, and how a client on another
# address fares meanwhile (a page behind Basic login asked every second).
#
# Each flood runs against a fresh daemon with a simulated Q1 UPS at 2400
# bit/s (paced at line speed), from 40 loopback addresses each holding 16
# connections (see webflood.py for what the connections do):
#   none, idle, headers, body, requests
#
#   bench/webflood/run_bench.sh [build dir] [seconds per flood] [addresses]
# Build first (a Release build without sanitizers gives the meaningful
# figures):
#   cmake --build <build dir> --target api_load Quellor Ortivo q1-sim quellor_messages
# All traffic stays on 127.0.0.0/8.
set -eu
BUILD=$(cd "${1:-build/release}" && pwd)
RUN=${2:-30}
ADDRESSES=${3:-40}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
FLOOD="python3 $SRC/bench/webflood/webflood.py"
PROBE="python3 $SRC/bench/loop/loop_probe.py"
LOAD=$BUILD/bench/bin/api_load
for f in "$LOAD" "$BUILD/bin/Quellor" "$BUILD/bin/libOrtivo.so" "$BUILD/bin/q1-sim" "$BUILD/bin/messages"; do
  [ -e "$f" ] || { echo "missing $f; build the targets listed in this script" >&2; exit 1; }
done
# 40 addresses of 16 connections, plus what the daemon and the script hold.
ulimit -n 4096 2>/dev/null || ulimit -n "$(ulimit -Hn)"

W=$(mktemp -d /tmp/webflood-bench.XXXXXX)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do timeout 5 tail --pid="$p" -f /dev/null 2>/dev/null || kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$W"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
stop_pid() { kill "$1" 2>/dev/null || true; timeout 10 tail --pid="$1" -f /dev/null 2>/dev/null || kill -9 "$1" 2>/dev/null || true; }

# start_run NAME: a simulated UPS and a daemon on it in W/NAME; sets SIM_PID,
# QPID, API_PORT, WEB_PORT.
start_run() {
  local dir=$W/$1
  mkdir -p "$dir"
  "$BUILD/bin/q1-sim" --link "$dir/ups" --baud 2400 --pace --model orvik \
    --log "$dir/sim.log" < /dev/null > "$dir/sim.out" 2>&1 &
  SIM_PID=$!
  PIDS+=("$SIM_PID")
  for i in $(seq 50); do [ -e "$dir/ups" ] && break; sleep 0.1; done
  API_PORT=$(free_port)
  WEB_PORT=$(free_port)
  ln -sf "$BUILD/bin/Quellor" "$dir/Quellor"
  ln -sf "$BUILD/bin/messages" "$dir/messages"
  "$LOAD" write-users "$dir/umconfig.txt"
  cat > "$dir/Quellor.ini" <<INI
[HBT]
Device_DLL_0=$BUILD/bin/libOrtivo.so
[API]
Port=$API_PORT
[Web Server]
Port=$WEB_PORT
[Comms]
Port=$dir/ups
Baud Rate=2400
[Server]
Web Directory=$SRC/web
INI
  (cd "$dir" && ./Quellor -c "$dir/Quellor.ini" daemon) > "$dir/quellor.out" 2>&1
  QPID=
  for i in $(seq 50); do
    QPID=$(pgrep -f -- "-c $dir/Quellor.ini" | head -1 || true)
    [ -n "$QPID" ] && break
    sleep 0.1
  done
  [ -n "$QPID" ] || { echo "the daemon did not start" >&2; cat "$dir/quellor.out" >&2; exit 1; }
  PIDS+=("$QPID")
  $PROBE hunt "$API_PORT" bench bench "$(date +%s.%N)" 60 > /dev/null ||
    { echo "$1: the daemon did not connect to the UPS" >&2; exit 1; }
}

RESULTS=()
for mode in none idle headers body requests; do
  start_run "$mode"
  R=$($FLOOD "$mode" "$WEB_PORT" "$QPID" "$W/$mode/sim.log" "$RUN" "$ADDRESSES")
  echo "$R"
  RESULTS+=("$R")
  stop_pid "$QPID"
  stop_pid "$SIM_PID"
done
echo
echo "$ADDRESSES addresses x 16 connections, ${RUN} s each (mode none: the gap between UPS requests without a flood)"
printf '%s\n' "${RESULTS[@]}"
