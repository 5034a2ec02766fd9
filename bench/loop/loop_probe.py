#!/usr/bin/env python3
"""Helpers of bench/loop/run_bench.sh (not a test); loopback only.

  loop_probe.py hunt PORT USER PASSWORD STARTED TIMEOUT
      Logs in to the command API as soon as it listens and asks
      getvalue(Battery Voltage) again and again until a value comes.
      Prints hunt_s (from STARTED, a time.time() stamp, to the first value),
      api_max_ms (the slowest answer while hunting: every answer before the
      one that brings the first value) and connect_ms (that last answer: it
      waited for the successful probe and the driver's own Connect).
  loop_probe.py onbattery CONTROL EVENTLOG_DIR ROUNDS
      Switches the simulated UPS to battery through its control FIFO and
      times the event-log record that follows, ROUNDS times (back on line in
      between). Prints median_s, max_s and each time.
  loop_probe.py apibattery CONTROL EVENTLOG_DIR PORT USER PASSWORD ROUNDS
      Like onbattery, and meanwhile asks the command API for
      getvalue(Output Source) every 20 ms: times the first answer "Battery"
      and the event-log record, ROUNDS times. Prints median_s and max_s of
      the API's times (api_median_s, api_max_s), the same of the record's
      (log_median_s, log_max_s), and the largest lag of the API behind the
      record (lag_s; 0 when the API was never later).
  loop_probe.py yearlog PATH FIELDS
      Writes a year of data-log records, one a minute, each with FIELDS
      values, as the service writes them. Prints the record count.
"""
import os
import random
import socket
import statistics
import sys
import time


def read_line(sock, buf, deadline):
    while b"\n" not in buf[0]:
        left = deadline - time.time()
        if left <= 0:
            raise TimeoutError("no answer")
        sock.settimeout(left)
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("closed")
        buf[0] += chunk
    line, rest = buf[0].split(b"\n", 1)
    buf[0] = rest
    return line.rstrip(b"\r").decode("latin-1")


def hunt(port, user, password, started, timeout):
    deadline = started + timeout
    sock = None
    while sock is None:
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=1)
        except OSError:
            if time.time() > deadline:
                print("hunt_s=timeout api_max_ms=0")
                return 1
            time.sleep(0.02)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buf = [b""]
    read_line(sock, buf, deadline)
    sock.sendall(("login(%s,%s)\r\n" % (user, password)).encode())
    read_line(sock, buf, deadline)
    worst = 0.0
    while time.time() < deadline:
        asked = time.time()
        sock.sendall(b"getvalue(Battery Voltage)\r\n")
        reply = read_line(sock, buf, deadline)
        took = time.time() - asked
        if ")=0," in reply:
            print("hunt_s=%.1f api_max_ms=%.0f connect_ms=%.0f" %
                  (time.time() - started, worst * 1000, took * 1000))
            return 0
        worst = max(worst, took)
    print("hunt_s=timeout api_max_ms=%.0f" % (worst * 1000))
    return 1


def log_size(directory):
    total = 0
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            total += os.path.getsize(path)
    return total


def new_text(directory, before):
    text = b""
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.isfile(path) and name in before and os.path.getsize(path) > before[name]:
            with open(path, "rb") as f:
                f.seek(before[name])
                text += f.read()
        elif os.path.isfile(path) and name not in before:
            with open(path, "rb") as f:
                text += f.read()
    return text.decode("latin-1")


def sizes(directory):
    return {n: os.path.getsize(os.path.join(directory, n)) for n in os.listdir(directory)
            if os.path.isfile(os.path.join(directory, n))}


def switch_and_time(control, directory, state, word):
    before = sizes(directory)
    with open(control, "w") as f:
        f.write(state + "\n")
    switched = time.time()
    while time.time() - switched < 30:
        text = new_text(directory, before)
        if word in text.lower():
            return time.time() - switched
        time.sleep(0.005)
    return None


def onbattery(control, directory, rounds):
    times = []
    for _ in range(rounds):
        took = switch_and_time(control, directory, "battery", "battery")
        if took is None:
            print("median_s=timeout max_s=timeout")
            return 1
        times.append(took)
        # Back on line: the alarm's end is a record of its own.
        if switch_and_time(control, directory, "line", ",") is None:
            print("median_s=timeout max_s=timeout")
            return 1
        # The UPS is polled in a cycle; a random pause keeps the switches
        # from falling on the same point of it round after round.
        time.sleep(1 + random.uniform(0, 4))
    print("median_s=%.2f max_s=%.2f times=%s" % (statistics.median(times), max(times),
                                                  ",".join("%.2f" % t for t in times)))
    return 0


class Api:
    def __init__(self, port, user, password):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = [b""]
        read_line(self.sock, self.buf, time.time() + 5)
        self.sock.sendall(("login(%s,%s)\r\n" % (user, password)).encode())
        read_line(self.sock, self.buf, time.time() + 5)

    def output_source(self):
        self.sock.sendall(b"getvalue(Output Source)\r\n")
        return read_line(self.sock, self.buf, time.time() + 10)


def switch_and_time_both(control, directory, api, state, api_word, log_word):
    """Seconds from the switch until the API answers api_word and until the
    event log holds log_word, or None after 30 s."""
    before = sizes(directory)
    with open(control, "w") as f:
        f.write(state + "\n")
    switched = time.time()
    api_at = log_at = None
    while time.time() - switched < 30 and (api_at is None or log_at is None):
        if api_at is None and "{" + api_word + "}" in api.output_source():
            api_at = time.time() - switched
        if log_at is None and log_word in new_text(directory, before).lower():
            log_at = time.time() - switched
        time.sleep(0.02)
    if api_at is None or log_at is None:
        return None
    return api_at, log_at


def apibattery(control, directory, port, user, password, rounds):
    api = Api(port, user, password)
    api_times, log_times = [], []
    for _ in range(rounds):
        took = switch_and_time_both(control, directory, api, "battery", "Battery", "battery")
        if took is None:
            print("api_median_s=timeout api_max_s=timeout")
            return 1
        api_times.append(took[0])
        log_times.append(took[1])
        if switch_and_time_both(control, directory, api, "line", "Normal", ",") is None:
            print("api_median_s=timeout api_max_s=timeout")
            return 1
        time.sleep(1 + random.uniform(0, 4))
    lag = max(max(a - l for a, l in zip(api_times, log_times)), 0)
    print("api_median_s=%.2f api_max_s=%.2f log_median_s=%.2f log_max_s=%.2f lag_s=%.2f times=%s" %
          (statistics.median(api_times), max(api_times), statistics.median(log_times),
           max(log_times), lag, ",".join("%.2f" % t for t in api_times)))
    return 0


def yearlog(path, fields):
    start = int(time.mktime((2025, 1, 1, 0, 0, 0, 0, 0, -1)))
    minutes = 365 * 24 * 60
    with open(path, "w") as out:
        chunk = []
        for m in range(minutes):
            stamp = time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(start + 60 * m))
            values = ",".join("{%d}" % (200 + (m * 7 + v * 13) % 50) for v in range(fields))
            chunk.append(stamp + "," + values + "\n")
            if len(chunk) >= 10000:
                out.write("".join(chunk))
                chunk = []
        out.write("".join(chunk))
    print(minutes)
    return 0


def main(argv):
    if len(argv) == 7 and argv[1] == "hunt":
        return hunt(int(argv[2]), argv[3], argv[4], float(argv[5]), float(argv[6]))
    if len(argv) == 5 and argv[1] == "onbattery":
        return onbattery(argv[2], argv[3], int(argv[4]))
    if len(argv) == 8 and argv[1] == "apibattery":
        return apibattery(argv[2], argv[3], int(argv[4]), argv[5], argv[6], int(argv[7]))
    if len(argv) == 4 and argv[1] == "yearlog":
        return yearlog(argv[2], int(argv[3]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
