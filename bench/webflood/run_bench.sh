#!/bin/bash
# The daemon under web floods that hold connections: its resident size, the
# longest time it left the UPS unpolled, and how a client on another
# address fares meanwhile (a page behind Basic login asked every second).
#
# Each flood runs against a fresh daemon with a simulated Q1 UPS at 2400
# bit/s (paced at line speed), from 40 loopback addresses each holding 16
# connections (see webflood.py for what the connections do):
#   none, idle, headers, body, requests, reconnect
#
#   bench/webflood/run_bench.sh [build dir] [seconds per flood] [addresses] [modes]
# modes: any of the above (default: all).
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
# 40 addresses of 16 connections, plus what the daemon and the script hold.
ulimit -n 4096 2>/dev/null || ulimit -n "$(ulimit -Hn)"

BENCH_NAME=webflood-bench
source "$SRC/bench/bench_lib.sh"
require_bench_targets

# start_run NAME: a simulated UPS in W/NAME and a daemon on it; sets SIM_PID,
# QPID, API_PORT, WEB_PORT.
start_run() {
  start_sim "$1" q1-sim 2400 --model orvik
  SIM_PID=${PIDS[-1]}
  start_quellor "$1-daemon" "$W/$1/ups" 2400 libOrtivo.so
  $PROBE hunt "$API_PORT" bench bench "$(date +%s.%N)" 60 > /dev/null ||
    { echo "$1: the daemon did not connect to the UPS" >&2; exit 1; }
}

RESULTS=()
for mode in ${4:-none idle headers body requests reconnect}; do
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
