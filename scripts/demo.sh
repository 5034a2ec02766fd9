#!/usr/bin/env bash
# Runs the daemon in the foreground from a scratch directory with a sample
# settings file and the web server on an unprivileged port. When the build
# has a simulated UPS (the Q1 one, else the Kelvane one), it runs on a
# pseudo-terminal and the daemon opens that as its serial port; the Q1 UPS
# answers at 2400 bit/s while the settings say 9600, so the daemon hunts for
# its rate first. The simulator takes its control commands (battery, lowbatt,
# line, unplug, plug, ...) from a FIFO in the scratch directory. The settings
# protect the server as the sample settings do, but the demo's "osshutdown"
# and broadcast program are stand-ins that only announce what would happen:
# the demo never stops the machine it runs on. Ctrl-C stops everything.
# Usage: scripts/demo.sh [build-dir]   (environment: DEMO_WEB_PORT, DEMO_API_PORT)
set -euo pipefail

build=$(cd "${1:-build/release}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bin"
if [[ ! -x "$bin/Quellor" ]]; then
  echo "demo: the daemon is not built yet ($bin/Quellor missing)" >&2
  exit 1
fi
web_port=${DEMO_WEB_PORT:-8080}
# The first start creates the user "admin" with this password, new on each
# run: an administrator can set commands that run as the daemon's user, and
# the pages listen on every interface.
admin_password=${DEMO_ADMIN_PASSWORD:-$(head -c 18 /dev/urandom | base64 | tr -d '+/=')}
api_port=${DEMO_API_PORT:-8888}

scratch="$build/demo"
rm -rf "$scratch"
mkdir -p "$scratch"
# The daemon's program directory is where argv[0] points: links make the
# scratch directory one, so its logs and user database land there.
ln -s "$bin/Quellor" "$scratch/Quellor"
ln -s "$bin/messages" "$scratch/messages"
cp "$source_dir/packaging/osshutdown" "$scratch/osshutdown.sample"
# The daemon runs <program directory>/osshutdown to stop the operating
# system. Here that is a stand-in that only says so, whoever runs the demo.
cat > "$scratch/osshutdown" <<'SCRIPT'
#!/bin/sh
echo "demo: osshutdown: the server would now shut down (stand-in: nothing is stopped)" >&2
SCRIPT
# Console broadcasts go to the demo's terminal rather than to every
# terminal of the machine.
cat > "$scratch/broadcast" <<'SCRIPT'
#!/bin/sh
echo "demo: broadcast: $(cat)" >&2
SCRIPT
chmod 755 "$scratch/osshutdown" "$scratch/broadcast"
control_fifo="$scratch/ups-control"

sim_pid=""
daemon_pid=""
serial_port="$scratch/no-serial-port"
sim=""
sim_name=""
for candidate in q1-sim kelvane-sim; do
  sim=$(find "$build" -type f -name "$candidate" -perm -u+x 2>/dev/null | head -n 1 || true)
  if [[ -n "$sim" ]]; then sim_name=$candidate; break; fi
done
cleanup() {
  if [[ -n "$daemon_pid" ]]; then kill -TERM "$daemon_pid" 2>/dev/null || true; wait "$daemon_pid" 2>/dev/null || true; fi
  if [[ -n "$sim_pid" ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [[ -n "$sim" ]]; then
  # Its first line names the pty; after that it answers each control line.
  "$sim" --link "$scratch/ups" --log "$scratch/sim.log" --control "$control_fifo" \
    > >(sed -u '1d; s/^/demo: simulator: /' >&2) &
  sim_pid=$!
  for _ in $(seq 50); do [[ -e "$scratch/ups" ]] && break; sleep 0.1; done
  [[ -e "$scratch/ups" ]] && serial_port="$scratch/ups"
fi

drivers=""
n=0
for lib in libDravik.so libOrtivo.so; do
  if [[ -e "$bin/$lib" ]]; then drivers+="Device_DLL_$n=$bin/$lib"$'\n'; n=$((n + 1)); fi
done

cat > "$scratch/Quellor.ini" <<INI
[HBT]
${drivers}[Comms]
Port=$serial_port
Baud Rate=9600
[Web Server]
Port=$web_port
Initial Admin Password=$admin_password
[API]
Port=$api_port
[Server]
Web Directory=$source_dir/web
Broadcast Program=$scratch/broadcast
[Low Battery]
; Shut the OS down at once and tell the UPS to switch off after 120 s,
; long enough for the OS to halt first.
Shutdown_Enabled=true
Shutdown_OS_Delay=0
Shutdown_UPS_Delay=120
Shutdown_OS_Message=The UPS battery is low: this server is shutting down now.
[On Battery]
Broadcast_Enabled=true
Broadcast_Delay=0
INI

cat <<MSG
demo: program directory  $scratch
demo: settings           $scratch/Quellor.ini
demo: web pages          http://127.0.0.1:$web_port/  (user admin, password $admin_password)
demo: command API        127.0.0.1 port $api_port  (lines end in CR: nc -C 127.0.0.1 $api_port, then login(admin,$admin_password))
demo: serial port        $serial_port${sim:+ (simulated UPS $sim_name, log in $scratch/sim.log)}
demo: logs               $scratch/DataLog  $scratch/EventLog
MSG
if [[ -n "$sim" ]]; then
  cat <<MSG
demo: UPS control FIFO   $control_fifo
demo:   echo battery > $control_fifo    mains fails: the UPS runs on its battery (a broadcast)
demo:   echo lowbatt > $control_fifo    the battery runs low: the server "shuts down" (stand-in)
demo:   echo line    > $control_fifo    mains back
demo:   echo unplug  > $control_fifo    the serial cable is pulled (plug: back in)
demo: the alarm actions are on the page Alarm actions; a low battery ends the demo.
MSG
fi
cat <<MSG
demo: the trace follows below; Ctrl-C stops the daemon.
MSG
cd "$scratch"
# In the background so that a stop of this script reaches the daemon too.
"$scratch/Quellor" -c "$scratch/Quellor.ini" &
daemon_pid=$!
trap 'kill -TERM "$daemon_pid" 2>/dev/null || true' INT TERM
status=0
while kill -0 "$daemon_pid" 2>/dev/null; do
  status=0
  wait "$daemon_pid" || status=$?
done
daemon_pid=""
exit "$status"
