#!/usr/bin/env bash
# Runs the daemon in the foreground against a simulated UPS from a scratch
# directory. Takes the build directory as its argument.
set -euo pipefail
build=${1:-build/release}
if [[ ! -x "$build/bin/Quellor" ]]; then
  echo "demo: the daemon is not built yet ($build/bin/Quellor missing)" >&2
  exit 1
fi
echo "demo: the daemon's main job is not wired up yet" >&2
exit 1
