#!/usr/bin/env python3
"""Helper of bench/webflood/run_bench.sh (not a test); loopback only.

  webflood.py MODE WEB_PORT DAEMON_PID SIM_LOG SECONDS ADDRESSES

Floods the daemon's web port from ADDRESSES loopback addresses
(127.0.0.2 onward), each holding 16 connections and opening a new one 50 ms
after one of its own is closed, for SECONDS. MODE says what the connections
do:
  none      nothing is sent (no flood: the reference run)
  idle      connect and send nothing
  headers   send a request line, then one header line every 2 s
  body      send complete headers of a 60,000-byte POST, then one body
            byte every 2 s
  requests  pipeline 20 requests for a page that needs no login, and one
            more for each answer read
  reconnect connect and send nothing, like idle, but open a new connection
            as soon as one is closed; the page client sends its request
            50 ms after it has connected, as a remote client would

Meanwhile a client on the next address asks for a page behind Basic login
(user bench, password bench) every second on a new connection, with 5 s to
get it, and the daemon's resident size is read twice a second.

Prints one line:
  mode; rss_max_kb, the daemon's largest resident size; poll_gap_max_s, the
  longest time between two requests the daemon sent the simulated UPS (its
  log read for the flood's span); page_ok, the pages answered 200 of those
  asked; page_2s, those answered 200 within 2 s; page_max_s, the slowest
  of them (5 for one not answered); opened, the flood's connections that
  were set up.
"""
import base64
import errno
import os
import selectors
import socket
import sys
import threading
import time

# What the benches' Python helpers share sits one folder up, in bench/.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_lib import read_until_closed  # noqa: E402

PER_ADDRESS = 16
RECONNECT_S = 0.05
LATE_S = 0.05
SERVED_IN_S = 2.0
DRIP_S = 2.0
PAGE_EVERY_S = 1.0
PAGE_TIMEOUT_S = 5.0
PIPELINE = 20
REQUEST = b"GET /index.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


class Slot:
    def __init__(self, address):
        self.address = address
        self.sock = None
        self.connected = False
        self.next_open = 0.0
        self.next_drip = 0.0
        self.drips = 0


def opening_bytes(mode):
    if mode == "headers":
        return b"GET /index.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
    if mode == "requests":
        return REQUEST * PIPELINE
    if mode == "body":
        return (b"POST /goform/x HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                b"Content-Type: application/x-www-form-urlencoded\r\n"
                b"Content-Length: 60000\r\n\r\n")
    return b""


def drip_bytes(mode, n):
    if mode == "headers":
        return b"X-Drip-%d: x\r\n" % n
    if mode == "body":
        return b"a"
    return b""


class Flood:
    def __init__(self, mode, port, addresses):
        self.mode = mode
        self.port = port
        self.sel = selectors.DefaultSelector()
        self.slots = []
        if mode != "none":
            for a in range(addresses):
                for _ in range(PER_ADDRESS):
                    self.slots.append(Slot("127.0.0.%d" % (2 + a)))
        self.opened = 0
        self.reconnect_s = 0.0 if mode == "reconnect" else RECONNECT_S

    def open(self, slot, now):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((slot.address, 0))
        s.setblocking(False)
        err = s.connect_ex(("127.0.0.1", self.port))
        if err not in (0, errno.EINPROGRESS):
            s.close()
            slot.next_open = now + self.reconnect_s
            return
        slot.sock = s
        slot.connected = False
        slot.drips = 0
        self.sel.register(s, selectors.EVENT_READ | selectors.EVENT_WRITE, slot)

    def close(self, slot, now):
        self.sel.unregister(slot.sock)
        slot.sock.close()
        slot.sock = None
        slot.next_open = now + self.reconnect_s

    def send(self, slot, data, now):
        try:
            if data:
                slot.sock.send(data)
        except OSError:
            self.close(slot, now)

    def step(self, now, timeout):
        for slot in self.slots:
            if slot.sock is None and now >= slot.next_open:
                self.open(slot, now)
            elif slot.sock is not None and slot.connected and now >= slot.next_drip:
                slot.next_drip = now + DRIP_S
                slot.drips += 1
                self.send(slot, drip_bytes(self.mode, slot.drips), now)
        if not self.slots:
            time.sleep(timeout)
            return
        for key, events in self.sel.select(timeout):
            slot = key.data
            if slot.sock is None:
                continue
            if events & selectors.EVENT_WRITE and not slot.connected:
                if slot.sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                    self.close(slot, now)
                    continue
                slot.connected = True
                self.opened += 1
                self.sel.modify(slot.sock, selectors.EVENT_READ, slot)
                slot.next_drip = now + DRIP_S
                self.send(slot, opening_bytes(self.mode), now)
            elif events & selectors.EVENT_READ:
                try:
                    data = slot.sock.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    self.close(slot, now)
                elif self.mode == "requests":
                    # Keep the pipeline full: a request more for each
                    # answer's worth read.
                    self.send(slot, REQUEST * max(1, data.count(b"HTTP/1.1 ")), now)


def ask_page(port, address, late_s):
    """Seconds to get the protected page, or None when it did not come; the
    request goes out late_s after the connection is set up."""
    auth = base64.b64encode(b"bench:bench").decode()
    request = ("GET /Contents/status.asp HTTP/1.0\r\nHost: 127.0.0.1\r\n"
               "Authorization: Basic %s\r\n\r\n" % auth).encode()
    start = time.time()
    try:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((address, 0))
        s.settimeout(PAGE_TIMEOUT_S)
        s.connect(("127.0.0.1", port))
        if late_s:
            time.sleep(late_s)
        s.sendall(request)
        reply = read_until_closed(s, start + PAGE_TIMEOUT_S)
        s.close()
    except OSError:
        return None
    if reply is None or not reply.startswith(b"HTTP/1.") or reply[9:12] != b"200":
        return None
    return time.time() - start


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def poll_gap(sim_log, start, end):
    """The longest time between two UPS requests within [start, end]."""
    day = time.strftime("%Y-%m-%d", time.localtime(start))
    stamps = [start]
    with open(sim_log, errors="replace") as f:
        for line in f:
            parts = line.split(" ", 2)
            if len(parts) < 2 or parts[1] != "host>":
                continue
            t = time.mktime(time.strptime(day + " " + parts[0][:8], "%Y-%m-%d %H:%M:%S"))
            t += int(parts[0][9:12]) / 1000.0
            if start <= t <= end:
                stamps.append(t)
    stamps.append(end)
    return max(b - a for a, b in zip(stamps, stamps[1:]))


class Watch:
    """The honest client and the resident size, on a thread of their own so
    that a slow page never stalls the flood."""

    def __init__(self, port, address, pid, start, end, late_s):
        self.port, self.address, self.pid = port, address, pid
        self.start, self.end = start, end
        self.late_s = late_s
        self.rss_max = 0
        self.asked = self.ok = self.in_time = 0
        self.page_max = 0.0

    def run(self):
        next_page = self.start + 2.0   # the flood has its slots by then
        while time.time() < self.end:
            self.rss_max = max(self.rss_max, rss_kb(self.pid))
            if time.time() >= next_page:
                next_page = time.time() + PAGE_EVERY_S
                self.asked += 1
                took = ask_page(self.port, self.address, self.late_s)
                if took is not None:
                    self.ok += 1
                    if took <= SERVED_IN_S:
                        self.in_time += 1
                self.page_max = max(self.page_max, PAGE_TIMEOUT_S if took is None else took)
            time.sleep(0.5)


def main(argv):
    if len(argv) != 7 or argv[1] not in ("none", "idle", "headers", "body", "requests",
                                          "reconnect"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, port, pid, sim_log = argv[1], int(argv[2]), int(argv[3]), argv[4]
    seconds, addresses = float(argv[5]), int(argv[6])
    flood = Flood(mode, port, addresses)
    start = time.time()
    end = start + seconds
    watch = Watch(port, "127.0.0.%d" % (2 + addresses), pid, start, end,
                  LATE_S if mode == "reconnect" else 0.0)
    watcher = threading.Thread(target=watch.run)
    watcher.start()
    while time.time() < end:
        flood.step(time.time(), 0.02)
    watcher.join()
    finished = time.time()
    print("mode=%s rss_max_kb=%d poll_gap_max_s=%.1f page_ok=%d/%d page_2s=%d/%d "
          "page_max_s=%.2f opened=%d" %
          (mode, watch.rss_max, poll_gap(sim_log, start, finished), watch.ok, watch.asked,
           watch.in_time, watch.asked, watch.page_max, flood.opened))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
