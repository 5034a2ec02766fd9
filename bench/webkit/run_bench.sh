#!/bin/sh
# Requests per second and latency of a small .asp page served by the web
# layer: wrk with 50 connections against 127.0.0.1 for a few seconds.
#
#   bench/webkit/run_bench.sh [build dir] [seconds]
# Build first: cmake --build <build dir> --target webkit_bench_server
# (a Release build without sanitizers gives the meaningful figures).
set -eu
BUILD=${1:-build/release}
SECONDS_RUN=${2:-5}
SERVER=$BUILD/bench/bin/webkit_bench_server
[ -x "$SERVER" ] || { echo "no $SERVER; build target webkit_bench_server" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

WEB=$(mktemp -d)
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$SERVER" "$WEB" "$PORT" $((SECONDS_RUN + 30)) > "$WEB.log" 2>&1 &
PID=$!
trap 'kill $PID 2>/dev/null; wait $PID 2>/dev/null; rm -rf "$WEB" "$WEB.log"' EXIT
for i in $(seq 50); do
  grep -q listening "$WEB.log" 2>/dev/null && break
  sleep 0.1
done
curl -s --max-time 5 "http://127.0.0.1:$PORT/" | head -5
echo "--- wrk: 50 connections, ${SECONDS_RUN}s, http://127.0.0.1:$PORT/index.asp"
wrk -t2 -c50 -d"${SECONDS_RUN}s" --timeout 5s --latency "http://127.0.0.1:$PORT/index.asp"
