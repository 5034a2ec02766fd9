// The socket pump: one select over the server's descriptors and the host's
// extra ones, then a run of the library over what it found.
#include <fcntl.h>
#include <microhttpd.h>
#include <poll.h>
#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "Internal.h"

namespace webkit {
namespace {

// New connections taken per run of the pump and server, at most.
constexpr int kMaxAcceptsPerPass = 64;
// A run of the pump ends its work on ready connections once this much time
// has gone (the connections left over are served first by the next run):
// the host's own work, the UPS above all, never waits long behind the web.
constexpr auto kConnectionBudget = std::chrono::milliseconds(50);
// New connections are taken until this much time has gone (or the count
// below is reached).
constexpr auto kAcceptBudget = std::chrono::milliseconds(50);
// Connections handed to the library at once, between two looks at the time.
constexpr int kConnectionsPerRun = 16;

// One server's own descriptors, as it asked for them.
struct ServerSets {
  MHD_Daemon* daemon = nullptr;
  fd_set read, write, except;
  int highest = -1;
};

struct Pump {
  bool open = false;
  fd_set readSet, writeSet, exceptSet;
  std::vector<ServerSets> servers;
  bool haveSets = false;
  std::map<int, int> extras;       // fd -> wanted events
  std::map<int, int> extraReady;   // fd -> events found by the last select
  // The host's (or a held login's) next piece of work; the select ends then.
  bool wakeSet = false;
  std::chrono::steady_clock::time_point wakeAt;
  bool serverReady = false;        // the last select found more than extras
  // Per server, the descriptor served last: the next run starts after it.
  std::map<MHD_Daemon*, int> servedLast;
};

Pump& ThePump() {
  static Pump p;
  return p;
}

// Fills the sets; returns the highest descriptor and the library's own
// time-out in milliseconds (-1 when it has none).
int BuildSets(Pump& p, long long& libraryTimeout) {
  FD_ZERO(&p.readSet);
  FD_ZERO(&p.writeSet);
  FD_ZERO(&p.exceptSet);
  MHD_socket maxFd = -1;
  libraryTimeout = -1;
  p.servers.clear();
  const std::vector<MHD_Daemon*> daemons = ServerDaemons();
  for (auto it = p.servedLast.begin(); it != p.servedLast.end();) {
    if (std::find(daemons.begin(), daemons.end(), it->first) == daemons.end())
      it = p.servedLast.erase(it);
    else
      ++it;
  }
  for (MHD_Daemon* d : daemons) {
    ServerSets own;
    own.daemon = d;
    FD_ZERO(&own.read);
    FD_ZERO(&own.write);
    FD_ZERO(&own.except);
    MHD_socket ownMax = -1;
    if (MHD_get_fdset2(d, &own.read, &own.write, &own.except, &ownMax, FD_SETSIZE) != MHD_YES)
      Error("the server's descriptors do not fit the select set");
    own.highest = ownMax;
    for (int fd = 0; fd <= ownMax; ++fd) {
      if (FD_ISSET(fd, &own.read)) FD_SET(fd, &p.readSet);
      if (FD_ISSET(fd, &own.write)) FD_SET(fd, &p.writeSet);
      if (FD_ISSET(fd, &own.except)) FD_SET(fd, &p.exceptSet);
    }
    maxFd = std::max(maxFd, ownMax);
    p.servers.push_back(own);
    MHD_UNSIGNED_LONG_LONG t = 0;
    if (MHD_get_timeout(d, &t) == MHD_YES) {
      long long ms = static_cast<long long>(std::min<MHD_UNSIGNED_LONG_LONG>(t, 1LL << 40));
      if (libraryTimeout < 0 || ms < libraryTimeout) libraryTimeout = ms;
    }
  }
  int highest = maxFd;
  for (const auto& e : p.extras) {
    if (e.second & SOCKET_READABLE) FD_SET(e.first, &p.readSet);
    if (e.second & SOCKET_WRITABLE) FD_SET(e.first, &p.writeSet);
    highest = std::max(highest, e.first);
  }
  return highest;
}

void DropClosedExtras(Pump& p) {
  for (auto it = p.extras.begin(); it != p.extras.end();) {
    if (fcntl(it->first, F_GETFD) < 0) {
      Error("extra descriptor %d was closed without being removed", it->first);
      it = p.extras.erase(it);
    } else {
      ++it;
    }
  }
}

// One select; returns the number of ready descriptors, -1 on failure.
int SelectOnce(Pump& p, int ms, bool& libraryDue) {
  long long libraryTimeout = -1;
  int highest = BuildSets(p, libraryTimeout);
  long long wait = ms < 0 ? -1 : ms;
  if (p.wakeSet) {
    const auto now = std::chrono::steady_clock::now();
    long long left = 0;
    if (p.wakeAt > now)
      left = std::chrono::duration_cast<std::chrono::milliseconds>(p.wakeAt - now).count() + 1;
    else
      p.wakeSet = false;
    if (wait < 0 || left < wait) wait = left;
  }
  libraryDue = false;
  if (libraryTimeout >= 0 && (wait < 0 || libraryTimeout <= wait)) {
    wait = libraryTimeout;
    libraryDue = true;
  }
  timeval tv{};
  if (wait >= 0) {
    tv.tv_sec = static_cast<time_t>(wait / 1000);
    tv.tv_usec = static_cast<suseconds_t>((wait % 1000) * 1000);
  }
  int n = select(highest + 1, &p.readSet, &p.writeSet, &p.exceptSet, wait >= 0 ? &tv : nullptr);
  p.extraReady.clear();
  if (n < 0) {
    p.haveSets = false;
    p.serverReady = true;
    if (errno == EBADF)
      DropClosedExtras(p);
    else if (errno != EINTR)
      Error("select failed: %s", std::strerror(errno));
    return -1;
  }
  p.haveSets = true;
  int extraBits = 0;
  for (const auto& e : p.extras) {
    int ready = 0;
    if (FD_ISSET(e.first, &p.readSet)) {
      ready |= SOCKET_READABLE;
      ++extraBits;
    }
    if (FD_ISSET(e.first, &p.writeSet)) {
      ready |= SOCKET_WRITABLE;
      ++extraBits;
    }
    if (ready) p.extraReady[e.first] = ready;
  }
  p.serverReady = n > extraBits || (n == 0 && libraryDue);
  return n;
}

struct Ready {
  int fd;
  bool read, write, except;
};

// What the last select found ready among a server's own descriptors, its
// listener aside, starting after the one served last and going round.
std::vector<Ready> ReadyDescriptors(const Pump& p, const ServerSets& own, int listenFd) {
  std::vector<Ready> ready;
  if (!p.haveSets) return ready;
  for (int fd = 0; fd <= own.highest; ++fd) {
    if (fd == listenFd) continue;
    Ready r{fd, FD_ISSET(fd, &own.read) && FD_ISSET(fd, &p.readSet),
            FD_ISSET(fd, &own.write) && FD_ISSET(fd, &p.writeSet),
            FD_ISSET(fd, &own.except) && FD_ISSET(fd, &p.exceptSet)};
    if (r.read || r.write || r.except) ready.push_back(r);
  }
  auto last = p.servedLast.find(own.daemon);
  if (last != p.servedLast.end()) {
    auto after = std::find_if(ready.begin(), ready.end(),
                              [&](const Ready& r) { return r.fd > last->second; });
    std::rotate(ready.begin(), after, ready.end());
  }
  return ready;
}

// One run of the library over the given descriptors only. Connections that
// were given way are always in: their sockets are shut, so the run reads
// their end and closes them.
void RunOver(MHD_Daemon* d, const Ready* first, const Ready* last, int listenFd) {
  fd_set read, write, except;
  FD_ZERO(&read);
  FD_ZERO(&write);
  FD_ZERO(&except);
  for (const Ready* r = first; r != last; ++r) {
    if (r->read) FD_SET(r->fd, &read);
    if (r->write) FD_SET(r->fd, &write);
    if (r->except) FD_SET(r->fd, &except);
  }
  if (listenFd != MHD_INVALID_SOCKET) FD_SET(listenFd, &read);
  for (int fd : GivenWayDescriptors()) {
    if (fd < 0 || fd >= FD_SETSIZE) continue;
    FD_SET(fd, &read);
    FD_SET(fd, &write);
  }
  MHD_run_from_select(d, &read, &write, &except);
}

int ListenDescriptor(MHD_Daemon* d) {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_LISTEN_FD);
  if (!info || info->listen_fd == MHD_INVALID_SOCKET || info->listen_fd >= FD_SETSIZE)
    return MHD_INVALID_SOCKET;
  return info->listen_fd;
}

// The connections the select found ready, a few at a time, until the time
// is up; the rest keep their turn for the next run (their sockets stay
// ready, so the host's next select does not wait).
void ServeReadyConnections(Pump& p, const ServerSets& own,
                           std::chrono::steady_clock::time_point until) {
  const std::vector<Ready> ready = ReadyDescriptors(p, own, ListenDescriptor(own.daemon));
  if (ready.empty()) {
    // Time-outs and resumed connections move on every run.
    RunOver(own.daemon, nullptr, nullptr, MHD_INVALID_SOCKET);
    return;
  }
  std::size_t done = 0;
  while (done < ready.size()) {
    const std::size_t n = std::min<std::size_t>(kConnectionsPerRun, ready.size() - done);
    RunOver(own.daemon, &ready[done], &ready[done] + n, MHD_INVALID_SOCKET);
    done += n;
    p.servedLast[own.daemon] = ready[done - 1].fd;
    if (std::chrono::steady_clock::now() >= until) break;
  }
  if (done == ready.size()) p.servedLast.erase(own.daemon);
}

// The library takes one new connection per run. A client that queues
// hundreds of connections (most to be turned away by the per-address
// limit, or to give way to newer ones) would otherwise keep everyone
// behind it waiting, one per pass of the loop. These runs look at the
// listener and at the connections just taken: a new client's request,
// sent with its connection, is read before newer connections can make it
// give way, and each run costs little whatever the older connections do.
void AcceptWaitingConnections(MHD_Daemon* d, const fd_set& readSet,
                              std::chrono::steady_clock::time_point until) {
  const int listenFd = ListenDescriptor(d);
  if (listenFd == MHD_INVALID_SOCKET || !FD_ISSET(listenFd, &readSet)) return;
  std::vector<Ready> fresh;
  auto takeFresh = [&] {
    fresh.clear();
    for (int fd : TakeFreshDescriptors())
      if (fd < FD_SETSIZE) fresh.push_back(Ready{fd, true, false, false});
  };
  takeFresh();
  for (int i = 0; i < kMaxAcceptsPerPass && std::chrono::steady_clock::now() < until; ++i) {
    pollfd listener{listenFd, POLLIN, 0};
    if (poll(&listener, 1, 0) != 1 || !(listener.revents & POLLIN)) break;
    RunOver(d, fresh.data(), fresh.data() + fresh.size(), listenFd);
    takeFresh();
  }
  if (!fresh.empty()) RunOver(d, fresh.data(), fresh.data() + fresh.size(), MHD_INVALID_SOCKET);
}

}  // namespace
}  // namespace webkit

using namespace webkit;

int socketOpen() {
  ThePump().open = true;
  return 0;
}

void socketClose() {
  Pump& p = ThePump();
  p.open = false;
  p.haveSets = false;
  p.extras.clear();
  p.extraReady.clear();
}

int socketReady(int) {
  if (ServerWorkPending() || LoginReleaseDue()) return 1;
  for (MHD_Daemon* d : ServerDaemons()) {
    MHD_UNSIGNED_LONG_LONG t = 0;
    if (MHD_get_timeout(d, &t) == MHD_YES && t == 0) return 1;
  }
  return 0;
}

int socketSelect(int, int ms) {
  bool libraryDue = false;
  int n = SelectOnce(ThePump(), ms, libraryDue);
  if (n < 0) return 0;
  // The library must run after every select, ready or not, to keep its
  // time-outs and resumed connections moving.
  (void)libraryDue;
  if (n == 0 && !ServerDaemons().empty()) return 1;
  return n;
}

int socketProcess(int) {
  Pump& p = ThePump();
  if (!p.haveSets) {
    bool due = false;
    if (SelectOnce(p, 0, due) < 0) {
      FD_ZERO(&p.readSet);
      FD_ZERO(&p.writeSet);
      FD_ZERO(&p.exceptSet);
    }
  }
  const auto until = std::chrono::steady_clock::now() + kConnectionBudget;
  for (const ServerSets& own : p.servers) {
    ServeReadyConnections(p, own, until);
    AcceptWaitingConnections(own.daemon, p.readSet,
                             std::chrono::steady_clock::now() + kAcceptBudget);
  }
  p.haveSets = false;
  ServerAfterRun();
  ReleaseDueLogins(false);
  return 0;
}

void socketWakeAfter(int ms) {
  Pump& p = ThePump();
  const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  if (!p.wakeSet || at < p.wakeAt) p.wakeAt = at;
  p.wakeSet = true;
}

int socketAddExtra(int fd, int events) {
  if (fd < 0 || fd >= FD_SETSIZE) return -1;
  ThePump().extras[fd] = events & (SOCKET_READABLE | SOCKET_WRITABLE);
  return 0;
}

void socketRemoveExtra(int fd) {
  ThePump().extras.erase(fd);
  ThePump().extraReady.erase(fd);
}

namespace webkit {
void RunResumed(MHD_Daemon* d) { RunOver(d, nullptr, nullptr, MHD_INVALID_SOCKET); }
}  // namespace webkit

int socketServerWasReady() { return ThePump().serverReady ? 1 : 0; }

int socketExtraReady(int fd) {
  auto& ready = ThePump().extraReady;
  auto it = ready.find(fd);
  return it == ready.end() ? 0 : it->second;
}
