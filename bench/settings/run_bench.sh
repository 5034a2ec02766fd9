#!/usr/bin/env bash
# How large one read-only session can make the settings file through
# setuservar: the user viewer logs in on the command API and sends
# setuservar with a value of VALUE bytes (default 4000) as fast as the
# daemon answers, for SECONDS (default 60): each time a new key (KEYS 0,
# the default), or a new value for one of KEYS keys in turn (every write
# then rewrites the file). Prints the writes answered, their result codes,
# the time a write took (p50, p99, max), the number an hour at that rate
# makes, and the settings file's size before and after.
#
#   bench/settings/run_bench.sh BUILD_DIR [SECONDS] [VALUE] [KEYS] [PAD]
#
# PAD (default 0) bytes of other settings are added to the file by hand
# first, to see what a write costs in a large file.
#
# Build first: Quellor quellor_messages api_load (a Release build). No UPS
# is needed. Loopback only (127.0.0.1); the run is bounded by SECONDS.
set -euo pipefail

BUILD=$(realpath "$1")
seconds=${2:-60}
value=${3:-4000}
keys=${4:-0}
pad=${5:-0}
SRC=$(realpath "$(dirname "$0")/../..")
LOAD=$BUILD/bench/bin/api_load
BENCH_NAME=settings-growth
source "$SRC/bench/bench_lib.sh"
for f in "$LOAD" "$BUILD/bin/Quellor" "$BUILD/bin/messages"; do
  [ -e "$f" ] || { echo "missing $f; build Quellor quellor_messages api_load" >&2; exit 1; }
done

start_quellor settings /dev/null 2400 ""
ini=$W/settings/Quellor.ini
if [ "$pad" -gt 0 ]; then
  python3 - "$ini" "$pad" <<'PY'
import sys
path, pad = sys.argv[1], int(sys.argv[2])
with open(path, "a") as f:
    f.write("[Padding]\n")
    for i in range(pad // 200):
        f.write(("Key%d=" % i).ljust(199, "p") + "\n")
PY
fi
before=$(stat -c %s "$ini")

python3 - "$API_PORT" "$seconds" "$value" "$keys" <<'PY'
import socket, sys, time
port, seconds, size, keys = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
s = socket.create_connection(("127.0.0.1", port), timeout=30)
f = s.makefile("rb")
def line():
    return f.readline().rstrip(b"\r\n").decode("latin-1")
assert line() == "successfully connected"
s.sendall(b"login(viewer,viewer)\r")
assert line().endswith("=0"), "login refused"
codes, times = {}, []
end = time.monotonic() + seconds
n = 0
while time.monotonic() < end:
    start = time.monotonic()
    value = ("%d" % n).rjust(size, "v")
    s.sendall(("setuservar(Key%d,%s)\r" % (n % keys if keys else n, value)).encode())
    reply = line()
    times.append(time.monotonic() - start)
    code = reply.rsplit("=", 1)[-1]
    codes[code] = codes.get(code, 0) + 1
    n += 1
times.sort()
pct = lambda p: times[min(len(times) - 1, int(p * len(times)))] * 1e3
print("writes=%d rate=%.0f/s codes=%s p50=%.2fms p99=%.2fms max=%.2fms" %
      (n, n / seconds, ",".join("%s:%d" % kv for kv in sorted(codes.items())),
       pct(0.5), pct(0.99), times[-1] * 1e3))
print("hour_writes=%d" % int(n / seconds * 3600))
PY
after=$(stat -c %s "$ini")
echo "settings_before=$before settings_after=$after grown=$((after - before)) bytes (value $value bytes, keys $keys, pad $pad, ${seconds}s)"
