// TCP sockets of the command API (POSIX).
#include "SocketHandler.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

using TraceFunction = void (*)(hbt::TraceLevel, const char*, ...);

// Lines about a connection whose client has not logged in are rate-limited
// (a stranger cannot fill the trace); a logged-in client's are not.
TraceFunction TraceAbout(const CSockSession* session) {
  return session != nullptr && session->m_bLoggedIn ? &hbt::CDebug::Trace
                                                    : &hbt::CDebug::TraceClient;
}


// One receive per readable client and pass keeps clients taking turns.
constexpr std::size_t kReadChunk = 4096;
// New connections taken per poll; the rest wait for the next pass.
constexpr int kMaxAcceptsPerPoll = 64;
// How long accepting rests after the process ran out of descriptors.
constexpr hbt::DWORD kAcceptPauseMs = 1000;
// Trace lines are cut after the last comma once they grow beyond this.
constexpr std::size_t kTracePieceLength = 64;

void CloseSocket(int fd) {
  // A close that EINTR interrupts has still released the descriptor.
  ::close(fd);
}

// Writes without the broken-pipe signal, whatever the process's signal state.
ssize_t SendBytes(int fd, const char* data, std::size_t length) {
  return ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool IsPassingAcceptError(int error) {
  switch (error) {
    case ECONNABORTED:
    case EINTR:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

std::string PeerAddress(const sockaddr_storage& peer) {
  char text[INET6_ADDRSTRLEN] = "";
  if (peer.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
  } else if (peer.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text,
                sizeof text);
  }
  return text;
}

bool IsOutOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

CSocketWatcher::~CSocketWatcher() = default;

void CSocketWatcher::WakeAfter(unsigned) {}

CSocketHandler::CSocketHandler() { m_BindAddress.s_addr = htonl(INADDR_ANY); }

CSocketHandler::~CSocketHandler() {
  for (CSockSession& session : m_Sessions) {
    if (session.m_nSocket >= 0) CloseRecord(session);
  }
  m_Sessions.clear();
  CloseListener();
}

void CSocketHandler::SetWatcher(CSocketWatcher* watcher) {
  m_pWatcher = watcher;
  WatchListener();
  for (CSockSession& session : m_Sessions) {
    if (session.m_nSocket >= 0) {
      session.m_bWatchingWrite = !session.m_bWatchingWrite;  // force the update
      UpdateWatch(session);
    }
  }
}

bool CSocketHandler::InitConnectSocket(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    hbt::CDebug::Trace(hbt::levelInfo, "InitConnectSocket: failed call to socket()\n");
    return false;
  }
  int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    hbt::CDebug::Trace(hbt::levelInfo, "InitConnectSocket: SO_REUSEADDR\n");
    CloseSocket(fd);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = m_BindAddress;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    hbt::CDebug::Trace(hbt::levelInfo, "InitConnectSocket: bind\n");
    CloseSocket(fd);
    return false;
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    hbt::CDebug::Trace(hbt::levelInfo, "InitConnectSocket: listen\n");
    CloseSocket(fd);
    return false;
  }
  CloseListener();
  m_nListenSocket = fd;
  m_bAcceptPaused = false;
  hbt::CDebug::Trace(hbt::levelInfo, "listening on socket port %d\n", GetListenPort());
  WatchListener();
  return true;
}

int CSocketHandler::GetListenPort() const {
  if (m_nListenSocket < 0) return 0;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(m_nListenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

void CSocketHandler::CloseListener() {
  if (m_nListenSocket < 0) return;
  if (m_pWatcher) m_pWatcher->Unwatch(m_nListenSocket);
  CloseSocket(m_nListenSocket);
  m_nListenSocket = -1;
}

void CSocketHandler::WatchListener() {
  if (m_pWatcher == nullptr || m_nListenSocket < 0) return;
  if (m_bAcceptPaused) {
    m_pWatcher->Unwatch(m_nListenSocket);
  } else {
    m_pWatcher->Watch(m_nListenSocket, false);
  }
}

CSockSession* CSocketHandler::FindSession(int socket) {
  if (socket < 0) return nullptr;
  for (CSockSession& session : m_Sessions) {
    if (session.m_nSocket == socket) return &session;
  }
  return nullptr;
}

std::size_t CSocketHandler::ClientsFrom(const std::string& address) const {
  std::size_t count = 0;
  for (const CSockSession& session : m_Sessions) {
    if (session.m_nSocket >= 0 && session.m_strAddress == address) ++count;
  }
  return count;
}

std::list<int> CSocketHandler::SocketsOlderThan(hbt::DWORD ageMs) const {
  const hbt::DWORD now = hbt::GetMillSecCount();
  std::list<int> sockets;
  for (const CSockSession& session : m_Sessions) {
    if (session.m_nSocket >= 0 && now - session.m_dwAcceptedAt >= ageMs) {
      sockets.push_back(session.m_nSocket);
    }
  }
  return sockets;
}

std::size_t CSocketHandler::ClientCount() const {
  std::size_t count = 0;
  for (const CSockSession& session : m_Sessions) {
    if (session.m_nSocket >= 0) ++count;
  }
  return count;
}

void CSocketHandler::DropOldSessions() {
  for (auto it = m_Sessions.begin(); it != m_Sessions.end();) {
    if (it->m_nSocket < 0) {
      TraceAbout(&*it)(hbt::levelInfo, "API:[%d]Removing session from socket handler.\n",
                         it->m_nSocket);
      it = m_Sessions.erase(it);
    } else {
      ++it;
    }
  }
}

void CSocketHandler::CloseRecord(CSockSession& session) {
  if (session.m_nSocket < 0) return;
  if (m_pWatcher) m_pWatcher->Unwatch(session.m_nSocket);
  CloseSocket(session.m_nSocket);
  session.m_nSocket = -1;
  session.m_strOutput.clear();
  session.m_nOutputSent = 0;
}

void CSocketHandler::UpdateWatch(CSockSession& session) {
  if (m_pWatcher == nullptr || session.m_nSocket < 0) return;
  const bool writable = session.PendingOutput() > 0;
  if (writable == session.m_bWatchingWrite) return;
  session.m_bWatchingWrite = writable;
  m_pWatcher->Watch(session.m_nSocket, writable);
}

bool CSocketHandler::PollSocket(std::list<CSockMessage>& received) {
  if (m_bAcceptPaused && hbt::GetMillSecCount() - m_dwAcceptPausedAt >= kAcceptPauseMs) {
    m_bAcceptPaused = false;
    WatchListener();
  }
  std::vector<pollfd> fds;
  fds.reserve(m_Sessions.size() + 1);
  const bool listening = m_nListenSocket >= 0 && !m_bAcceptPaused;
  if (listening) fds.push_back({m_nListenSocket, POLLIN, 0});
  for (const CSockSession& session : m_Sessions) {
    if (session.m_nSocket < 0) continue;
    short events = POLLIN;
    if (session.PendingOutput() > 0) events |= POLLOUT;
    fds.push_back({session.m_nSocket, events, 0});
  }
  if (fds.empty()) return true;
  const int ready = ::poll(fds.data(), fds.size(), 0);
  if (ready < 0) {
    if (errno == EINTR) return true;
    hbt::CDebug::Trace(hbt::levelInfo, "bad select call\n");
    return false;
  }
  if (ready == 0) return true;

  // Clients accepted now are read on the next pass, as their greeting is
  // under way.
  std::size_t first = 0;
  bool listenerFailed = false;
  if (listening) {
    first = 1;
    if (fds[0].revents & (POLLERR | POLLNVAL)) {
      listenerFailed = true;
    } else if (fds[0].revents & POLLIN) {
      AcceptClients();
    }
  }
  for (std::size_t i = first; i < fds.size(); ++i) {
    const short revents = fds[i].revents;
    if (revents == 0) continue;
    CSockSession* session = FindSession(fds[i].fd);
    if (session == nullptr) continue;
    if (revents & POLLOUT) Flush(*session);
    if (session->m_nSocket >= 0 && (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      GetSocketInput(*session, received);
    }
  }
  DropOldSessions();
  if (listenerFailed) {
    hbt::CDebug::Trace(hbt::levelInfo, "API:Error in NewSockSession: listener failed\n");
    return false;
  }
  return true;
}

void CSocketHandler::AcceptClients() {
  for (int i = 0; i < kMaxAcceptsPerPoll; ++i) {
    bool retry = false;
    if (!NewSockSession(m_nListenSocket, retry) && !retry) return;
  }
}

// Takes one connection. False when there was none to take (retry false) or
// one was lost on the way (retry true).
bool CSocketHandler::NewSockSession(int listenSocket, bool& retry) {
  retry = false;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  int fd = ::accept4(listenSocket, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) return false;
    hbt::CDebug::TraceClient(hbt::levelInfo, "API:Error in NewSockSession: accept: %s\n",
                       std::strerror(error));
    if (IsPassingAcceptError(error)) {
      retry = true;
    } else if (IsOutOfResources(error)) {
      m_bAcceptPaused = true;
      m_dwAcceptPausedAt = hbt::GetMillSecCount();
      WatchListener();
    }
    return false;
  }
  const std::string address = PeerAddress(peer);
  const bool full = ClientCount() >= m_nMaxClients;
  if (full || ClientsFrom(address) >= m_nMaxClientsPerAddress) {
    if (full) {
      hbt::CDebug::TraceClient(hbt::levelInfo, "API:[%d]Refused: %zu clients are connected\n", fd,
                         ClientCount());
    } else {
      hbt::CDebug::TraceClient(hbt::levelInfo, "API:[%d]Refused: %zu clients from %s are connected\n",
                         fd, ClientsFrom(address), address.c_str());
    }
    std::string line = std::string(kRefusalLine) + "\r\n";
    (void)SendBytes(fd, line.data(), line.size());
    CloseSocket(fd);
    retry = true;
    return false;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  hbt::CDebug::TraceClient(hbt::levelInfo, "API:[%d]New connection accepted\n", fd);
  m_Sessions.emplace_back(fd);
  m_Sessions.back().m_strAddress = address;
  m_Sessions.back().m_dwAcceptedAt = hbt::GetMillSecCount();
  if (m_pWatcher) m_pWatcher->Watch(fd, false);
  SendOneMsg(CSockMessage(fd, kGreeting), false);
  return true;
}

void CSocketHandler::GetSocketInput(CSockSession& session, std::list<CSockMessage>& received) {
  char buffer[kReadChunk];
  const ssize_t count = ::recv(session.m_nSocket, buffer, sizeof buffer, 0);
  if (count == 0) {
    TraceAbout(&session)(hbt::levelInfo,
                       "API:[%d]EOF encountered on read. Removing socket session.\n",
                       session.m_nSocket);
    CloseRecord(session);
    return;
  }
  if (count < 0) {
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return;
    TraceAbout(&session)(hbt::levelInfo, "API:[%d]Read failed: %s. Removing socket session.\n",
                       session.m_nSocket, std::strerror(error));
    CloseRecord(session);
    return;
  }
  // A NUL ends the text of this read; what follows it is dropped.
  const std::size_t length = ::strnlen(buffer, static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < length; ++i) {
    const char c = buffer[i];
    if (c == '\r') {
      if (!session.m_bDiscarding && !session.m_strInput.empty()) {
        received.emplace_back(session.m_nSocket, std::move(session.m_strInput));
      }
      session.m_strInput.clear();
      session.m_bDiscarding = false;
    } else if (c == '\n' || session.m_bDiscarding) {
      continue;
    } else {
      session.m_strInput += c;
      if (session.m_strInput.size() > kMaxLineLength) {
        TraceAbout(&session)(hbt::levelInfo,
                           "API:[%d]Recv: a line longer than %zu bytes, discarded\n",
                           session.m_nSocket, kMaxLineLength);
        received.emplace_back(session.m_nSocket, std::string(), true);
        session.m_strInput.clear();
        session.m_strInput.shrink_to_fit();
        session.m_bDiscarding = true;
      }
    }
  }
}

bool CSocketHandler::QueueLine(CSockSession& session, const std::string& text) {
  // The limit looks at what the client left unread before this line, so a
  // single large reply still reaches a client that reads.
  if (session.PendingOutput() > kMaxOutputQueue) {
    TraceAbout(&session)(hbt::levelInfo,
                       "API:[%d]The client reads no replies (%zu bytes waiting). Removing it.\n",
                       session.m_nSocket, session.PendingOutput());
    CloseRecord(session);
    return false;
  }
  if (session.m_nOutputSent > 0 && session.m_nOutputSent >= session.m_strOutput.size() / 2) {
    session.m_strOutput.erase(0, session.m_nOutputSent);
    session.m_nOutputSent = 0;
  }
  session.m_strOutput += text;
  session.m_strOutput += "\r\n";
  return true;
}

bool CSocketHandler::Flush(CSockSession& session) {
  while (session.m_nSocket >= 0 && session.PendingOutput() > 0) {
    const ssize_t sent = SendBytes(session.m_nSocket, session.m_strOutput.data() + session.m_nOutputSent,
                                   session.PendingOutput());
    if (sent < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if (error == EAGAIN || error == EWOULDBLOCK) break;
      TraceAbout(&session)(hbt::levelInfo, "API:[%d]failed socket send.\n", session.m_nSocket);
      CloseRecord(session);
      return false;
    }
    session.m_nOutputSent += static_cast<std::size_t>(sent);
  }
  if (session.m_nSocket >= 0 && session.PendingOutput() == 0) {
    session.m_strOutput.clear();
    session.m_nOutputSent = 0;
  }
  UpdateWatch(session);
  return session.m_nSocket >= 0;
}

bool CSocketHandler::SendOneMsg(const CSockMessage& message, bool check) {
  CSockSession* session = FindSession(message.m_nSocket);
  if (session == nullptr) {
    if (check) return false;
    // Without a record there is no queue: offer the line once.
    DumpText(message, false);
    std::string line = message.m_strText + "\r\n";
    return SendBytes(message.m_nSocket, line.data(), line.size()) ==
           static_cast<ssize_t>(line.size());
  }
  DumpText(message, false);
  if (!QueueLine(*session, message.m_strText)) {
    DropOldSessions();
    return false;
  }
  const bool alive = Flush(*session);
  if (!alive) DropOldSessions();
  return alive;
}

bool CSocketHandler::Send(const std::list<CSockMessage>& replies) {
  bool allSent = true;
  std::vector<int> touched;
  for (const CSockMessage& reply : replies) {
    CSockSession* session = FindSession(reply.m_nSocket);
    if (session == nullptr) continue;
    DumpText(reply, false);
    if (!QueueLine(*session, reply.m_strText)) {
      allSent = false;
      continue;
    }
    touched.push_back(reply.m_nSocket);
  }
  for (int socket : touched) {
    CSockSession* session = FindSession(socket);
    if (session != nullptr && session->PendingOutput() > 0 && !Flush(*session)) allSent = false;
  }
  DropOldSessions();
  return allSent;
}

bool CSocketHandler::Broadcast(const std::list<std::string>& texts) {
  std::vector<int> sockets;
  for (const CSockSession& session : m_Sessions) {
    if (session.m_nSocket >= 0) sockets.push_back(session.m_nSocket);
  }
  for (const std::string& text : texts) {
    for (int socket : sockets) SendOneMsg(CSockMessage(socket, text), true);
  }
  return true;
}

void CSocketHandler::CloseSession(int socket) {
  CSockSession* session = FindSession(socket);
  if (session == nullptr) return;
  Flush(*session);
  CloseRecord(*session);
  DropOldSessions();
}

void CSocketHandler::DumpText(const CSockMessage& message, bool received) const {
  if (hbt::CDebug::GetTraceLevel() < hbt::levelInfo) return;
  char header[48];
  std::snprintf(header, sizeof header, received ? "API:[%d]Recv:" : "API:[%d]Send:",
                message.m_nSocket);
  char continued[48];
  std::snprintf(continued, sizeof continued, "API:[%d]     ", message.m_nSocket);
  // A long line is traced in pieces cut after a comma, each a line of its
  // own: the first behind the header, the others indented beneath it.
  const TraceFunction trace =
      TraceAbout(const_cast<CSocketHandler*>(this)->FindSession(message.m_nSocket));
  const char* lead = header;
  std::string buffer;
  for (const char c : message.m_strText) {
    buffer += c;
    if (buffer.size() <= kTracePieceLength) continue;
    const std::size_t comma = buffer.rfind(',');
    const std::size_t cut = comma == std::string::npos ? buffer.size() : comma + 1;
    trace(hbt::levelInfo, "%s%s\n", lead, buffer.substr(0, cut).c_str());
    lead = continued;
    buffer.erase(0, cut);
  }
  if (!buffer.empty()) trace(hbt::levelInfo, "%s%s\n", lead, buffer.c_str());
}
