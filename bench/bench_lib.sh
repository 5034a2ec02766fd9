# Sourced by the bench and soak scripts that run the daemon on a simulated
# UPS (not a bench itself). The script sets BENCH_NAME, and for the helpers
# that start things BUILD (the build directory), SRC (the source tree) and
# LOAD (api_load); it gets a scratch directory $W that is removed at exit
# together with every process in PIDS, and the helpers below. Everything
# listens on 127.0.0.1.
W=$(mktemp -d "/tmp/${BENCH_NAME:-bench}.XXXXXX")
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do timeout 5 tail --pid="$p" -f /dev/null 2>/dev/null || kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$W"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }
stop_pid() { kill "$1" 2>/dev/null || true; timeout 10 tail --pid="$1" -f /dev/null 2>/dev/null || kill -9 "$1" 2>/dev/null || true; }

# Ends the script unless the build has what the flood benches run.
require_bench_targets() {
  local f
  for f in "$LOAD" "$BUILD/bin/Quellor" "$BUILD/bin/libOrtivo.so" "$BUILD/bin/q1-sim" "$BUILD/bin/messages"; do
    [ -e "$f" ] || { echo "missing $f; build the targets listed in this script" >&2; exit 1; }
  done
}

# A simulated UPS paced at line speed: start_sim NAME PROGRAM BAUD [options]
start_sim() {
  local name=$1 program=$2 baud=$3
  shift 3
  mkdir -p "$W/$name"
  "$BUILD/bin/$program" --link "$W/$name/ups" --baud "$baud" --pace --mismatch garbage \
    --control "$W/$name/control" --log "$W/$name/sim.log" "$@" < /dev/null > "$W/$name/sim.out" 2>&1 &
  PIDS+=($!)
  for i in $(seq 50); do [ -p "$W/$name/control" ] && [ -e "$W/$name/ups" ] && break; sleep 0.1; done
}

# The daemon in its own directory: start_quellor NAME PORT BAUD "DRIVER..."
# (the driver libraries in search order); sets QPID, API_PORT, WEB_PORT,
# STARTED.
start_quellor() {
  local name=$1 port=$2 baud=$3 drivers=$4
  local dir=$W/$name n=0 driver
  mkdir -p "$dir"
  API_PORT=$(free_port)
  WEB_PORT=$(free_port)
  ln -sf "$BUILD/bin/Quellor" "$dir/Quellor"
  ln -sf "$BUILD/bin/messages" "$dir/messages"
  "$LOAD" write-users "$dir/umconfig.txt"
  echo "[HBT]" > "$dir/Quellor.ini"
  for driver in $drivers; do
    echo "Device_DLL_$n=$BUILD/bin/$driver" >> "$dir/Quellor.ini"
    n=$((n + 1))
  done
  cat >> "$dir/Quellor.ini" <<INI
[API]
Port=$API_PORT
[Web Server]
Port=$WEB_PORT
[Comms]
Port=$port
Baud Rate=$baud
[Server]
Web Directory=$SRC/web
INI
  STARTED=$(date +%s.%N)
  # In the foreground, not detached: the daemon stays in this script's
  # process group and ends with it however the script ends. A daemon left
  # behind would keep opening its port's link, which by then names a
  # pseudo-terminal that another program may have been given.
  (cd "$dir" && exec ./Quellor -c "$dir/Quellor.ini") > "$dir/quellor.out" 2>&1 &
  QPID=$!
  PIDS+=("$QPID")
  # Started once its command API answers.
  for i in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$API_PORT") 2>/dev/null && return 0
    kill -0 "$QPID" 2>/dev/null || break
    sleep 0.1
  done
  echo "the daemon did not start" >&2
  cat "$dir/quellor.out" >&2
  exit 1
}

# The login flood benches' daemon: on a simulated Q1 UPS at 2400 bit/s,
# returning once the UPS answers through it (the administrator's reads need
# no UPS, but the loop's work should be what it is in service). Sets what
# start_quellor sets.
start_login_flood_daemon() {
  start_sim ups q1-sim 2400
  start_quellor daemon "$W/ups/ups" 2400 libOrtivo.so
  for i in $(seq 60); do
    "$LOAD" quellor "$API_PORT" 1 1 0 bench bench "Battery Voltage" 2>/dev/null | grep -q "errors=0" && break
    sleep 1
  done
}

# login_flood.py's ($PROBE) FLOOD mode for RUN seconds (ADDRESSES, RATE,
# GIVE_UP of the script) beside its ADMIN mode (user bench, AFTER seconds
# after the flood), both on PORT; returns once both are over, their lines
# left in $W/flood.out and $W/admin.out. Both get one end time, so that the
# administrator's "after the flood" starts when the flood stops.
#   flood_beside_admin FLOOD ADMIN PORT [the administrator's further options]
flood_beside_admin() {
  local flood=$1 admin=$2 port=$3 flood_end flooder
  shift 3
  flood_end=$(python3 -c "import time; print(time.time() + $RUN)")
  $PROBE "$flood" "$port" "$ADDRESSES" "$flood_end" "$RATE" "$GIVE_UP" > "$W/flood.out" &
  flooder=$!
  $PROBE "$admin" "$port" bench bench "$flood_end" "$AFTER" "$@" > "$W/admin.out"
  wait $flooder || true
}
