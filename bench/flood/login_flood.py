#!/usr/bin/env python3
"""Helpers of bench/flood/run_login_flood.sh (not a test); loopback only.

  login_flood.py flood PORT ADDRESSES SECONDS RATE [GIVE_UP]
      For SECONDS, opens about RATE command API connections a second, each
      from the next of ADDRESSES loopback addresses (127.10.0.1 upward, then
      round again), at most one at a time per address. Each reads its
      greeting, sends a login with a wrong password and closes once it is
      answered, or GIVE_UP seconds (default 5) after it connected without
      an answer, with a plain close (end of input), as a client that gives
      up would. Prints
      connections (opened), refused (closed or refused before the login was
      sent), answered and unanswered (the logins).
  login_flood.py admin PORT USER PASSWORD FLOOD_END AFTER
      From 127.0.0.1, once a second until FLOOD_END (a time.time() stamp),
      a client connects, logs in with the right password and waits up to
      10 s for the answer (a try that gets no answer, or is closed, is
      lost); from FLOOD_END on, another client tries every 0.25 s for at
      most AFTER seconds, until one login is answered. Prints during_tries,
      during_ok, during_median_s and during_max_s (the answered logins'
      times from the connect), after_first_s (from FLOOD_END to the first
      answer of a try begun after it; -1 when none came),
      after_first_took_s (that try's own time) and after_tries.
"""
import errno
import selectors
import socket
import sys
import threading
import time

def flood(port, addresses, seconds, rate, give_up):
    selector = selectors.DefaultSelector()
    busy = set()          # addresses with a connection open
    slots = {}            # socket -> [address, buffer, login sent, opened at]
    counts = {"connections": 0, "refused": 0, "answered": 0, "unanswered": 0}
    next_address = 0
    start = time.time()
    end = start + seconds
    opened = 0

    def close(sock, outcome):
        address, _, sent, _ = slots.pop(sock)
        selector.unregister(sock)
        sock.close()
        busy.discard(address)
        if outcome:
            counts[outcome] += 1
        elif sent:
            counts["unanswered"] += 1
        else:
            counts["refused"] += 1

    def open_one():
        nonlocal next_address
        for _ in range(addresses):
            index = next_address
            next_address = (next_address + 1) % addresses
            address = "127.10.%d.%d" % (index // 250, index % 250 + 1)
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
        slots[sock] = [address, b"", False, time.time()]
        selector.register(sock, selectors.EVENT_READ)
        counts["connections"] += 1

    while time.time() < end:
        now = time.time()
        due = int((now - start) * rate)
        while opened < due and len(slots) < 3000:
            open_one()
            opened += 1
        for key, _ in selector.select(timeout=0.005):
            sock = key.fileobj
            slot = slots[sock]
            try:
                chunk = sock.recv(4096)
            except BlockingIOError:
                continue
            except OSError:
                chunk = b""
            if not chunk:
                close(sock, None)
                continue
            slot[1] += chunk
            while sock in slots and b"\r\n" in slot[1]:
                line, slot[1] = slot[1].split(b"\r\n", 1)
                if not slot[2]:
                    if line != b"successfully connected":
                        close(sock, None)
                        break
                    try:
                        sock.send(b"login(admin,wrong)\r")
                        slot[2] = True
                    except OSError:
                        close(sock, None)
                elif line.startswith(b"login("):
                    close(sock, "answered")
        now = time.time()
        for sock in [s for s, slot in slots.items() if now - slot[3] >= give_up]:
            close(sock, None)
    for sock in list(slots):
        close(sock, None)
    print("connections=%(connections)d refused=%(refused)d answered=%(answered)d "
          "unanswered=%(unanswered)d" % counts)
    return 0


def login_once(port, user, password, timeout):
    """Seconds from the connect to the answer of a right login, or None."""
    started = time.time()
    deadline = started + timeout
    buf = b""
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    except OSError:
        return None
    try:
        sent = False
        while True:
            left = deadline - time.time()
            if left <= 0:
                return None
            sock.settimeout(left)
            chunk = sock.recv(4096)
            if not chunk:
                return None
            buf += chunk
            while b"\r\n" in buf:
                line, buf = buf.split(b"\r\n", 1)
                if not sent:
                    if line != b"successfully connected":
                        return None
                    sock.sendall(("login(%s,%s)\r" % (user, password)).encode())
                    sent = True
                elif line == b"login(***, ***)=0":
                    return time.time() - started
                else:
                    return None
    except OSError:
        return None
    finally:
        sock.close()


def first_login_after(port, user, password, flood_end, after, result):
    """From FLOOD_END on, a try every 0.25 s until one is answered."""
    time.sleep(max(0.0, flood_end - time.time()))
    while time.time() < flood_end + after:
        tick = time.time()
        result["tries"] += 1
        took = login_once(port, user, password, max(0.1, flood_end + after - tick))
        if took is not None:
            result["first"] = time.time() - flood_end
            result["took"] = took
            return
        time.sleep(max(0.0, 0.25 - (time.time() - tick)))


def admin(port, user, password, flood_end, after):
    after_result = {"tries": 0, "first": -1.0, "took": -1.0}
    after_thread = threading.Thread(target=first_login_after,
                                    args=(port, user, password, flood_end, after, after_result))
    after_thread.start()
    times = []
    tries = 0
    while time.time() < flood_end:
        tick = time.time()
        tries += 1
        took = login_once(port, user, password, 10)
        if took is not None:
            times.append(took)
        time.sleep(max(0.0, min(1.0 - (time.time() - tick), flood_end - time.time())))
    after_thread.join()
    times.sort()
    median = times[len(times) // 2] if times else -1.0
    worst = times[-1] if times else -1.0
    print("during_tries=%d during_ok=%d during_median_s=%.2f during_max_s=%.2f "
          "after_first_s=%.2f after_first_took_s=%.2f after_tries=%d"
          % (tries, len(times), median, worst, after_result["first"], after_result["took"],
             after_result["tries"]))
    return 0


def main(argv):
    if len(argv) in (6, 7) and argv[1] == "flood":
        give_up = float(argv[6]) if len(argv) == 7 else 5.0
        return flood(int(argv[2]), int(argv[3]), float(argv[4]), float(argv[5]), give_up)
    if len(argv) == 7 and argv[1] == "admin":
        return admin(int(argv[2]), argv[3], argv[4], float(argv[5]), float(argv[6]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
