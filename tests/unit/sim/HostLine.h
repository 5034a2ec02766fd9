// The host's end of a simulated serial line, as a driver would use it: opens
// the pty slave raw at a chosen speed and exchanges bytes with time limits.
#ifndef QUELLOR_TESTS_UNIT_SIM_HOSTLINE_H
#define QUELLOR_TESTS_UNIT_SIM_HOSTLINE_H

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace quellor::sim::test {

class HostLine {
 public:
  HostLine(const std::string& path, speed_t speed, tcflag_t charSize = CS8, bool parity = false) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + path);
    SetLine(speed, charSize, parity);
  }
  ~HostLine() {
    if (fd_ >= 0) close(fd_);
  }
  HostLine(const HostLine&) = delete;
  HostLine& operator=(const HostLine&) = delete;

  int Fd() const { return fd_; }

  void SetLine(speed_t speed, tcflag_t charSize = CS8, bool parity = false) {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) throw std::runtime_error("tcgetattr");
    cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= charSize | CREAD | CLOCAL | (parity ? PARENB : 0);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd_, TCSANOW, &t) != 0) throw std::runtime_error("tcsetattr");
  }

  void Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0) throw std::runtime_error("write to the pty failed");
      done += static_cast<size_t>(n);
    }
  }

  // Reads until `complete` holds for what arrived or `timeout` passes; returns
  // everything read.
  std::string ReadUntil(const std::function<bool(const std::string&)>& complete,
                        std::chrono::milliseconds timeout) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!complete(got)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[512];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // Everything that arrives until the line has been quiet for `quiet`.
  std::string ReadQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
      char buf[512];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // A request and its reply, complete when a carriage return ends it. The
  // default limit bounds a hang: a loaded machine may hold the simulator up
  // for seconds.
  std::string Ask(const std::string& request,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
    Send(request);
    return ReadUntil([](const std::string& s) { return !s.empty() && s.back() == '\r'; }, timeout);
  }

 private:
  int fd_ = -1;
};

}  // namespace quellor::sim::test

#endif  // QUELLOR_TESTS_UNIT_SIM_HOSTLINE_H
