#!/usr/bin/env python3
"""Helpers of bench/flood/run_bench.sh (not a test); loopback only.

  flood_probe.py flood PORT ADDRESSES PER_ADDRESS SECONDS MODE [USER PASSWORD]
      Opens PER_ADDRESS command API connections from each of ADDRESSES
      loopback addresses (127.0.0.2 upward) and for SECONDS sends without
      ever reading (639 connections at most, one place short of the
      daemon's total). MODE "lines": short lines ("x" and CR) from the greeting
      on; MODE "loggedin": each connection first logs in (reading only its
      greeting and the login's answer), then sends getvalue lines. Prints
      the connections opened and the bytes sent.
  flood_probe.py watch PORT PID SECONDS USER PASSWORD
      For SECONDS, once a second, a client from 127.0.0.1 connects, logs in
      and asks getvalue(Battery Voltage), and the resident size of PID is
      read. Prints answer_max_s (the slowest of those exchanges, from the
      connect to the value), failed (exchanges without a value within 10 s)
      and rss_max_mb; what each failed exchange got goes to standard error.
  flood_probe.py gaps SIMLOG START END
      The longest time between two requests the simulated UPS logged
      between START and END (time.time() stamps). Prints gap_max_s.
"""
import os
import selectors
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "loop"))
from loop_probe import read_line  # noqa: E402

FLOOD_LINE = b"x\r" * 2048
GETVALUE_LINE = b"getvalue(Battery Voltage)\r" * 256


def connect_from(address, port, timeout=10):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind((address, 0))
    sock.settimeout(timeout)
    sock.connect(("127.0.0.1", port))
    return sock


def log_in(sock, user, password, deadline):
    buf = [b""]
    read_line(sock, buf, deadline)
    sock.sendall(("login(%s,%s)\r" % (user, password)).encode())
    return read_line(sock, buf, deadline)


def flood(port, addresses, per_address, seconds, mode, user, password):
    sockets = []
    for a in range(addresses):
        address = "127.0.0.%d" % (2 + a)
        for _ in range(per_address):
            # One of the daemon's 640 places is left for the watching client.
            if len(sockets) >= 639:
                break
            try:
                sock = connect_from(address, port)
                if mode == "loggedin":
                    log_in(sock, user, password, time.time() + 30)
                sock.setblocking(False)
                sockets.append(sock)
            except OSError:
                pass
    payload = GETVALUE_LINE if mode == "loggedin" else FLOOD_LINE
    selector = selectors.DefaultSelector()
    for sock in sockets:
        selector.register(sock, selectors.EVENT_WRITE)
    sent = 0
    end = time.time() + seconds
    while time.time() < end:
        for key, _ in selector.select(timeout=0.2):
            try:
                sent += key.fileobj.send(payload)
            except BlockingIOError:
                pass
            except OSError:
                selector.unregister(key.fileobj)
    print("connections=%d sent_mb=%.1f" % (len(sockets), sent / 1e6))
    for sock in sockets:
        sock.close()
    return 0


def rss_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def exchange(port, user, password):
    started = time.time()
    deadline = started + 10
    sock = connect_from("127.0.0.1", port)
    try:
        buf = [b""]
        greeting = read_line(sock, buf, deadline)
        if greeting != "successfully connected":
            raise ConnectionError(greeting)
        sock.sendall(("login(%s,%s)\r" % (user, password)).encode())
        login = read_line(sock, buf, deadline)
        if not login.endswith("=0"):
            raise ConnectionError(login)
        sock.sendall(b"getvalue(Battery Voltage)\r")
        value = read_line(sock, buf, deadline)
        if ")=0," not in value:
            raise ConnectionError(value)
        return time.time() - started
    finally:
        sock.close()


def watch(port, pid, seconds, user, password):
    worst = 0.0
    failed = 0
    reasons = []
    rss = rss_mb(pid)
    begun = time.time()
    end = begun + seconds
    while time.time() < end:
        tick = time.time()
        try:
            worst = max(worst, exchange(port, user, password))
        except OSError as error:
            failed += 1
            reasons.append("%.0fs: %s" % (tick - begun, error))
        rss = max(rss, rss_mb(pid))
        time.sleep(max(0.0, 1.0 - (time.time() - tick)))
    print("answer_max_s=%.2f failed=%d rss_max_mb=%.1f" % (worst, failed, rss))
    for reason in reasons:
        print("  failed at %s" % reason, file=sys.stderr)
    return 0


def gaps(simlog, start, end):
    # The simulator stamps its lines with the local time of day.
    day = time.mktime(time.localtime(start)[:3] + (0, 0, 0, 0, 0, -1))
    stamps = []
    with open(simlog, encoding="latin-1") as f:
        for line in f:
            parts = line.split(" ", 1)
            if len(parts) < 2 or not parts[1].startswith("host>"):
                continue
            h, m, s = parts[0].split(":")
            when = day + int(h) * 3600 + int(m) * 60 + float(s)
            if start <= when <= end:
                stamps.append(when)
    longest = max([b - a for a, b in zip(stamps, stamps[1:])] + [0.0])
    # The quiet time at either end of the window counts too.
    if stamps:
        longest = max(longest, stamps[0] - start, end - stamps[-1])
    else:
        longest = end - start
    print("gap_max_s=%.1f requests=%d" % (longest, len(stamps)))
    return 0


def main(argv):
    if len(argv) in (7, 9) and argv[1] == "flood":
        user, password = (argv[7], argv[8]) if len(argv) == 9 else ("", "")
        return flood(int(argv[2]), int(argv[3]), int(argv[4]), float(argv[5]), argv[6],
                     user, password)
    if len(argv) == 7 and argv[1] == "watch":
        return watch(int(argv[2]), int(argv[3]), float(argv[4]), argv[5], argv[6])
    if len(argv) == 5 and argv[1] == "gaps":
        return gaps(argv[2], float(argv[3]), float(argv[4]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
