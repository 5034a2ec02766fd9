/*
 * Sends one HTTP/1.0 GET over a non-blocking loopback socket and splits the reply into status,
 * headers and body, with every step bounded by a single deadline fixed at the start. Connect opens
 * the socket and waits for the connection to finish. The request is then written in pieces and the
 * reply read until the server closes. WaitFor re-polls with whatever time RemainingMs still
 * leaves, so a slow connect shortens the time left for sending and reading. Any failure along the
 * way leaves the reply at Status 0.
 */
#include "support/HttpGet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace quellor {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and clamps a passed deadline to 0. Poll then returns at once,
// where a negative timeout would make it wait without end.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready > 0) return true;
    // A signal interrupting poll is retried with the time still left; a timeout or any other error
    // gives false.
    if (ready == 0 || errno != EINTR) return false;
  }
}

int Connect(unsigned short port, Clock::time_point deadline) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // A non-blocking connect normally fails with EINPROGRESS. The outcome is known only once the
  // socket turns writable and SO_ERROR reads 0.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int error = 0;
    socklen_t length = sizeof error;
    if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, deadline) ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

HttpReply HttpGet(unsigned short port, const std::string& path, int timeoutMs,
                  const std::string& extraHeaders) {
  HttpReply reply;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int fd = Connect(port, deadline);
  if (fd < 0) return reply;

  // Each line in extraHeaders must already end in CRLF; the final CRLF is the blank line that
  // closes the header block.
  std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
  std::size_t sent = 0;
  while (sent < request.size() && WaitFor(fd, POLLOUT, deadline)) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    // Only a real error stops sending; EAGAIN, EINTR or a zero-byte send just wait for writability
    // again until the deadline.
    if (n <= 0 && errno != EAGAIN && errno != EINTR) break;
    if (n > 0) sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buffer[4096];
  // The reply is read only when the whole request went out. A partial send leaves raw empty, which
  // gives Status 0.
  while (sent == request.size() && WaitFor(fd, POLLIN, deadline)) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      raw.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  ::close(fd);

  std::size_t end = raw.find("\r\n\r\n");
  // Anything without the blank line, or not starting with "HTTP/", is treated as no answer.
  if (end == std::string::npos || raw.compare(0, 5, "HTTP/") != 0) return reply;
  reply.Headers = raw.substr(0, end);
  reply.Body = raw.substr(end + 4);
  std::size_t space = raw.find(' ');
  // The status is the number after the first space, so "HTTP/1.0 404 Not Found" gives 404.
  if (space != std::string::npos) reply.Status = std::atoi(raw.c_str() + space + 1);
  return reply;
}

}  // namespace test
}  // namespace quellor
