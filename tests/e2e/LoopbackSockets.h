// The socket steps the flooding clients share: a connection from one
// loopback address that does not wait for the server, the news that it was
// set up, and a close that leaves no time-wait behind on the test's side.
#ifndef QUELLOR_TESTS_E2E_ABUSE_LOOPBACKSOCKETS_H
#define QUELLOR_TESTS_E2E_ABUSE_LOOPBACKSOCKETS_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace e2e {

// A non-blocking connection from `from` to 127.0.0.1:port, under way; -1
// when it could not be started.
inline int ConnectWithoutWaiting(const std::string& from, unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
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

}  // namespace e2e

#endif  // QUELLOR_TESTS_E2E_ABUSE_LOOPBACKSOCKETS_H
