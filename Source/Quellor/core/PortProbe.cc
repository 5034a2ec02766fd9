/*
 * Probes a port by binding and listening on a throw-away socket that is closed at once; the errno
 * of the step that fails, or 0, is the answer both checks give.
 */
#include "PortProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

int ListenError(unsigned short port, in_addr bound) {
  if (port == 0) return EINVAL;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // With SO_REUSEADDR, connections lingering in TIME_WAIT do not make a free port look taken.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = bound;
  address.sin_port = htons(port);
  int error = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    error = errno;
  }
  ::close(fd);
  return error;
}

bool CanListenOn(unsigned short port, in_addr address) { return ListenError(port, address) == 0; }

in_addr ListenAddress(const char* text) {
  in_addr address{};
  if (text == nullptr || *text == '\0' || ::inet_pton(AF_INET, text, &address) != 1) {
    address.s_addr = htonl(INADDR_ANY);
  }
  return address;
}
