#!/usr/bin/env python3
"""Helpers of bench/flood/run_login_flood.sh and
bench/webflood/run_login_flood.sh (not a test); loopback only.

  login_flood.py flood PORT ADDRESSES FLOOD_END RATE [GIVE_UP]
      Until FLOOD_END (a time.time() stamp), opens about RATE command API
      connections a second, each from the next of ADDRESSES loopback
      addresses (127.10.0.1 upward, then round again), at most one at a
      time per address. Each reads its greeting, sends a login with a wrong
      password and closes once it is answered, or GIVE_UP seconds (default
      5) after it connected without an answer, with a plain close (end of
      input), as a client that gives up would. Prints connections (opened),
      refused (closed or refused before the login was sent), answered and
      unanswered (the logins).
  login_flood.py webflood PORT ADDRESSES FLOOD_END RATE [GIVE_UP]
      The same on the web port: each connection sends at once
      GET /Contents/status.asp with a wrong Basic password and
      "Connection: close", and closes once the server has closed (answered)
      or after GIVE_UP seconds (unanswered); refused: set up or reset
      before any answer.
      Both close every connection they hold at FLOOD_END, so that what
      comes after it meets only the flood's leftovers in the daemon.
  login_flood.py admin PORT USER PASSWORD FLOOD_END AFTER [LATE_MS]
      From 127.0.0.1, once a second until FLOOD_END (each on a thread of
      its own), a client connects, logs in with the right password LATE_MS
      (default 0) after its greeting, as a client across a network would,
      and waits up to 10 s for the answer (a try that gets no answer, or is
      closed, is lost); from FLOOD_END on, another client tries every 0.25 s for
      at most AFTER seconds, until one login is answered; from 5 s after
      FLOOD_END, five tries 1 s apart. Prints during_tries, during_ok,
      during_median_s and during_max_s (the answered logins' times from
      the connect), during_lost_s (the shortest and longest time from the
      connect to the end of a lost try), during_closed (lost tries closed
      by the daemon without an answer), after_first_s (from FLOOD_END to
      the first answer of a try begun after it; -1 when none came),
      after_first_took_s (that try's own time), after_tries, and
      after5_ok (answered of the tries 5 s after the flood).
  login_flood.py webadmin PORT USER PASSWORD FLOOD_END AFTER
      From 127.0.0.1, until FLOOD_END, one page behind the right Basic
      password at a time, at least 1 s apart, each given AFTER seconds;
      0.5 s after FLOOD_END another page, and one more once that one is
      answered. Prints during_pages, during_ok, during_min_s and
      during_max_s (the answered pages' times), after_first_s (the first
      page after the flood, from its connect to the end of the answer; -1
      when it got none in AFTER seconds) and after_next_s (the one after
      it).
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


def flood_address(index):
    """127.10.0.1 upward, 250 to each third byte, then 127.11.0.1 upward."""
    group = index // 250
    return "127.%d.%d.%d" % (10 + group // 250, group % 250, index % 250 + 1)


class Attempt:
    """One flood connection: where it comes from, when it was opened, and
    how far it got; that decides what it counts as once closed."""

    def __init__(self, address):
        self.address = address
        self.opened_at = time.time()
        self.sent = False       # the wrong login has gone out
        self.answered = False   # the daemon has answered it
        self.unread = b""       # input not yet a whole line


class ApiLogin:
    """A wrong login on the command API: sent once the greeting has come,
    answered by the login's own line, whereupon the client hangs up."""
    first_event = selectors.EVENT_READ   # the greeting comes before anything is sent
    request = b"login(admin,wrong)\r"

    def on_data(self, sock, attempt, chunk):
        """True once the connection is done with; a failed send raises."""
        attempt.unread += chunk
        while b"\r\n" in attempt.unread:
            line, attempt.unread = attempt.unread.split(b"\r\n", 1)
            if not attempt.sent:
                if line != b"successfully connected":
                    return True
                sock.send(self.request)
                attempt.sent = True
            elif line.startswith(b"login("):
                attempt.answered = True
                return True
        return False


class WebLogin:
    """A page asked with a wrong Basic password, sent as soon as the
    connection is set up; answered once a reply has begun, though the client
    stays until the server closes ("Connection: close")."""
    first_event = selectors.EVENT_WRITE   # writable: set up, the request goes out
    request = ("GET /Contents/status.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Authorization: Basic %s\r\nConnection: close\r\n\r\n"
               % base64.b64encode(b"admin:wrong").decode()).encode()

    def on_data(self, sock, attempt, chunk):
        if chunk.startswith(b"HTTP/1."):
            attempt.answered = True
        return False


def flood(port, addresses, end, rate, give_up, client):
    """The flood and webflood modes: one loop for both, so that they open,
    pace, give up on and count connections alike; CLIENT (ApiLogin or
    WebLogin) says what a connection sends and what answers it."""
    selector = selectors.DefaultSelector()
    busy = set()          # addresses with a connection open
    attempts = {}         # socket -> Attempt
    counts = {"connections": 0, "refused": 0, "answered": 0, "unanswered": 0}
    next_address = 0
    start = time.time()
    opened = 0

    def close(sock):
        attempt = attempts.pop(sock)
        selector.unregister(sock)
        sock.close()
        busy.discard(attempt.address)
        if attempt.answered:
            counts["answered"] += 1
        elif attempt.sent:
            counts["unanswered"] += 1
        else:
            counts["refused"] += 1

    def open_one():
        nonlocal next_address
        for _ in range(addresses):
            index = next_address
            next_address = (next_address + 1) % addresses
            address = flood_address(index)
            if address not in busy:
                break
        else:
            return
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        # The connections' time-wait must not keep a daemon started later
        # from binding the same port number on every address.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            sock.bind((address, 0))
            error = sock.connect_ex(("127.0.0.1", port))
        except OSError:
            sock.close()
            counts["refused"] += 1
            return
        if error not in (0, errno.EINPROGRESS):
            sock.close()
            counts["refused"] += 1
            return
        busy.add(address)
        attempts[sock] = Attempt(address)
        selector.register(sock, client.first_event)
        counts["connections"] += 1

    def on_ready(sock, events):
        attempt = attempts[sock]
        if events & selectors.EVENT_WRITE and not attempt.sent:
            if sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                close(sock)
                return
            try:
                sock.send(client.request)
                attempt.sent = True
                selector.modify(sock, selectors.EVENT_READ)
            except OSError:
                close(sock)
            return
        try:
            chunk = sock.recv(4096)
        except BlockingIOError:
            return
        except OSError:
            chunk = b""
        try:
            done = not chunk or client.on_data(sock, attempt, chunk)
        except OSError:
            done = True
        if done:
            close(sock)

    while time.time() < end:
        now = time.time()
        due = int((now - start) * rate)
        while opened < due and len(attempts) < 3000:
            open_one()
            opened += 1
        for key, events in selector.select(timeout=0.005):
            on_ready(key.fileobj, events)
        now = time.time()
        for sock in [s for s, a in attempts.items() if now - a.opened_at >= give_up]:
            close(sock)
    for sock in list(attempts):
        close(sock)
    print("connections=%(connections)d refused=%(refused)d answered=%(answered)d "
          "unanswered=%(unanswered)d" % counts)
    return 0


def login_once(port, user, password, timeout, late_s=0.0):
    """(True, seconds from the connect to the answer) for a right login
    answered; (False, seconds to the end of the try, closed by the daemon)
    otherwise."""
    started = time.time()
    deadline = started + timeout
    buf = b""
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    except OSError:
        return False, time.time() - started, False
    try:
        sent = False
        while True:
            left = deadline - time.time()
            if left <= 0:
                return False, time.time() - started, False
            sock.settimeout(left)
            chunk = sock.recv(4096)
            if not chunk:
                return False, time.time() - started, True
            buf += chunk
            while b"\r\n" in buf:
                line, buf = buf.split(b"\r\n", 1)
                if not sent:
                    if line != b"successfully connected":
                        return False, time.time() - started, False
                    if late_s:
                        time.sleep(late_s)
                    sock.sendall(("login(%s,%s)\r" % (user, password)).encode())
                    sent = True
                elif line == b"login(***, ***)=0":
                    return True, time.time() - started, False
                else:
                    return False, time.time() - started, False
    except ConnectionResetError:
        return False, time.time() - started, True
    except OSError:
        return False, time.time() - started, False
    finally:
        sock.close()


def first_login_after(port, user, password, flood_end, after, late_s, result):
    """From FLOOD_END on, a try every 0.25 s until one is answered."""
    time.sleep(max(0.0, flood_end - time.time()))
    while time.time() < flood_end + after:
        tick = time.time()
        result["tries"] += 1
        ok, took, _ = login_once(port, user, password, max(0.1, flood_end + after - tick), late_s)
        if ok:
            result["first"] = time.time() - flood_end
            result["took"] = took
            return
        time.sleep(max(0.0, 0.25 - (time.time() - tick)))


def admin(port, user, password, flood_end, after, late_s):
    after_result = {"tries": 0, "first": -1.0, "took": -1.0}
    after_thread = threading.Thread(target=first_login_after,
                                    args=(port, user, password, flood_end, after, late_s,
                                          after_result))
    after_thread.start()
    outcomes = []   # (answered, seconds, closed by the daemon), one per try

    def try_once():
        outcomes.append(login_once(port, user, password, 10, late_s))

    # A try every second, each on its own thread: a slow one does not put
    # off the next.
    tries = []
    next_try = time.time()
    while next_try < flood_end:
        time.sleep(max(0.0, next_try - time.time()))
        tries.append(threading.Thread(target=try_once))
        tries[-1].start()
        next_try += 1.0
    for thread in tries:
        thread.join()
    times = [took for ok, took, _ in outcomes if ok]
    lost = [took for ok, took, _ in outcomes if not ok]
    closed = sum(1 for ok, _, was_closed in outcomes if not ok and was_closed)
    # Five tries once the flood has been over for 5 s.
    time.sleep(max(0.0, flood_end + 5 - time.time()))
    after5_ok = 0
    for _ in range(5):
        tick = time.time()
        after5_ok += 1 if login_once(port, user, password, 10, late_s)[0] else 0
        time.sleep(max(0.0, 1.0 - (time.time() - tick)))
    after_thread.join()
    times.sort()
    median = times[len(times) // 2] if times else -1.0
    worst = times[-1] if times else -1.0
    lost_text = "%.1f-%.1f" % (min(lost), max(lost)) if lost else "-"
    print("during_tries=%d during_ok=%d during_median_s=%.2f during_max_s=%.2f "
          "during_lost_s=%s during_closed=%d after_first_s=%.2f after_first_took_s=%.2f "
          "after_tries=%d after5_ok=%d/5"
          % (len(tries), len(times), median, worst, lost_text, closed, after_result["first"],
             after_result["took"], after_result["tries"], after5_ok))
    return 0


def page_once(port, user, password, timeout):
    """Seconds from the connect to the end of a 200 answer, or None."""
    auth = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
    request = ("GET /Contents/status.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Authorization: Basic %s\r\nConnection: close\r\n\r\n" % auth).encode()
    started = time.time()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as sock:
            sock.sendall(request)
            reply = read_until_closed(sock, started + timeout)
    except OSError:
        return None
    if reply is None or reply[9:12] != b"200":
        return None
    return time.time() - started


def pages_after(port, user, password, flood_end, after, result):
    # The flooder, started a moment after FLOOD_END was set, has closed its
    # connections by then.
    time.sleep(max(0.0, flood_end + 0.5 - time.time()))
    first = page_once(port, user, password, after)
    result["first"] = -1.0 if first is None else first
    if first is not None:
        following = page_once(port, user, password, after)
        result["next"] = -1.0 if following is None else following


def webadmin(port, user, password, flood_end, after):
    after_result = {"first": -1.0, "next": -1.0}
    after_thread = threading.Thread(target=pages_after,
                                    args=(port, user, password, flood_end, after, after_result))
    after_thread.start()
    times = []
    pages = 0
    while time.time() < flood_end:
        tick = time.time()
        pages += 1
        took = page_once(port, user, password, after)
        if took is not None:
            times.append(took)
        time.sleep(max(0.0, min(1.0 - (time.time() - tick), flood_end - time.time())))
    after_thread.join()
    print("during_pages=%d during_ok=%d during_min_s=%.2f during_max_s=%.2f "
          "after_first_s=%.2f after_next_s=%.2f"
          % (pages, len(times), min(times) if times else -1.0, max(times) if times else -1.0,
             after_result["first"], after_result["next"]))
    return 0


def main(argv):
    if len(argv) in (6, 7) and argv[1] in ("flood", "webflood"):
        give_up = float(argv[6]) if len(argv) == 7 else 5.0
        client = ApiLogin() if argv[1] == "flood" else WebLogin()
        return flood(int(argv[2]), int(argv[3]), float(argv[4]), float(argv[5]), give_up,
                     client)
    if len(argv) in (7, 8) and argv[1] == "admin":
        late_s = float(argv[7]) / 1000.0 if len(argv) == 8 else 0.0
        return admin(int(argv[2]), argv[3], argv[4], float(argv[5]), float(argv[6]), late_s)
    if len(argv) == 7 and argv[1] == "webadmin":
        return webadmin(int(argv[2]), argv[3], argv[4], float(argv[5]), float(argv[6]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
