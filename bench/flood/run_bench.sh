#!/bin/bash
# What floods of the command API cost the daemon's one job, all on loopback:
# for each flood, the longest time without a UPS request, the time from the
# UPS going on battery to the event-log record, the slowest exchange
# (connect, login, getvalue) of a client on another address asking once a
# second, and the daemon's largest resident size.
#
#   - lines N: N addresses (127.0.0.2 upward), 16 connections each, sending
#     short lines ("x" and CR) without logging in and without reading;
#   - logged in: 639 connections from 40 addresses that log in (two users,
#     as one may hold only half of the places), then send getvalue lines
#     without ever reading a reply;
#   - churn: 41 addresses, 16 connections each, every one with a line in
#     flight and connecting again at once when the daemon replaces it, so
#     that every place stays taken and places change hands all the time;
#     also counts the answers that reached a connection other than the one
#     that asked (foreign, which must be 0);
#   - reconnect: 40 addresses, 16 connections each, each closing once its
#     line is answered and connecting again at once; instead of the
#     once-a-second client, a client that waits 50 ms after its greeting
#     before it logs in (as one across a network) tries again and again:
#     late_rate is the share of its tries served within 2 s.
#
#   bench/flood/run_bench.sh [build dir] [seconds per flood] [floods]
# floods: any of quiet, lines10, lines20, lines40, loggedin, churn, reconnect
# (default: all);
# quiet is the same measure without a flood.
# Build first (a Release build without sanitizers gives the meaningful
# figures):
#   cmake --build <build dir> --target api_load Quellor Ortivo q1-sim quellor_messages
# The daemon runs with its default settings (no trace), in the foreground, on a
# simulated Q1 UPS at 2400 bit/s paced at line speed.
set -eu
BUILD=$(cd "${1:-build/release}" && pwd)
RUN=${2:-20}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
PROBE="python3 $SRC/bench/flood/flood_probe.py"
ONBATTERY="python3 $SRC/bench/loop/loop_probe.py onbattery"
LOAD=$BUILD/bench/bin/api_load
ulimit -n 4096

BENCH_NAME=flood-bench
source "$SRC/bench/bench_lib.sh"
require_bench_targets

# ---- the simulated UPS, and one daemon per flood, so that no flood
# inherits another's leftovers
start_sim ups q1-sim 2400
SIM_LOG=$W/ups/sim.log
start_connected() {
  start_quellor "$1" "$W/ups/ups" 2400 libOrtivo.so
  for i in $(seq 60); do
    "$LOAD" quellor "$API_PORT" 1 1 0 bench bench "Battery Voltage" 2>/dev/null | grep -q "errors=0" &&
      ! "$LOAD" quellor "$API_PORT" 1 1 0 bench bench "Battery Voltage" | grep -q "requests=0" && return
    sleep 1
  done
  echo "the daemon did not connect to the UPS" >&2
  exit 1
}

RESULTS=()
# run_flood NAME ADDRESSES PER_ADDRESS MODE [WATCHER: watch (default) or late]
run_flood() {
  local title=$1 addresses=$2 per=$3 mode=$4 watcher_kind=${5:-watch}
  local name=$flood
  start_connected "$name"
  local start
  start=$(date +%s.%N)
  $PROBE flood "$API_PORT" "$addresses" "$per" "$RUN" "$mode" bench bench > "$W/$name.flood" &
  local flooder=$!
  if [ "$watcher_kind" = late ]; then
    $PROBE late "$API_PORT" "$RUN" bench bench > "$W/$name.watch" &
  else
    $PROBE watch "$API_PORT" "$QPID" "$RUN" bench bench > "$W/$name.watch" &
  fi
  local watcher=$!
  # The on-battery switch comes once the flood is under way.
  sleep $((RUN / 3))
  local battery
  battery=$($ONBATTERY "$W/ups/control" "$W/$name/EventLog" 1 | field max_s)
  wait $flooder $watcher || true
  local end
  end=$(date +%s.%N)
  local gap
  gap=$($PROBE gaps "$SIM_LOG" "$start" "$end" | field gap_max_s)
  echo "$title: $(cat "$W/$name.flood") $(cat "$W/$name.watch") battery_s=$battery gap_max_s=$gap"
  local answers
  if [ "$watcher_kind" = late ]; then
    answers="late $(field late_served < "$W/$name.watch")/$(field late_tries < "$W/$name.watch")"
  else
    answers="$(field answer_max_s < "$W/$name.watch")/$(field failed < "$W/$name.watch")"
  fi
  RESULTS+=("$(printf '%-34s %10s %12s %14s %10s %8s' "$title" "$gap" "$battery" "$answers" \
    "$(field rss_max_mb < "$W/$name.watch")" "$(field foreign < "$W/$name.flood")")")
  stop_pid "$QPID"
}

for flood in ${3:-quiet lines10 lines20 lines40 loggedin churn reconnect}; do
  case $flood in
    quiet) run_flood "no flood" 0 0 lines ;;
    lines10) run_flood "lines, 10 addresses" 10 16 lines ;;
    lines20) run_flood "lines, 20 addresses" 20 16 lines ;;
    lines40) run_flood "lines, 40 addresses" 40 16 lines ;;
    loggedin) run_flood "logged in, not reading (639)" 40 16 loggedin ;;
    churn) run_flood "churn, 41 addresses" 41 16 churn ;;
    reconnect) run_flood "reconnect, 40 addresses" 40 16 reconnect late ;;
    *) echo "unknown flood $flood" >&2; exit 2 ;;
  esac
done

echo
printf '%-34s %10s %12s %14s %10s %8s\n' "flood ($RUN s)" "poll gap s" "on battery s" \
  "answer s/fail" "RSS MB" "foreign"
printf '%s\n' "${RESULTS[@]}"
