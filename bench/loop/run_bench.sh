#!/bin/bash
# How the daemon's one loop shares its time between the UPS, the command
# API and the web pages, in one run, side by side with NUT's upsd serving
# its dummy-ups driver (Debian nut-server) where upsd has the figure:
#
#   - the share of the loop's time held by serial exchanges, Q1 (Orvik
#     series) at 2400 bit/s and Kelvane at 9600 and 2400 bit/s: the share of
#     a one-client getvalue run spent in answers slower than 20 ms;
#   - command API getvalue with one client: p50, p99 and max while the UPS
#     is polled;
#   - the slowest API answer while the daemon hunts for the UPS and connects,
#     and the time from start to connection (UPS at 2400, settings at 9600),
#     with the Q1 driver alone and behind the Kelvane driver;
#   - the time from the UPS going on battery to the event-log record, and
#     to getvalue(Output Source) reading Battery (the clients must learn of
#     the failure no later than the event log does);
#   - a page behind Basic auth and a public page under wrk (16 connections),
#     with the UPS connected and with no UPS;
#   - the data-log page at the end of a year-long log, and counting the year.
#
#   bench/loop/run_bench.sh [build dir] [seconds per run] [onbattery]
# With "onbattery" only the Q1 figures of a power failure are taken.
# Build first (a Release build without sanitizers gives the meaningful
# figures):
#   cmake --build <build dir> --target api_load Quellor Ortivo Dravik q1-sim kelvane-sim quellor_messages
# The simulators send their replies at the real line speed (--pace). All
# traffic stays on 127.0.0.1.
set -eu
BUILD=$(cd "${1:-build/release}" && pwd)
RUN=${2:-10}
MODE=${3:-all}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
PROBE="python3 $SRC/bench/loop/loop_probe.py"
LOAD=$BUILD/bench/bin/api_load
for f in "$LOAD" "$BUILD/bin/Quellor" "$BUILD/bin/libOrtivo.so" "$BUILD/bin/libDravik.so" \
         "$BUILD/bin/q1-sim" "$BUILD/bin/kelvane-sim" "$BUILD/bin/messages"; do
  [ -e "$f" ] || { echo "missing $f; build the targets listed in this script" >&2; exit 1; }
done
[ "$MODE" = onbattery ] || command -v wrk >/dev/null || { echo "wrk is not installed (scripts/install-deps.sh)" >&2; exit 1; }
NUTBIN=/lib/nut
HAVE_NUT=1
{ [ -x $NUTBIN/upsd ] && [ -x $NUTBIN/dummy-ups ]; } || { HAVE_NUT=0; echo "nut-server is not installed: NUT figures skipped" >&2; }
[ "$MODE" = all ] || HAVE_NUT=0

BENCH_NAME=loop-bench
source "$SRC/bench/bench_lib.sh"
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else printf "-" }'; }
RESULTS=()
result() { RESULTS+=("$(printf '%-58s %-16s %-12s %-8s %s' "$1" "$2" "$3" "$4" "$5")"); }

wait_connected() { $PROBE hunt "$API_PORT" bench bench "$(date +%s.%N)" "${1:-60}" > /dev/null; }
api_run() { timeout $((RUN + 60)) "$LOAD" quellor "$API_PORT" 1 "$RUN" 0 bench bench "Battery Voltage"; }
AUTH=$(printf 'bench:bench' | base64)
wrk_rps() {  # wrk_rps URL [auth]: "requests/s p99"
  local out
  if [ "${2:-}" = auth ]; then
    out=$(wrk -t2 -c16 -d"${RUN}s" --timeout 5s --latency -H "Authorization: Basic $AUTH" "$1")
  else
    out=$(wrk -t2 -c16 -d"${RUN}s" --timeout 5s --latency "$1")
  fi
  echo "$(echo "$out" | awk '/Requests\/sec/ {printf "%.0f", $2}') $(echo "$out" | awk '$1 == "99%" {print $2}')"
}

# ---- NUT: dummy-ups behind upsd
NUT_P50=0 NUT_P99=0 NUT_MAX=0
if [ $HAVE_NUT = 1 ]; then
  NUT_PORT=$(free_port)
  mkdir -p "$W/nut/state"
  chmod 0700 "$W/nut/state"
  printf 'battery.voltage: 27.4\nbattery.charge: 100\nups.status: OL\n' > "$W/nut/dummy.dev"
  printf '[bench]\n  driver = dummy-ups\n  port = %s\n' "$W/nut/dummy.dev" > "$W/nut/ups.conf"
  printf 'LISTEN 127.0.0.1 %s\nMAXCONN 1024\n' "$NUT_PORT" > "$W/nut/upsd.conf"
  printf '[bench]\n  password = bench\n  upsmon primary\n' > "$W/nut/upsd.users"
  chmod 0600 "$W/nut/"*.conf "$W/nut/upsd.users"
  (
    export NUT_CONFPATH=$W/nut NUT_STATEPATH=$W/nut/state NUT_ALTPIDPATH=$W/nut/state
    exec $NUTBIN/dummy-ups -a bench -u root -F > "$W/nut/driver.log" 2>&1
  ) &
  PIDS+=($!)
  sleep 1
  (
    export NUT_CONFPATH=$W/nut NUT_STATEPATH=$W/nut/state NUT_ALTPIDPATH=$W/nut/state
    exec $NUTBIN/upsd -u root -F > "$W/nut/upsd.log" 2>&1
  ) &
  PIDS+=($!)
  for i in $(seq 50); do
    "$LOAD" nut "$NUT_PORT" 1 1 0 bench battery.voltage 2>/dev/null | grep -q "errors=0" && break
    sleep 0.2
  done
  NUT=$(timeout $((RUN + 60)) "$LOAD" nut "$NUT_PORT" 1 "$RUN" 0 bench battery.voltage)
  echo "upsd:    $NUT"
  NUT_P50=$(echo "$NUT" | field p50_us)
  NUT_P99=$(echo "$NUT" | field p99_us)
  NUT_MAX=$(echo "$NUT" | field max_us)
fi

# ---- Q1 (Orvik series) at 2400, the daemon set to 9600: the hunt, then polling
start_sim q1 q1-sim 2400 --model orvik
start_quellor q1d "$W/q1/ups" 9600 libOrtivo.so
HUNT=$($PROBE hunt "$API_PORT" bench bench "$STARTED" 90)
echo "hunt:    $HUNT"
Q1=$(api_run)
echo "Q1 2400: $Q1"
# A switch falls anywhere in the 3.5 s status cycle, so the median of a
# dozen rounds wanders by half a second from run to run; two dozen hold it.
ONBATT=$($PROBE onbattery "$W/q1/control" "$W/q1d/EventLog" 24)
echo "battery: $ONBATT"
APIBATT=$($PROBE apibattery "$W/q1/control" "$W/q1d/EventLog" "$API_PORT" bench bench 24)
echo "battery, API: $APIBATT"
onbattery_results() {
  result "on battery -> event-log record, median / max (s)" "$(echo "$ONBATT" | field median_s) / $(echo "$ONBATT" | field max_s)" "-" "-" "<= 2.5 / 4"
  result "on battery -> getvalue(Output Source) Battery, median / max (s)" "$(echo "$APIBATT" | field api_median_s) / $(echo "$APIBATT" | field api_max_s)" "-" "-" "<= 2.5 / 4"
  result "  the same run's event-log record, median / max (s)" "$(echo "$APIBATT" | field log_median_s) / $(echo "$APIBATT" | field log_max_s)" "-" "-" ""
  result "  API later than the event-log record, at most (s)" "$(echo "$APIBATT" | field lag_s)" "-" "-" "0"
}
if [ "$MODE" = onbattery ]; then
  result "figure" "Quellor" "upsd" "ratio" "goal"
  onbattery_results
  echo
  printf '%s\n' "${RESULTS[@]}"
  exit 0
fi
WEB_AUTH_UP=$(wrk_rps "http://127.0.0.1:$WEB_PORT/Contents/status.asp" auth)
WEB_PUBLIC_UP=$(wrk_rps "http://127.0.0.1:$WEB_PORT/index.asp")
echo unplug > "$W/q1/control"
sleep 3
WEB_AUTH_DOWN=$(wrk_rps "http://127.0.0.1:$WEB_PORT/Contents/status.asp" auth)
WEB_PUBLIC_DOWN=$(wrk_rps "http://127.0.0.1:$WEB_PORT/index.asp")
Q1_DATALOG=$(ls -S "$W/q1d/DataLog" 2>/dev/null | head -1 || true)
echo "web:     protected $WEB_AUTH_UP / $WEB_AUTH_DOWN, public $WEB_PUBLIC_UP / $WEB_PUBLIC_DOWN (UPS connected / not; requests/s p99)"
stop_pid "$QPID"

# ---- the same hunt with the Kelvane driver searched before the Q1 driver:
# each rate costs a Kelvane probe and a Q1 probe. The UPS answers a wrong
# rate with garbage, then, in the second run, not at all, so that every
# probe at a wrong rate waits out its driver's silence.
HUNT2=()
for mismatch in garbage silent; do
  start_sim "q1$mismatch" q1-sim 2400 --model orvik --mismatch "$mismatch"
  SIM_PID=${PIDS[-1]}
  start_quellor "q1${mismatch}d" "$W/q1$mismatch/ups" 9600 "libDravik.so libOrtivo.so"
  H=$($PROBE hunt "$API_PORT" bench bench "$STARTED" 90)
  echo "hunt, Kelvane and Q1 drivers, $mismatch at a wrong rate: $H"
  HUNT2+=("$H")
  stop_pid "$QPID"
  stop_pid "$SIM_PID"
done

# ---- Kelvane at 9600 and at 2400
KELVANE=()
KELVANE_MAX=()
for baud in 9600 2400; do
  start_sim "kv$baud" kelvane-sim "$baud"
  start_quellor "kv${baud}d" "$W/kv$baud/ups" "$baud" libDravik.so
  wait_connected 90 || echo "Kelvane at $baud: no connection" >&2
  K=$(api_run)
  echo "Kelvane $baud: $K"
  KELVANE+=("$(echo "$K" | field held_pct)")
  KELVANE_MAX+=("$(ms "$(echo "$K" | field max_us)")")
  stop_pid "$QPID"
done

# ---- the log pages of a year-long data log (the Q1 UPS back on its cable;
# the log takes the name the daemon gave the Q1 UPS's data log)
LOG_FIRST=- LOG_END=- LOG_COUNT=-
if [ -n "$Q1_DATALOG" ]; then
  mkdir -p "$W/logsd/DataLog"
  RECORDS=$($PROBE yearlog "$W/logsd/DataLog/$Q1_DATALOG" 12)
  echo plug > "$W/q1/control"
  start_quellor logsd "$W/q1/ups" 2400 libOrtivo.so
  wait_connected 90 || echo "log pages: no connection" >&2
  PER=20
  LAST=$((RECORDS - PER + 1))
  page() { curl -s -o /dev/null -w '%{time_total}' -u bench:bench "http://127.0.0.1:$WEB_PORT/Contents/datalog.asp?$1"; }
  # The first request the daemon gets for the log is the end page: any
  # reading of the whole log it did not do beforehand shows here.
  LOG_FIRST=$(page "first=$LAST&per=$PER&count=$RECORDS")
  LOG_END=$(page "first=$LAST&per=$PER&count=$RECORDS")
  LOG_COUNT=$(page "first=1&per=$PER&count=-1")
  echo "log:     end page ${LOG_FIRST}s as the first request, ${LOG_END}s again, counting ${LOG_COUNT}s ($RECORDS records)"
  stop_pid "$QPID"
else
  echo "the Q1 daemon wrote no data log: log figures skipped" >&2
fi

# ---- the table
Q1_P50=$(echo "$Q1" | field p50_us)
Q1_P99=$(echo "$Q1" | field p99_us)
Q1_MAX=$(echo "$Q1" | field max_us)
result "figure" "Quellor" "upsd" "ratio" "goal"
result "loop held by serial exchanges, Q1 Orvik 2400" "$(echo "$Q1" | field held_pct) %" "-" "-" "<= 20 %"
result "loop held by serial exchanges, Kelvane 9600 / 2400" "${KELVANE[0]} / ${KELVANE[1]} %" "-" "-" ""
result "API getvalue p50, 1 client (us)" "$Q1_P50" "$NUT_P50" "$(ratio "$Q1_P50" "$NUT_P50")" "<= 1.5x"
result "API p99 / max while a UPS is polled (ms)" "$(ms "$Q1_P99") / $(ms "$Q1_MAX")" "$(ms "$NUT_P99") / $(ms "$NUT_MAX")" "$(ratio "$Q1_MAX" "$NUT_MAX")" "p99 <= 500"
# The slowest API answer while polled is the longest single exchange: a
# status query at 2400 bit/s is the 100 ms drain plus 47 bytes of reply
# (196 ms), and may take 50 ms more.
result "longest single exchange: Q1 2400 / Kelvane 9600 / 2400 (ms)" "$(ms "$Q1_MAX") / ${KELVANE_MAX[0]} / ${KELVANE_MAX[1]}" "-" "-" "Q1 <= 346"
result "API max while hunting, the driver's Connect aside (ms)" "$(echo "$HUNT" | field api_max_ms)" "-" "-" "<= 2500"
result "API answer across the last probe and Connect (ms)" "$(echo "$HUNT" | field connect_ms)" "-" "-" ""
result "hunt to connection, UPS 2400, settings 9600 (s)" "$(echo "$HUNT" | field hunt_s)" "-" "-" "<= 12"
result "API max hunting, Kelvane+Q1 drivers, garbage/silent (ms)" "$(echo "${HUNT2[0]}" | field api_max_ms) / $(echo "${HUNT2[1]}" | field api_max_ms)" "-" "-" "<= 2500"
result "hunt to connection, Kelvane+Q1 drivers, garbage/silent (s)" "$(echo "${HUNT2[0]}" | field hunt_s) / $(echo "${HUNT2[1]}" | field hunt_s)" "-" "-" ""
onbattery_results
result "protected page, 16 conn., UPS connected (req/s p99)" "$WEB_AUTH_UP" "-" "-" ">= 5000, p99 <= 0.5s"
result "protected page, 16 conn., no UPS (req/s p99)" "$WEB_AUTH_DOWN" "-" "-" ""
result "public page, 16 conn., connected / no UPS (req/s)" "${WEB_PUBLIC_UP%% *} / ${WEB_PUBLIC_DOWN%% *}" "-" "-" ""
result "data-log end page of a year: first request / again (s)" "$LOG_FIRST / $LOG_END" "-" "-" "<= 0.05"
result "counting a year of data log (s)" "$LOG_COUNT" "-" "-" ""
echo
printf '%s\n' "${RESULTS[@]}"
