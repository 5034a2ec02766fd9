#!/bin/sh
# Requests per second and latency of a small .asp page served by the web
# layer: wrk against 127.0.0.1 for a few seconds.
#
#   bench/webkit/run_bench.sh [build dir] [seconds] [connections] [public|protected]
#
# "protected" asks for the page under /Admin/ with a Basic login, so every
# request goes through the password check.
# Build first: cmake --build <build dir> --target webkit_bench_server
# (a Release build without sanitizers gives the meaningful figures).
set -eu
BUILD=${1:-build/release}
SECONDS_RUN=${2:-5}
CONNECTIONS=${3:-50}
PAGE=${4:-public}
SERVER=$BUILD/bench/bin/webkit_bench_server
[ -x "$SERVER" ] || { echo "no $SERVER; build target webkit_bench_server" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

case "$PAGE" in
  public) URLPATH=/index.asp; AUTH= ;;
  protected) URLPATH=/Admin/index.asp; AUTH="Authorization: Basic $(printf 'bench:bench-pass' | base64)" ;;
  *) echo "page must be public or protected" >&2; exit 2 ;;
esac

WEB=$(mktemp -d)
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$SERVER" "$WEB" "$PORT" $((SECONDS_RUN + 30)) > "$WEB.log" 2>&1 &
PID=$!
trap 'kill $PID 2>/dev/null; wait $PID 2>/dev/null; rm -rf "$WEB" "$WEB.log"' EXIT
for i in $(seq 50); do
  grep -q listening "$WEB.log" 2>/dev/null && break
  sleep 0.1
done
if [ -n "$AUTH" ]; then
  curl -s --max-time 5 -H "$AUTH" "http://127.0.0.1:$PORT$URLPATH" | head -5
  echo "--- wrk: $CONNECTIONS connections, ${SECONDS_RUN}s, http://127.0.0.1:$PORT$URLPATH (Basic login)"
  wrk -t2 -c"$CONNECTIONS" -d"${SECONDS_RUN}s" --timeout 5s --latency -H "$AUTH" "http://127.0.0.1:$PORT$URLPATH"
else
  curl -s --max-time 5 "http://127.0.0.1:$PORT$URLPATH" | head -5
  echo "--- wrk: $CONNECTIONS connections, ${SECONDS_RUN}s, http://127.0.0.1:$PORT$URLPATH"
  wrk -t2 -c"$CONNECTIONS" -d"${SECONDS_RUN}s" --timeout 5s --latency "http://127.0.0.1:$PORT$URLPATH"
fi
