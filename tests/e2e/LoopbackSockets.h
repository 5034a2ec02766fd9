// The socket steps of the tests that connect from many loopback addresses:
// a connection from one address, set up or still under way, the news that
// it was set up, and a close that leaves no time-wait behind on the test's
// side; whether the server has ended connections the test holds.
#ifndef QUELLOR_TESTS_E2E_LOOPBACKSOCKETS_H
#define QUELLOR_TESTS_E2E_LOOPBACKSOCKETS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// The IPv4 socket address of the dotted address and port.
inline sockaddr_in Ipv4Address(const std::string& address, unsigned short port) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  return at;
}

// Binds the socket to the loopback address `from`, leaving the port to the
// kernel: it picks one at connect time that no socket holds towards the
// same destination (IP_BIND_ADDRESS_NO_PORT), so thousands of connections
// from one address fit, and none can be refused because another program on
// the machine took a port the test had fixed. The ports come from the
// system's ephemeral range, where no test's daemon listens (support/
// FreePort). False when the address cannot be bound.
inline bool BindSource(int fd, const std::string& from) {
  int on = 1;
  // Where the option is unknown, bind picks the port instead: still free.
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
  const sockaddr_in local = Ipv4Address(from, 0);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

// A plain TCP connection from `from` to 127.0.0.1:port, set up within 5 s;
// -1 when refused.
inline int ConnectFrom(const std::string& from, unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in remote = Ipv4Address("127.0.0.1", port);
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (!BindSource(fd, from) ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A non-blocking connection from `from` to 127.0.0.1:port, under way; -1
// when it could not be started.
inline int ConnectWithoutWaiting(const std::string& from, unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in remote = Ipv4Address("127.0.0.1", port);
  if (!BindSource(fd, from) ||
      (::connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 &&
       errno != EINPROGRESS)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the connection under way, reported ready by poll with revents,
// was set up (false: refused or failed).
inline bool ConnectSucceeded(int fd, short revents) {
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error == 0 && (revents & (POLLERR | POLLHUP)) == 0;
}

// Closed at once, with a reset.
inline void CloseAtOnce(int fd) {
  linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd);
}

// Whether the server has ended the connection, looked at without waiting.
inline bool EndedByServer(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
}

// How many of the clients' connections (Fd()) the server has ended.
template <typename Client>
int CountEnded(const std::vector<std::unique_ptr<Client>>& clients) {
  int ended = 0;
  for (const auto& client : clients) {
    if (EndedByServer(client->Fd())) ++ended;
  }
  return ended;
}

}  // namespace e2e

#endif  // QUELLOR_TESTS_E2E_LOOPBACKSOCKETS_H
