#!/bin/bash
# getvalue latency (p50, p99) and requests per second of the command API
# with 1, 10 and 50 closed-loop clients, and with 500 idle clients held
# open, all on 127.0.0.1. The same load runs in the same run against an
# independent server doing the same job: upsd of NUT (Debian nut-server)
# serving its dummy-ups driver, asked with GET VAR.
#
#   bench/api/run_bench.sh [build dir] [seconds per run]
# Build first (a Release build without sanitizers gives the meaningful
# figures):
#   cmake --build <build dir> --target api_load Quellor Ortivo q1-sim quellor_messages
# upsd and dummy-ups (the programs in /lib/nut; /usr/sbin/upsd is a wrapper
# that insists on /etc/nut) run as root with every path in a scratch
# directory.
# The daemon talks to a simulated Q1 UPS (q1-sim) at 2400 bit/s, as a real
# one would; its single loop polls the UPS between requests.
set -eu
BUILD=$(cd "${1:-build/release}" && pwd)
RUN=${2:-5}
SRC=$(cd "$(dirname "$0")/../.." && pwd)
LOAD=$BUILD/bench/bin/api_load
for f in "$LOAD" "$BUILD/bin/Quellor" "$BUILD/bin/libOrtivo.so" "$BUILD/bin/q1-sim" "$BUILD/bin/messages"; do
  [ -e "$f" ] || { echo "missing $f; build the targets listed in this script" >&2; exit 1; }
done
NUTBIN=/lib/nut
HAVE_NUT=1
{ [ -x $NUTBIN/upsd ] && [ -x $NUTBIN/dummy-ups ]; } || { HAVE_NUT=0; echo "nut-server is not installed: NUT figures skipped" >&2; }

W=$(mktemp -d /tmp/api-bench.XXXXXX)
PIDS=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do timeout 5 tail --pid="$p" -f /dev/null 2>/dev/null || kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$W"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# ---- the simulated UPS
mkfifo "$W/sim.in"
"$BUILD/bin/q1-sim" --link "$W/ups" --baud 2400 --log "$W/sim.log" < "$W/sim.in" > "$W/sim.out" 2>&1 &
PIDS+=($!)
exec 3>"$W/sim.in"

# ---- Quellor, in daemon mode (no trace output), from the scratch directory
API_PORT=$(free_port)
WEB_PORT=$(free_port)
ln -s "$BUILD/bin/Quellor" "$W/Quellor"
ln -s "$BUILD/bin/messages" "$W/messages"
"$LOAD" write-users "$W/umconfig.txt"
cat > "$W/Quellor.ini" <<EOF
[HBT]
Device_DLL_0=$BUILD/bin/libOrtivo.so
[API]
Port=$API_PORT
[Web Server]
Port=$WEB_PORT
[Comms]
Port=$W/ups
Baud Rate=2400
[Server]
Web Directory=$SRC/web
EOF
(cd "$W" && ./Quellor -c "$W/Quellor.ini" daemon) > "$W/quellor.out" 2>&1
QPID=
for i in $(seq 50); do
  QPID=$(pgrep -f -- "-c $W/Quellor.ini" | head -1 || true)
  [ -n "$QPID" ] && break
  sleep 0.1
done
[ -n "$QPID" ] || { echo "the daemon did not start" >&2; cat "$W/quellor.out" >&2; exit 1; }
PIDS+=("$QPID")
echo "Quellor pid $QPID, API port $API_PORT; waiting for the UPS ..."
for i in $(seq 60); do
  if "$LOAD" quellor "$API_PORT" 1 1 0 bench bench "Battery Voltage" 2>/dev/null | grep -q "errors=0" &&
     ! "$LOAD" quellor "$API_PORT" 1 1 0 bench bench "Battery Voltage" | grep -q "requests=0"; then
    break
  fi
  sleep 1
done

# ---- NUT: dummy-ups behind upsd
if [ $HAVE_NUT = 1 ]; then
  NUT_PORT=$(free_port)
  mkdir -p "$W/nut/state"
  chmod 0700 "$W/nut/state"
  cat > "$W/nut/dummy.dev" <<EOF
battery.voltage: 27.4
battery.charge: 100
input.voltage: 230.0
output.voltage: 230.0
ups.status: OL
ups.load: 35
device.mfr: Bench
device.model: Dummy
EOF
  cat > "$W/nut/ups.conf" <<EOF
[bench]
  driver = dummy-ups
  port = $W/nut/dummy.dev
  desc = "benchmark dummy"
EOF
  cat > "$W/nut/upsd.conf" <<EOF
LISTEN 127.0.0.1 $NUT_PORT
MAXCONN 1024
EOF
  cat > "$W/nut/upsd.users" <<EOF
[bench]
  password = bench
  upsmon primary
EOF
  chmod 0600 "$W/nut/"*.conf "$W/nut/upsd.users"
  export NUT_CONFPATH=$W/nut NUT_STATEPATH=$W/nut/state NUT_ALTPIDPATH=$W/nut/state
  $NUTBIN/dummy-ups -a bench -u root -F > "$W/nut/driver.log" 2>&1 &
  PIDS+=($!)
  sleep 1
  $NUTBIN/upsd -u root -F > "$W/nut/upsd.log" 2>&1 &
  PIDS+=($!)
  for i in $(seq 50); do
    "$LOAD" nut "$NUT_PORT" 1 1 0 bench battery.voltage 2>/dev/null | grep -q "errors=0" && break
    sleep 0.2
  done
fi

run() {
  local name=$1 clients=$2 idle=$3
  printf '%-8s ' "$name"
  if [ "$name" = quellor ]; then
    timeout $((RUN + 60)) "$LOAD" quellor "$API_PORT" "$clients" "$RUN" "$idle" bench bench "Battery Voltage"
  else
    timeout $((RUN + 60)) "$LOAD" nut "$NUT_PORT" "$clients" "$RUN" "$idle" bench battery.voltage
  fi
}

echo "--- getvalue(Battery Voltage) / GET VAR bench battery.voltage, ${RUN}s per run"
for clients in 1 10 50; do
  run quellor "$clients" 0
  [ $HAVE_NUT = 1 ] && run nut "$clients" 0
done
echo "--- with 500 idle clients held open"
for clients in 1 10; do
  run quellor "$clients" 500
  [ $HAVE_NUT = 1 ] && run nut "$clients" 500
done
