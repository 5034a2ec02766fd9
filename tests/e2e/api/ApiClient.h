// A client of the daemon's command API on 127.0.0.1, every wait bounded.
#ifndef QUELLOR_TESTS_E2E_API_APICLIENT_H
#define QUELLOR_TESTS_E2E_API_APICLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "e2e/LoopbackSockets.h"

namespace e2e {

class ApiClient {
 public:
  // Connects; with receiveBuffer > 0 the socket's receive buffer is that
  // small (a client that hardly reads).
  // With from, the connection comes from that loopback address (say
  // 127.0.0.2) instead of 127.0.0.1, from a port the kernel picks.
  explicit ApiClient(unsigned short port, int receiveBuffer = 0, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    if (from != nullptr && !BindSource(fd_, from)) {
      const int error = errno;
      ::close(fd_);
      throw std::runtime_error(std::string("bind to ") + from + ": " + std::strerror(error));
    }
    if (receiveBuffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      ::close(fd_);
      throw std::runtime_error(std::string("connect: ") + std::strerror(error));
    }
  }
  ~ApiClient() { Close(); }
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int Fd() const { return fd_; }

  // Sends every byte (bounded by timeoutMs); false when the connection
  // failed or the server took nothing for that long.
  bool Send(const std::string& bytes, int timeoutMs = 5000) {
    std::size_t sent = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (sent < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0 || ::poll(&p, 1, left) <= 0) return false;
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The next line without CR LF; nothing when none came within timeoutMs
  // or the connection ended.
  std::optional<std::string> ReadLine(int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::size_t at = buffer_.find("\r\n");
      if (at != std::string::npos) {
        std::string line = buffer_.substr(0, at);
        buffer_.erase(0, at + 2);
        return line;
      }
      if (eof_ || !Fill(end)) return std::nullopt;
    }
  }

  // Sends the line with CR LF and reads the reply.
  std::string Ask(const std::string& line, int timeoutMs = 5000) {
    if (!Send(line + "\r\n")) return "<send failed>";
    std::optional<std::string> reply = ReadLine(timeoutMs);
    return reply ? *reply : std::string("<no reply>");
  }

  // True when the server ends the connection within timeoutMs (what it
  // sent before is kept for ReadLine).
  bool WaitClosed(int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!eof_) {
      if (!Fill(end)) break;
    }
    return eof_;
  }

 private:
  bool Fill(std::chrono::steady_clock::time_point end) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
            .count());
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) return false;
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
      eof_ = true;
      return true;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

}  // namespace e2e

#endif
