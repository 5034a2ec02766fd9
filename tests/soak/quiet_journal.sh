#!/usr/bin/env bash
# The installed daemon with the installed settings, watched as its journal
# would see it: standard error, while a browser fetches the Status page at
# the page's own refresh rate. When nothing goes wrong nothing may be
# written once start-up is over.
#
#   tests/soak/quiet_journal.sh BUILD_DIR [SECONDS [INTERVAL]]
#
# Defaults: 600 s, a fetch every 15 s. Not part of the test suite (it takes
# its full duration). Only the serial port (a simulated Q1 UPS on a
# pseudo-terminal), the two ports (free loopback ports) and the first
# administrator's password are changed in the installed settings; the
# daemon serves on 127.0.0.1 and every request goes there.
set -euo pipefail

build_dir=$(realpath "$1")
duration=${2:-600}
interval=${3:-15}
BENCH_NAME=quiet-journal
source "$(dirname "$0")/../../bench/bench_lib.sh"
prefix=$W/prefix
program_dir=$prefix/opt/quellor
password=Soak-Admin-1

# Sets key=value in [section] of the INI file, in place.
set_key() {
  local file=$1 section=$2 key=$3 value=$4
  python3 - "$file" "$section" "$key" "$value" <<'PY'
import sys
path, section, key, value = sys.argv[1:]
lines = open(path).read().split("\n")
out, current, done = [], None, False
for line in lines:
    stripped = line.strip()
    if stripped.startswith("[") and stripped.endswith("]"):
        if current == section and not done:
            out.append(f"{key}={value}"); done = True
        current = stripped[1:-1]
    elif current == section and stripped.split("=", 1)[0] == key and not done:
        line = f"{key}={value}"; done = True
    out.append(line)
if not done:
    out.append(f"[{section}]"); out.append(f"{key}={value}")
open(path, "w").write("\n".join(out))
PY
}

cmake --install "$build_dir" --prefix "$prefix" >"$W/install.log"
ini=$program_dir/Quellor.ini
web_port=$(free_port)
api_port=$(free_port)
set_key "$ini" Comms Port "$W/ups"
set_key "$ini" "Web Server" Port "$web_port"
set_key "$ini" "Web Server" "Initial Admin Password" "$password"
set_key "$ini" API Port "$api_port"
echo "settings: [Debug] $(sed -n '/^\[Debug\]/,/^\[/p' "$ini" | grep -E '^(On|Level)=' | tr '\n' ' ')"

"$build_dir/bin/q1-sim" --link "$W/ups" --baud "$(grep -m1 '^Baud Rate=' "$ini" | cut -d= -f2)" \
  >"$W/sim.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 50); do [[ -e $W/ups ]] && break; sleep 0.1; done

# As the unit starts it: in the foreground, from the program directory.
(cd "$program_dir" && exec ./Quellor -c "$ini") 2>"$W/stderr.txt" >"$W/stdout.txt" &
daemon_pid=$!
PIDS+=("$daemon_pid")

status_url=http://127.0.0.1:$web_port/Contents/status.asp
for _ in $(seq 300); do
  curl -s -o /dev/null -u "admin:$password" "$status_url" && break
  sleep 0.1
done
# Start-up is over once the UPS is connected and the page is served.
for _ in $(seq 300); do
  grep -q "Connected to a UPS" "$W/stderr.txt" && break
  sleep 0.1
done
startup_lines=$(wc -l <"$W/stderr.txt")
echo "start-up wrote $startup_lines line(s) to standard error:"
sed 's/^/  | /' "$W/stderr.txt"

fetches=0
failed=0
end=$((SECONDS + duration))
while ((SECONDS < end)); do
  code=$(curl -s -o "$W/page.html" -w '%{http_code}' -u "admin:$password" "$status_url" || true)
  fetches=$((fetches + 1))
  [[ $code == 200 ]] || failed=$((failed + 1))
  sleep "$interval"
done

kill -0 "$daemon_pid" 2>/dev/null || { echo "FAIL: the daemon ended during the run"; exit 1; }
total_lines=$(wc -l <"$W/stderr.txt")
run_lines=$((total_lines - startup_lines))
echo "run: ${duration} s, $fetches Status page fetches ($failed not answered 200)"
echo "standard error during the run: $run_lines line(s), $(($(wc -c <"$W/stderr.txt"))) bytes in all"
tail -n +"$((startup_lines + 1))" "$W/stderr.txt" | head -20 | sed 's/^/  | /'
if ((run_lines != 0 || failed != 0)); then
  echo "FAIL"
  exit 1
fi
echo "PASS"
