#!/bin/bash
# Failing logins from many addresses against the command API, on loopback,
# and what an administrator on an address that never failed sees meanwhile:
# a flood of connections from ADDRESSES addresses (127.10.0.1 upward, one
# connection at a time each, RATE a second), each sending a login with a
# wrong password and hanging up once answered or after GIVE_UP seconds;
# once a second during the flood a client from 127.0.0.1 logs in with the
# right password LATE ms after its greeting (answered of tried, the median
# and slowest time from its connect to the answer, and how long the lost
# tries lasted); after the flood, the time to the first such login
# answered, and how many of five tries 5 s after the flood are answered.
#
#   bench/flood/run_login_flood.sh [build dir] [seconds] [addresses] [rate] [give up] [late]
# (defaults: build/release, 20 s, 4400 addresses, 1000 connections a second,
# 5 s, 20 ms)
# Build first (a Release or RelWithDebInfo build without sanitizers gives
# the meaningful figures):
#   cmake --build <build dir> --target api_load Quellor Ortivo q1-sim quellor_messages
# The daemon runs with its default settings (no trace), in the foreground, on a
# simulated Q1 UPS at 2400 bit/s.
set -eu
BUILD=$(cd "${1:-build/release}" && pwd)
RUN=${2:-20}
ADDRESSES=${3:-4400}
RATE=${4:-1000}
GIVE_UP=${5:-5}
LATE=${6:-20}
AFTER=40
SRC=$(cd "$(dirname "$0")/../.." && pwd)
PROBE="python3 $SRC/bench/flood/login_flood.py"
LOAD=$BUILD/bench/bin/api_load
ulimit -n 8192

BENCH_NAME=login-flood-bench
source "$SRC/bench/bench_lib.sh"
require_bench_targets

start_login_flood_daemon
flood_beside_admin flood admin "$API_PORT" "$LATE"
echo "flood ($RUN s, $ADDRESSES addresses, $RATE/s, giving up after $GIVE_UP s): $(cat "$W/flood.out")"
echo "administrator ($LATE ms after the greeting): $(cat "$W/admin.out")"
