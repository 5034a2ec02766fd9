#!/usr/bin/env python3
"""Helpers of bench/flood/run_bench.sh (not a test); loopback only.

  flood_probe.py flood PORT ADDRESSES PER_ADDRESS SECONDS MODE [USER PASSWORD]
      Opens PER_ADDRESS command API connections from each of ADDRESSES
      loopback addresses (127.0.0.2 upward) and for SECONDS sends without
      ever reading (639 connections at most, one place short of the
      daemon's total). MODE "lines": short lines ("x" and CR) from the greeting
      on; MODE "loggedin": each connection first logs in (reading only its
      greeting and the login's answer), then sends getvalue lines. Prints
      the connections opened and the bytes sent. MODE "loggedin" takes turns
      between USER and USER2 (the same password), as one user may hold only
      half of the daemon's places.
      MODE "churn": every connection (not limited to 639) sends a line naming
      itself and the next as soon as the answer comes, and connects again at
      once whenever the daemon closes it, so that every place stays taken
      and the daemon keeps replacing connections. MODE "reconnect": the same,
      but each connection closes once its line is answered and connects
      again at once. Both print the connections greeted, the lines answered
      and foreign, the lines that answered another connection's line.
  flood_probe.py watch PORT PID SECONDS USER PASSWORD
      For SECONDS, once a second, a client from 127.0.0.1 connects, logs in
      and asks getvalue(Battery Voltage), and the resident size of PID is
      read. Prints answer_max_s (the slowest of those exchanges, from the
      connect to the value), failed (exchanges without a value within 10 s)
      and rss_max_mb; what each failed exchange got goes to standard error.
  flood_probe.py late PORT SECONDS USER PASSWORD
      For SECONDS, one try after another, a client from 127.0.0.1 connects,
      waits 50 ms after its greeting (as a client across a network would),
      logs in and asks getvalue(Battery Voltage); a try is served when the
      value comes within 2 s of the connect. Prints late_tries, late_served,
      late_rate (per cent) and late_max_s (the slowest served try).
  flood_probe.py gaps SIMLOG START END
      The longest time between two requests the simulated UPS logged
      between START and END (time.time() stamps). Prints gap_max_s.
"""
import errno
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
                    # USER2 takes 320 places, USER 319: the watching
                    # client's login as USER is the 320th.
                    who = user + "2" if len(sockets) % 2 == 0 else user
                    log_in(sock, who, password, time.time() + 30)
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


class Churner:
    """The connections of the churn and reconnect floods, on one selector."""

    def __init__(self, port, addresses, per_address, reconnect):
        self.port = port
        self.reconnect = reconnect
        self.selector = selectors.DefaultSelector()
        self.slots = [{"address": "127.0.0.%d" % (2 + a), "sock": None, "round": 0}
                      for a in range(addresses) for _ in range(per_address)]
        self.greeted = self.answered = self.foreign = 0

    def open(self, index):
        slot = self.slots[index]
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        try:
            sock.bind((slot["address"], 0))
            error = sock.connect_ex(("127.0.0.1", self.port))
        except OSError:
            sock.close()
            return
        if error not in (0, errno.EINPROGRESS):
            sock.close()
            return
        slot.update(sock=sock, buf=b"", tag=None, connected=False)
        self.selector.register(sock, selectors.EVENT_WRITE, index)

    def drop(self, index):
        slot = self.slots[index]
        self.selector.unregister(slot["sock"])
        slot["sock"].close()
        slot["sock"] = None

    def send_next(self, index):
        slot = self.slots[index]
        slot["round"] += 1
        slot["tag"] = "t%dx%d(" % (index, slot["round"])
        try:
            slot["sock"].send((slot["tag"] + ")\r").encode())
        except OSError:
            self.drop(index)

    def take_lines(self, index):
        slot = self.slots[index]
        while slot["sock"] is not None and b"\r\n" in slot["buf"]:
            raw, slot["buf"] = slot["buf"].split(b"\r\n", 1)
            line = raw.decode("latin-1")
            if line == "successfully connected" and slot["tag"] is None:
                self.greeted += 1
            elif slot["tag"] is not None and line.startswith(slot["tag"]):
                self.answered += 1
                if self.reconnect:
                    self.drop(index)
                    return
            else:
                if line != "too many connections":
                    self.foreign += 1
                continue
            self.send_next(index)

    def ready(self, index, events):
        slot = self.slots[index]
        if not slot["connected"]:
            if slot["sock"].getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                self.drop(index)
                return
            slot["connected"] = True
            self.selector.modify(slot["sock"], selectors.EVENT_READ, index)
            return
        try:
            chunk = slot["sock"].recv(4096)
        except BlockingIOError:
            return
        except OSError:
            chunk = b""
        if not chunk:
            self.drop(index)
            return
        slot["buf"] += chunk
        self.take_lines(index)

    def run(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            for index, slot in enumerate(self.slots):
                if slot["sock"] is None:
                    self.open(index)
            for key, events in self.selector.select(timeout=0.02):
                self.ready(key.data, events)
        for index, slot in enumerate(self.slots):
            if slot["sock"] is not None:
                self.drop(index)
        print("greeted=%d answered=%d foreign=%d" % (self.greeted, self.answered, self.foreign))
        return 0


def late(port, seconds, user, password):
    tries = served = 0
    slowest = 0.0
    end = time.time() + seconds
    while time.time() < end:
        tries += 1
        started = time.time()
        deadline = started + 2
        try:
            sock = connect_from("127.0.0.1", port, timeout=2)
        except OSError:
            continue
        try:
            buf = [b""]
            if read_line(sock, buf, deadline) != "successfully connected":
                continue
            time.sleep(0.05)
            sock.sendall(("login(%s,%s)\r" % (user, password)).encode())
            if read_line(sock, buf, deadline) != "login(***, ***)=0":
                continue
            sock.sendall(b"getvalue(Battery Voltage)\r")
            if ")=0," in read_line(sock, buf, deadline):
                served += 1
                slowest = max(slowest, time.time() - started)
        except OSError:
            pass
        finally:
            sock.close()
        time.sleep(max(0.0, 0.2 - (time.time() - started)))
    print("late_tries=%d late_served=%d late_rate=%.1f late_max_s=%.2f"
          % (tries, served, 100.0 * served / max(tries, 1), slowest))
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
    if len(argv) >= 7 and argv[1] == "flood" and argv[6] in ("churn", "reconnect"):
        return Churner(int(argv[2]), int(argv[3]), int(argv[4]),
                       argv[6] == "reconnect").run(float(argv[5]))
    if len(argv) == 6 and argv[1] == "late":
        return late(int(argv[2]), float(argv[3]), argv[4], argv[5])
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
