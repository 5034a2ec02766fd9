#!/bin/bash
# Failing web logins from many addresses, on loopback, and what an
# administrator on an address that never failed sees meanwhile and once
# the flood ends: a flood of connections from ADDRESSES addresses
# (127.10.0.1 upward, one connection at a time each, RATE a second), each
# asking GET /Contents/status.asp with a wrong Basic password and
# "Connection: close", and closing once answered or after GIVE_UP seconds;
# from 127.0.0.1, that page with the right password, one at a time, at
# least a second apart (the fastest and slowest answered), then the first
# page asked right after the flood ended and the one after it (each given
# 40 s).
#
#   bench/webflood/run_login_flood.sh [build dir] [seconds] [addresses] [rate] [give up]
# (defaults: build/release, 20 s, 20000 addresses, 1000 connections a second,
# 5 s)
# Build first (a Release or RelWithDebInfo build without sanitizers gives
# the meaningful figures):
#   cmake --build <build dir> --target api_load Quellor Ortivo q1-sim quellor_messages
# The daemon runs with its default settings (no trace), in the foreground, on a
# simulated Q1 UPS at 2400 bit/s.
set -eu
BUILD=$(cd "${1:-build/release}" && pwd)
RUN=${2:-20}
ADDRESSES=${3:-20000}
RATE=${4:-1000}
GIVE_UP=${5:-5}
AFTER=40
SRC=$(cd "$(dirname "$0")/../.." && pwd)
PROBE="python3 $SRC/bench/flood/login_flood.py"
LOAD=$BUILD/bench/bin/api_load
ulimit -n 8192

BENCH_NAME=web-login-flood-bench
source "$SRC/bench/bench_lib.sh"
require_bench_targets

start_login_flood_daemon
flood_beside_admin webflood webadmin "$WEB_PORT"
echo "web flood ($RUN s, $ADDRESSES addresses, $RATE/s, giving up after $GIVE_UP s): $(cat "$W/flood.out")"
echo "administrator's page: $(cat "$W/admin.out")"
