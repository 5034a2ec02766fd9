/*
 * Runs every socket step of the mail client against a CNetDeadline. Connect resolves the address
 * through SetTo. ConnectToAddress then opens a non-blocking socket if none is held and, when
 * connect is still in progress, waits in WaitFor for writability before reading SO_ERROR. Send and
 * Receive likewise call WaitFor before each system call, so a single deadline passed through a
 * dialogue bounds all of its steps. A failed connect closes the socket, and Close sets the
 * descriptor to -1 so that a second call does nothing.
 */
#include "NetEndpoint.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "HBT.h"
#include "SmtpResult.h"

ANetEndpoint::~ANetEndpoint() { Close(); }

void ANetEndpoint::Close() {
  if (m_nSocket < 0) return;
  ::shutdown(m_nSocket, SHUT_RDWR);
  ::close(m_nSocket);
  m_nSocket = -1;
}

int ANetEndpoint::InitCheck() {
  Close();
  // SOCK_NONBLOCK lets connect, send and recv return at once, so that poll does the waiting within
  // the deadline.
  m_nSocket = ::socket(AF_INET, m_nType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_nSocket < 0) {
    hbt::CDebug::Trace(hbt::levelInfo, "SMTP: socket failed: %s\n", std::strerror(errno));
    return smtpSystemError;
  }
  return smtpDone;
}

int ANetEndpoint::Connect(const char* host, const char* service, const char* protocol,
                          bool isIP, const CNetDeadline& deadline) {
  if (!SetTo(host, service, protocol, isIP)) return smtpNoAddress;
  return ConnectToAddress(host, deadline);
}

int ANetEndpoint::Connect(const char* host, std::uint16_t port, bool isIP,
                          const CNetDeadline& deadline) {
  if (!SetTo(host, port, isIP)) return smtpNoAddress;
  return ConnectToAddress(host, deadline);
}

int ANetEndpoint::ConnectToAddress(const char* host, const CNetDeadline& deadline) {
  // A socket already opened by InitCheck is reused; otherwise one is opened here.
  if (m_nSocket < 0 && InitCheck() != smtpDone) return smtpSystemError;
  const sockaddr_in& address = Address();
  int result = smtpDone;
  if (::connect(m_nSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EINPROGRESS) {
      result = WaitFor(POLLOUT, deadline, "connect");
      if (result == smtpDone) {
        int error = 0;
        socklen_t size = sizeof error;
        // Writability only means the attempt has finished, and SO_ERROR tells whether it
        // succeeded, for example ECONNREFUSED. The error is copied into errno so the trace below
        // shows it.
        if (::getsockopt(m_nSocket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error != 0) {
          errno = error;
          result = smtpSystemError;
        }
      }
    } else {
      result = smtpSystemError;
    }
  }
  if (result != smtpDone) {
    if (result == smtpSystemError) {
      hbt::CDebug::Trace(hbt::levelInfo, "SMTP: connect: %s\n", std::strerror(errno));
    }
    hbt::CDebug::Trace(hbt::levelInfo, "SMTP: Connect: Failed(%d) for: %s\n", result,
                       host != nullptr ? host : "");
    // Closing on failure means the next Connect starts with a fresh socket.
    Close();
  }
  return result;
}

int ANetEndpoint::WaitFor(short events, const CNetDeadline& deadline, const char* what) {
  for (;;) {
    pollfd entry{m_nSocket, events, 0};
    // RemainingMs is 0 once the deadline has passed, so poll then returns at once and the wait
    // ends as timed out.
    int ready = ::poll(&entry, 1, deadline.RemainingMs());
    if (ready > 0) return smtpDone;  // errors and hang-ups show in the next call
    if (ready == 0) {
      hbt::CDebug::Trace(hbt::levelInfo, "SMTP: %s: no progress in time\n", what);
      return smtpTimedOut;
    }
    if (errno != EINTR) {
      hbt::CDebug::Trace(hbt::levelInfo, "SMTP: poll for %s: %s\n", what, std::strerror(errno));
      return smtpSystemError;
    }
    // A signal interrupted poll. The call is retried with the time that remains, unless the
    // deadline passed in the meantime.
    if (deadline.Passed()) return smtpTimedOut;
  }
}

int ANetEndpoint::Send(const char* buffer, std::size_t length, const CNetDeadline& deadline) {
  hbt::CDebug::Trace(hbt::levelInfo, "SMTP: Send:%.*s\n", static_cast<int>(length), buffer);
  if (m_nSocket < 0) return smtpSystemError;
  std::size_t sent = 0;
  while (sent < length) {
    int waited = WaitFor(POLLOUT, deadline, "send");
    if (waited != smtpDone) return waited;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error rather than a SIGPIPE
    // signal.
    ssize_t count = ::send(m_nSocket, buffer + sent, length - sent, MSG_NOSIGNAL);
    if (count > 0) {
      // A partial write advances the offset and the loop waits for room again. A count of 0 or a
      // transient error also loops back into WaitFor under the same deadline.
      sent += static_cast<std::size_t>(count);
    } else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      hbt::CDebug::Trace(hbt::levelInfo, "SMTP: send: %s\n", std::strerror(errno));
      return smtpSystemError;
    }
  }
  return smtpDone;
}

long ANetEndpoint::Receive(char* buffer, std::size_t length, const CNetDeadline& deadline) {
  if (m_nSocket < 0) return smtpSystemError;
  for (;;) {
    int waited = WaitFor(POLLIN, deadline, "reply");
    if (waited != smtpDone) return waited;
    ssize_t count = ::recv(m_nSocket, buffer, length, 0);
    // A count of 0 is passed back as the peer having closed. EAGAIN and EINTR go round to wait
    // again within the same deadline.
    if (count >= 0) return static_cast<long>(count);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      hbt::CDebug::Trace(hbt::levelInfo, "SMTP: recv: %s\n", std::strerror(errno));
      return smtpSystemError;
    }
  }
}
