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

#include "Internal.h"

namespace webkit {
namespace {

// New connections taken per pass and server, beyond the library's one.
constexpr int kMaxAcceptsPerPass = 64;

struct Pump {
  bool open = false;
  fd_set readSet, writeSet, exceptSet;
  bool haveSets = false;
  std::map<int, int> extras;       // fd -> wanted events
  std::map<int, int> extraReady;   // fd -> events found by the last select
  // The host's (or a held login's) next piece of work; the select ends then.
  bool wakeSet = false;
  std::chrono::steady_clock::time_point wakeAt;
  bool serverReady = false;        // the last select found more than extras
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
  for (MHD_Daemon* d : ServerDaemons()) {
    if (MHD_get_fdset2(d, &p.readSet, &p.writeSet, &p.exceptSet, &maxFd, FD_SETSIZE) != MHD_YES)
      Error("the server's descriptors do not fit the select set");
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

// The library takes one new connection per run. A client that queues
// hundreds of connections (most to be turned away by the per-address
// limit) would otherwise keep everyone behind it waiting, one per pass of
// the loop. A listener the select did not find ready has none waiting (one
// that arrived since is taken after the next select): no need to ask.
void AcceptWaitingConnections(MHD_Daemon* d, const fd_set& readSet) {
  const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_LISTEN_FD);
  if (!info || info->listen_fd == MHD_INVALID_SOCKET) return;
  if (info->listen_fd >= FD_SETSIZE || !FD_ISSET(info->listen_fd, &readSet)) return;
  for (int i = 0; i < kMaxAcceptsPerPass; ++i) {
    pollfd listener{info->listen_fd, POLLIN, 0};
    if (poll(&listener, 1, 0) != 1 || !(listener.revents & POLLIN)) return;
    if (MHD_run(d) != MHD_YES) return;
  }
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
  for (MHD_Daemon* d : ServerDaemons()) {
    MHD_run_from_select(d, &p.readSet, &p.writeSet, &p.exceptSet);
    AcceptWaitingConnections(d, p.readSet);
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

int socketServerWasReady() { return ThePump().serverReady ? 1 : 0; }

int socketExtraReady(int fd) {
  auto& ready = ThePump().extraReady;
  auto it = ready.find(fd);
  return it == ready.end() ? 0 : it->second;
}
