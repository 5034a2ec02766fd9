// TCP sockets of the command API (POSIX).
#include "SocketHandler.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

using TraceFunction = void (*)(hbt::TraceLevel, const char*, ...);

// Lines about a connection whose client has not logged in are rate-limited
// (a stranger cannot fill the trace); a logged-in client's are not.
TraceFunction TraceAbout(const CSockSession* session) {
  return session != nullptr && session->m_bLoggedIn ? &hbt::CDebug::Trace
                                                    : &hbt::CDebug::TraceClient;
}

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
      session.m_bWatchingRead = !WantsInput(session);  // force the update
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
    m_pWatcher->Watch(m_nListenSocket, true, false);
  }
}

CSockSession* CSocketHandler::FindSession(int socket) {
  const auto found = m_SessionBySocket.find(socket);
  return found != m_SessionBySocket.end() ? found->second : nullptr;
}

CSockSession* CSocketHandler::FindConnection(int socket, std::uint64_t connection) {
  CSockSession* session = FindSession(socket);
  if (session == nullptr || (connection != 0 && session->m_nConnection != connection)) return nullptr;
  return session;
}

std::size_t CSocketHandler::ClientsFrom(const std::string& address) const {
  std::size_t count = 0;
  for (const CSockSession& session : m_Sessions) {
    if (session.m_nSocket >= 0 && session.m_strAddress == address) ++count;
  }
  return count;
}

std::list<int> CSocketHandler::StrangersOlderThan(hbt::DWORD ageMs) const {
  const hbt::DWORD now = hbt::GetMillSecCount();
  std::list<int> sockets;
  for (const CSockSession& session : m_Sessions) {
    if (session.m_nSocket >= 0 && !session.m_bLoggedIn && now - session.m_dwStrangerSince >= ageMs) {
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
  m_SessionBySocket.erase(session.m_nSocket);
  CloseSocket(session.m_nSocket);
  session.m_nSocket = -1;
  m_nUnreadTotal -= session.PendingOutput();
  session.m_strOutput.clear();
  session.m_nOutputSent = 0;
  session.m_strUnread.clear();
}

bool CSocketHandler::HasRoomForReplies(const CSockSession& session) const {
  const std::size_t unread = session.PendingOutput();
  return unread < kMaxUnreadReplies && (unread == 0 || m_nUnreadTotal < kMaxUnreadTotal);
}

bool CSocketHandler::WantsInput(const CSockSession& session) const {
  return session.m_nSocket >= 0 && session.m_strUnread.empty() && session.m_nLinesPerPass > 0 &&
         HasRoomForReplies(session);
}

void CSocketHandler::UpdateWatch(CSockSession& session) {
  if (m_pWatcher == nullptr || session.m_nSocket < 0) return;
  const bool readable = WantsInput(session);
  const bool writable = session.PendingOutput() > 0;
  if (readable == session.m_bWatchingRead && writable == session.m_bWatchingWrite) return;
  session.m_bWatchingRead = readable;
  session.m_bWatchingWrite = writable;
  m_pWatcher->Watch(session.m_nSocket, readable, writable);
}

void CSocketHandler::UpdateWatches() {
  for (CSockSession& session : m_Sessions) UpdateWatch(session);
}

void CSocketHandler::SetLinesPerPass(int socket, std::size_t lines) {
  CSockSession* session = FindSession(socket);
  if (session == nullptr || session->m_nLinesPerPass == lines) return;
  session->m_nLinesPerPass = lines;
  UpdateWatch(*session);
}

void CSocketHandler::SetLoggedIn(int socket, bool loggedIn) {
  CSockSession* session = FindSession(socket);
  if (session == nullptr || session->m_bLoggedIn == loggedIn) return;
  session->m_bLoggedIn = loggedIn;
  if (!loggedIn) session->m_dwStrangerSince = hbt::GetMillSecCount();
}

bool CSocketHandler::HungUp(int socket, std::uint64_t connection) {
  const CSockSession* session = FindConnection(socket, connection);
  return session != nullptr && session->m_bHungUp;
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
    // A hang-up is reported whether the client is read or not.
    short events = POLLRDHUP;
    if (WantsInput(session)) events |= POLLIN;
    if (session.PendingOutput() > 0) events |= POLLOUT;
    fds.push_back({session.m_nSocket, events, 0});
  }
  int ready = 0;
  if (!fds.empty()) {
    ready = ::poll(fds.data(), fds.size(), 0);
    if (ready < 0) {
      if (errno != EINTR) {
        hbt::CDebug::Trace(hbt::levelInfo, "bad select call\n");
        return false;
      }
      ready = 0;
    }
  }

  const std::size_t first = listening ? 1 : 0;
  for (std::size_t i = first; ready > 0 && i < fds.size(); ++i) {
    const short revents = fds[i].revents;
    if (revents == 0) continue;
    CSockSession* session = FindSession(fds[i].fd);
    if (session == nullptr) continue;
    if (revents & POLLOUT) Flush(*session);
    if (session->m_nSocket < 0) continue;
    if (revents & (POLLRDHUP | POLLHUP | POLLERR)) session->m_bHungUp = true;
    if ((fds[i].events & POLLIN) && (revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) {
      ReadInput(*session);
    } else if (revents & (POLLERR | POLLNVAL)) {
      TraceAbout(session)(hbt::levelInfo, "API:[%d]Connection failed. Removing socket session.\n",
                          session->m_nSocket);
      CloseRecord(*session);
    } else if ((revents & POLLHUP) || ((revents & POLLRDHUP) && !HasRoomForReplies(*session))) {
      // A client paused for its unread replies that hangs up would
      // otherwise keep its place until they drain, which they never do.
      TraceAbout(session)(hbt::levelInfo,
                          "API:[%d]The client hung up while paused. Removing socket session.\n",
                          session->m_nSocket);
      CloseRecord(*session);
    }
  }
  DropOldSessions();
  // New clients are taken once the clients that left in this poll are gone,
  // so that their places are free, and before any line is cut, so that a
  // client replaced to make room has no line handed up; they are read on
  // the next pass, as their greeting is under way.
  const bool listenerFailed = listening && (fds[0].revents & (POLLERR | POLLNVAL)) != 0;
  if (listening && !listenerFailed && (fds[0].revents & POLLIN)) {
    AcceptClients();
    DropOldSessions();
  }
  // Lines already read but left by earlier passes are handed up even when
  // no socket is ready now.
  CutPassLines(received);
  UpdateWatches();
  if (listenerFailed) {
    hbt::CDebug::Trace(hbt::levelInfo, "API:Error in NewSockSession: listener failed\n");
    return false;
  }
  return true;
}

void CSocketHandler::CutPassLines(std::list<CSockMessage>& received) {
  const std::size_t count = m_Sessions.size();
  if (count == 0) return;
  const std::size_t start = m_nNextTurn % count;
  // Each pass another client goes first.
  m_nNextTurn = start + 1;
  for (CSockSession& session : m_Sessions) session.m_nLinesThisPass = 0;
  std::unordered_map<std::string, std::size_t> perAddress;
  std::size_t total = 0;
  bool more = false;
  bool cutOff = false;
  // Clients that have logged in go first, one line each and half of the
  // pass at most, so that strangers sending lines cannot keep them waiting;
  // then those that have not, so that a logged-in flood cannot keep new
  // clients out; then the logged-in ones again, up to their budgets, with
  // what is left. One line each first keeps the wait of a client with one
  // request short however many others flood.
  const struct {
    bool authenticated;
    std::size_t linesEach;
    std::size_t upTo;
  } rounds[] = {{true, 1, kMaxLinesPerPass / 2},
                {false, kMaxLinesPerPass, kMaxLinesPerPass},
                {true, kMaxLinesPerPass, kMaxLinesPerPass}};
  for (const auto& round : rounds) {
    auto it = std::next(m_Sessions.begin(), static_cast<std::ptrdiff_t>(start));
    for (std::size_t visited = 0; visited < count; ++visited, ++it) {
      if (it == m_Sessions.end()) it = m_Sessions.begin();
      CSockSession& session = *it;
      // A client that leaves its replies unread gets no more until it
      // reads; its socket becoming writable wakes the loop then.
      if (session.m_bLoggedIn != round.authenticated || session.m_nSocket < 0 ||
          session.m_strUnread.empty() || session.m_nLinesThisPass >= session.m_nLinesPerPass ||
          !HasRoomForReplies(session)) {
        continue;
      }
      if (total >= round.upTo) {
        // The next pass starts with the first client this one could not
        // serve, or clients far from the start would wait for it to come
        // round one place a pass.
        if (!cutOff) m_nNextTurn = start + visited;
        cutOff = true;
        more = true;
        break;
      }
      std::size_t& fromAddress = perAddress[session.m_strAddress];
      const std::size_t budget =
          std::min({session.m_nLinesPerPass - session.m_nLinesThisPass, round.linesEach,
                    kMaxLinesPerAddress - fromAddress, round.upTo - total});
      const std::size_t cut = CutLines(session, budget, received);
      session.m_nLinesThisPass += cut;
      fromAddress += cut;
      total += cut;
      if (!session.m_strUnread.empty()) more = true;
    }
  }
  if (more) WakeAfter(0);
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
  if (!MakeRoomFor(fd, address)) {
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
  CSockSession& session = m_Sessions.back();
  m_SessionBySocket[fd] = &session;
  session.m_nConnection = ++m_nConnections;
  session.m_strAddress = address;
  session.m_dwStrangerSince = hbt::GetMillSecCount();
  session.m_nLinesPerPass = kFirstLinesPerPass;
  session.m_bWatchingRead = true;
  if (m_pWatcher) m_pWatcher->Watch(fd, true, false);
  SendOneMsg(CSockMessage(fd, kGreeting), false);
  return true;
}

bool CSocketHandler::MakeRoomFor(int fd, const std::string& address) {
  const std::size_t fromAddress = ClientsFrom(address);
  if (fromAddress >= m_nMaxClientsPerAddress) {
    hbt::CDebug::TraceClient(hbt::levelInfo, "API:[%d]Refused: %zu clients from %s are connected\n", fd,
                       fromAddress, address.c_str());
    return false;
  }
  if (ClientCount() < m_nMaxClients) return true;
  CSockSession* replaced = StrangerToReplace(fromAddress);
  if (replaced == nullptr) {
    hbt::CDebug::TraceClient(hbt::levelInfo, "API:[%d]Refused: %zu clients are connected\n", fd,
                             ClientCount());
    return false;
  }
  hbt::CDebug::TraceClient(hbt::levelInfo,
                           "API:[%d]Every place is taken: closing a client that has not logged "
                           "in, from %s, which holds the most\n",
                           replaced->m_nSocket, replaced->m_strAddress.c_str());
  CloseRecord(*replaced);
  return true;
}

CSockSession* CSocketHandler::StrangerToReplace(std::size_t fromAddress) {
  std::unordered_map<std::string, std::size_t> perAddress;
  for (const CSockSession& session : m_Sessions) {
    if (session.m_nSocket >= 0) ++perAddress[session.m_strAddress];
  }
  // The list is in the order of acceptance: the first stranger met of an
  // address is its oldest, and of addresses holding as many, the one whose
  // stranger is oldest wins.
  CSockSession* chosen = nullptr;
  std::size_t most = fromAddress;
  for (CSockSession& session : m_Sessions) {
    if (session.m_nSocket < 0 || session.m_bLoggedIn) continue;
    const std::size_t held = perAddress[session.m_strAddress];
    if (held > most) {
      most = held;
      chosen = &session;
    }
  }
  return chosen;
}

void CSocketHandler::ReadInput(CSockSession& session) {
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
  session.m_strUnread.append(buffer, ::strnlen(buffer, static_cast<std::size_t>(count)));
}

std::size_t CSocketHandler::CutLines(CSockSession& session, std::size_t lines,
                                     std::list<CSockMessage>& received) {
  std::size_t cut = 0;
  std::size_t used = 0;
  const std::string& unread = session.m_strUnread;
  for (; used < unread.size() && cut < lines; ++used) {
    const char c = unread[used];
    if (c == '\r') {
      if (!session.m_bDiscarding && !session.m_strInput.empty()) {
        received.emplace_back(session.m_nSocket, session.m_nConnection, std::move(session.m_strInput));
        ++cut;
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
        received.emplace_back(session.m_nSocket, session.m_nConnection, std::string(), true);
        ++cut;
        session.m_strInput.clear();
        session.m_strInput.shrink_to_fit();
        session.m_bDiscarding = true;
      }
    }
  }
  session.m_strUnread.erase(0, used);
  return cut;
}

bool CSocketHandler::QueueLine(CSockSession& session, const std::string& text) {
  // The limits look at what the client left unread before this line, so a
  // single large reply still reaches a client that reads.
  const std::size_t unread = session.PendingOutput();
  if (unread > kMaxOutputQueue || (unread > kMaxUnreadReplies && m_nUnreadTotal >= kMaxUnreadTotal)) {
    TraceAbout(&session)(hbt::levelInfo,
                       "API:[%d]The client reads no replies (%zu bytes waiting). Removing it.\n",
                       session.m_nSocket, unread);
    CloseRecord(session);
    return false;
  }
  if (session.m_nOutputSent > 0 && session.m_nOutputSent >= session.m_strOutput.size() / 2) {
    session.m_strOutput.erase(0, session.m_nOutputSent);
    session.m_nOutputSent = 0;
  }
  session.m_strOutput += text;
  session.m_strOutput += "\r\n";
  m_nUnreadTotal += text.size() + 2;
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
    m_nUnreadTotal -= static_cast<std::size_t>(sent);
  }
  if (session.m_nSocket >= 0 && session.PendingOutput() == 0) {
    session.m_strOutput.clear();
    session.m_nOutputSent = 0;
  }
  UpdateWatch(session);
  return session.m_nSocket >= 0;
}

bool CSocketHandler::SendOneMsg(const CSockMessage& message, bool check) {
  CSockSession* session = FindConnection(message.m_nSocket, message.m_nConnection);
  if (session == nullptr) {
    // A line for a connection that has ended never goes to the socket's
    // next owner.
    if (check || message.m_nConnection != 0) return false;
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
    CSockSession* session = FindConnection(reply.m_nSocket, reply.m_nConnection);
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
  // The total may have crossed its limit either way: every client's watch
  // follows.
  UpdateWatches();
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
