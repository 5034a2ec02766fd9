// The HTTP side: libmicrohttpd daemons in external-select mode, the request
// callbacks, the handler chain and listener moves.
//
// Every callback libmicrohttpd makes into this file catches all exceptions:
// none may unwind through the library's C frames.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Internal.h"
#include "Slots.h"

namespace webkit {
namespace {

// Connections beyond the total that the library may hold for a moment:
// those closed to make room, until its next run closes them.
constexpr unsigned kRoomToGiveWay = 8;

struct ListenOp {
  bool open;
  int port;
};

struct Server {
  bool opened = false;
  MHD_Daemon* active = nullptr;         // the listening daemon
  std::vector<MHD_Daemon*> draining;    // stopped listening, finishing requests
  bool inRequest = false;
  std::vector<ListenOp> deferred;       // listener moves asked for by a request
};

Server& Srv() {
  static Server s;
  return s;
}

// The connections of the open server (of every daemon, draining ones
// too), and those that gave way and wait for the library to close them.
struct SlotState {
  std::unique_ptr<ConnectionSlots> table;
  std::set<MHD_Connection*> givenWay;
  std::vector<MHD_Connection*> fresh;   // taken since the pump last asked
};

SlotState& Slots() {
  static SlotState s;
  return s;
}

int SocketOf(MHD_Connection* conn) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD);
  return info ? info->connect_fd : -1;
}

// Shutting the socket down makes the library see the connection end on its
// next run and close it the usual way (a request held for a login is
// resumed first, to be refused).
void Cut(MHD_Connection* conn) {
  Slots().givenWay.insert(conn);
  LoginHoldGiveWay(conn);
  const int fd = SocketOf(conn);
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

std::string ClientAddress(MHD_Connection* conn) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "";
  char buf[INET6_ADDRSTRLEN] = "";
  const sockaddr* sa = info->client_addr;
  if (sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  else if (sa->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  return buf;
}

void NotifyConnection(void*, MHD_Connection* conn, void**,
                      enum MHD_ConnectionNotificationCode code) {
  SlotState& slots = Slots();
  try {
    if (code != MHD_CONNECTION_NOTIFY_STARTED) {
      slots.givenWay.erase(conn);
      slots.fresh.erase(std::remove(slots.fresh.begin(), slots.fresh.end(), conn), slots.fresh.end());
      if (slots.table) slots.table->Closed(conn);
      return;
    }
    if (!slots.table) return;
    const ConnectionSlots::Key victim =
        slots.table->Opened(conn, ClientAddress(conn), std::chrono::steady_clock::now());
    if (victim) Cut(static_cast<MHD_Connection*>(victim));
    if (victim != conn) slots.fresh.push_back(conn);
  } catch (...) {
    // Out of memory: the connection is then bound only by the idle time-out.
  }
}

ConnectionSlots* Table() { return Slots().table.get(); }

// The connections whose request has not arrived in time.
void CutLateRequests() {
  if (!Table()) return;
  const websLimits& limits = GetKit().limits;
  for (const ConnectionSlots::Overdue& late : Table()->TakeOverdue(std::chrono::steady_clock::now())) {
    if (late.late == ConnectionSlots::Late::kHeaders)
      TraceClient(4, "a client took more than %u s to send its request headers; connection closed\n",
            limits.headerTimeoutSec);
    else
      TraceClient(4, "a client took more than %u s to send its request body; connection closed\n",
            limits.bodyTimeoutSec);
    Cut(static_cast<MHD_Connection*>(late.key));
  }
}

size_t KeepEscaped(void*, MHD_Connection*, char* s) {
  // Decoding is ours, done once on the whole path (see CanonicalPath).
  return std::strlen(s);
}

void LibraryLog(void*, const char* fmt, va_list ap) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  std::size_t n = std::strlen(buf);
  while (n && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
  try {
    // What the library says is about a connection (refused at a limit, a
    // malformed request): detail for the trace, not news for the journal.
    TraceClient(4, "libmicrohttpd: %s\n", buf);
  } catch (...) {
    // The trace sink itself failed (out of memory): there is nowhere left
    // to report it, and it must not unwind into the library.
  }
}

enum MHD_Result CollectPair(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
  auto* pairs = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  pairs->emplace_back(key ? key : "", value ? value : "");
  return MHD_YES;
}

enum MHD_Result CollectQuery(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
  // The library turned '+' into blanks already; the rest is still escaped.
  auto* query = static_cast<std::string*>(cls);
  auto plus = [](std::string s) {
    for (char& c : s)
      if (c == ' ') c = '+';
    return s;
  };
  if (!query->empty()) *query += '&';
  *query += plus(key ? key : "");
  if (value) *query += "=" + plus(value);
  return MHD_YES;
}

enum MHD_Result Queue(webs_t wp) {
  MHD_Response* resp = nullptr;
  if (wp->fileFd >= 0) {
    resp = MHD_create_response_from_fd(wp->fileSize, wp->fileFd);
    if (resp) wp->fileFd = -1;   // the response owns it now
  } else {
    resp = MHD_create_response_from_buffer(wp->out.size(), &wp->out[0], MHD_RESPMEM_MUST_COPY);
  }
  if (!resp) return MHD_NO;
  MHD_add_response_header(resp, MHD_HTTP_HEADER_CONTENT_TYPE, wp->replyType.c_str());
  if (wp->closeAfter) MHD_add_response_header(resp, MHD_HTTP_HEADER_CONNECTION, "close");
  for (const auto& h : wp->replyHeaders)
    MHD_add_response_header(resp, h.first.c_str(), h.second.c_str());
  enum MHD_Result r = MHD_queue_response(wp->conn, static_cast<unsigned>(wp->status), resp);
  MHD_destroy_response(resp);
  wp->queued = true;
  return r;
}

// Where the request's body ends must be beyond doubt: a proxy in front that
// reads it otherwise than we do would take what we see as a second request
// for part of this one (or the other way round).
bool FramingIsClear(MHD_Connection* conn) {
  std::vector<std::pair<std::string, std::string>> headers;
  MHD_get_connection_values(conn, MHD_HEADER_KIND, &CollectPair, &headers);
  const char* length = nullptr;
  bool transferEncoding = false;
  for (const auto& h : headers) {
    if (strcasecmp(h.first.c_str(), MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0)
      transferEncoding = true;
    if (strcasecmp(h.first.c_str(), MHD_HTTP_HEADER_CONTENT_LENGTH) != 0) continue;
    if (length && h.second != length) return false;
    length = h.second.c_str();
  }
  return !(length && transferEncoding);
}

bool Starts(webs_t wp, const char* url, const char* method, const char* version) {
  if (!FramingIsClear(wp->conn)) {
    wp->earlyStatus = 400;
    wp->closeAfter = true;
    return false;
  }
  wp->method = method ? method : "";
  wp->version = version ? version : "";
  const char* ctype = MHD_lookup_connection_value(wp->conn, MHD_HEADER_KIND, "Content-Type");
  wp->contentType = ctype ? ctype : "";
  MHD_get_connection_values(wp->conn, MHD_GET_ARGUMENT_KIND, &CollectQuery, &wp->query);

  if (wp->method != "GET" && wp->method != "HEAD" && wp->method != "POST") {
    wp->earlyStatus = 405;
    return false;
  }
  if (!CanonicalPath(url ? url : "", wp->path)) {
    wp->earlyStatus = 400;
    return false;
  }
  const char* length = MHD_lookup_connection_value(wp->conn, MHD_HEADER_KIND, "Content-Length");
  if (length && std::strtoull(length, nullptr, 10) > GetKit().limits.maxBody) {
    wp->earlyStatus = 413;
    return false;
  }
  return true;
}

const char* StatusText(int code) {
  switch (code) {
    case 400: return "Bad request";
    case 405: return "Method not allowed";
    case 413: return "Request body too large";
    default: return "Request refused";
  }
}

void Complete(webs_t wp, int serverPort) {
  if (wp->gaveWay) {
    websError(wp, 503, "Server busy");
    wp->closeAfter = true;
    return;
  }
  CheckCredentials(wp);
  if (wp->clientGone) return;
  if (wp->loginWaitMs > 0) {
    HoldLogin(wp);
    return;
  }
  if (!wp->userName.empty() && Table())
    Table()->LoggedIn(wp->conn, wp->userName, IsAdminUser(wp->userName.c_str()));
  std::vector<std::pair<std::string, std::string>> headers, rawQuery, query;
  MHD_get_connection_values(wp->conn, MHD_HEADER_KIND, &CollectPair, &headers);
  MHD_get_connection_values(wp->conn, MHD_GET_ARGUMENT_KIND, &CollectPair, &rawQuery);
  for (const auto& f : rawQuery) {
    std::string name, value;
    if (!UrlDecode(f.first, true, name) || !UrlDecode(f.second, true, value)) {
      websError(wp, 400, StatusText(400));
      return;
    }
    if (!name.empty()) query.emplace_back(name, value);
  }
  BuildVariables(wp, wp->clientAddress, serverPort, headers, query);
  Srv().inRequest = true;
  RunHandlers(wp);
  Srv().inRequest = false;
  if (!wp->done && !wp->suspended) websDone(wp, 200);
}

enum MHD_Result Access(void* cls, MHD_Connection* conn, const char* url, const char* method,
                       const char* version, const char* upload, size_t* uploadSize,
                       void** conCls) {
  auto* wp = static_cast<websRec*>(*conCls);
  if (!wp) {
    auto owned = std::make_unique<websRec>();
    owned->conn = conn;
    owned->clientAddress = ClientAddress(conn);
    wp = owned.get();
    *conCls = owned.release();
    if (Table()) Table()->HeadersDone(conn, std::chrono::steady_clock::now());
    // A request refused at once keeps its body's deadline: the library
    // may still read what the client sends of it.
    if (!Starts(wp, url, method, version)) {
      websError(wp, wp->earlyStatus, StatusText(wp->earlyStatus));
      return Queue(wp);
    }
    return MHD_YES;
  }
  if (wp->queued) return MHD_YES;
  const websLimits& limits = GetKit().limits;
  if (*uploadSize) {
    if (wp->body.size() + *uploadSize > limits.maxBody)
      wp->bodyTooLarge = true;
    else
      wp->body.append(upload, *uploadSize);
    *uploadSize = 0;
    return MHD_YES;
  }
  if (Table()) Table()->RequestDone(conn);
  if (!wp->done) {
    if (wp->bodyTooLarge) {
      websError(wp, 413, StatusText(413));
    } else {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_DAEMON);
      Complete(wp, ServerPort(info ? info->daemon : nullptr));
      if (wp->clientGone) {
        TraceClient(4, "a client hung up before its login was checked; request dropped\n");
        return MHD_NO;   // the library closes the connection
      }
      if (wp->suspended) {
        MHD_suspend_connection(conn);
        return MHD_YES;
      }
    }
  }
  return Queue(wp);
}

enum MHD_Result AccessGuarded(void* cls, MHD_Connection* conn, const char* url,
                              const char* method, const char* version, const char* upload,
                              size_t* uploadSize, void** conCls) {
  try {
    return Access(cls, conn, url, method, version, upload, uploadSize, conCls);
  } catch (...) {
    Error("request %s: unexpected exception; connection closed", url ? url : "");
    Srv().inRequest = false;
    return MHD_NO;
  }
}

void Completed(void*, MHD_Connection* conn, void** conCls, enum MHD_RequestTerminationCode) {
  if (Table()) Table()->Answered(conn, std::chrono::steady_clock::now());
  auto* wp = static_cast<websRec*>(*conCls);
  *conCls = nullptr;
  if (!wp) return;
  try {
    LoginHoldGone(wp);
    CgiConnectionGone(wp);
  } catch (...) {
    Error("request end: unexpected exception while forgetting its CGI run");
  }
  delete wp;
}

MHD_Daemon* StartDaemon(int port) {
  const Kit& kit = GetKit();
  sockaddr_in addr{};
  bool bind = !kit.bindAddress.empty();
  if (bind) {
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, kit.bindAddress.c_str(), &addr.sin_addr) != 1) {
      Error("bad listen address %s", kit.bindAddress.c_str());
      return nullptr;
    }
  }
  // No MHD_OPTION_LISTENING_ADDRESS_REUSE: left out, the library sets the
  // plain address reuse (a port in TIME_WAIT can be taken again at once);
  // set, it would let a second process listen on the same port.
  // The total is kept by the slot table, which closes a connection to make
  // room for a new one: the library must take the new one first, and counts
  // the one closed until its next run (a suspended one until it resumes).
  const unsigned libraryLimit = kit.limits.maxConnections + kit.limits.maxCgiRuns + kRoomToGiveWay;
  MHD_OptionItem options[] = {
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(libraryLimit), nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(kit.limits.maxConnectionsPerIp),
       nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(kit.limits.idleTimeoutSec), nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kit.limits.maxHeader), nullptr},
      {bind ? MHD_OPTION_SOCK_ADDR : MHD_OPTION_END, 0, bind ? &addr : nullptr},
      {MHD_OPTION_END, 0, nullptr}};
  MHD_Daemon* d = MHD_start_daemon(
      MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME, static_cast<uint16_t>(port), nullptr,
      nullptr, &AccessGuarded, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &Completed, nullptr,
      MHD_OPTION_NOTIFY_CONNECTION, &NotifyConnection, nullptr,
      MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscaped, nullptr, MHD_OPTION_EXTERNAL_LOGGER,
      &LibraryLog, nullptr, MHD_OPTION_ARRAY, options, MHD_OPTION_END);
  return d;
}

void CloseListenNow() {
  Server& s = Srv();
  if (!s.active) return;
  MHD_socket fd = MHD_quiesce_daemon(s.active);
  if (fd != MHD_INVALID_SOCKET) ::close(fd);
  s.draining.push_back(s.active);
  s.active = nullptr;
}

int OpenListenNow(int port) {
  Server& s = Srv();
  if (s.active) CloseListenNow();
  s.active = StartDaemon(port);
  if (!s.active) {
    Error("cannot listen on port %d", port);
    return -1;
  }
  Trace(4, "listening on port %d\n", ServerPort(s.active));
  return 0;
}

void StopDaemon(MHD_Daemon* d) {
  // Let resumed connections take their answers before the daemon goes.
  MHD_run(d);
  MHD_stop_daemon(d);
}

}  // namespace

// A client that only shut its sending side down is taken for gone too: the
// two look the same from here, and an HTTP client keeps its connection
// open while it waits for the answer.
bool ClientHungUp(MHD_Connection* conn) {
  const int fd = SocketOf(conn);
  if (fd < 0) return false;
  pollfd peer{fd, POLLRDHUP, 0};
  if (::poll(&peer, 1, 0) != 1) return false;
  return (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

std::vector<int> GivenWayDescriptors() {
  std::vector<int> fds;
  for (MHD_Connection* conn : Slots().givenWay) {
    const int fd = SocketOf(conn);
    if (fd >= 0) fds.push_back(fd);
  }
  return fds;
}

std::vector<int> TakeFreshDescriptors() {
  std::vector<int> fds;
  for (MHD_Connection* conn : Slots().fresh) {
    const int fd = SocketOf(conn);
    if (fd >= 0) fds.push_back(fd);
  }
  Slots().fresh.clear();
  return fds;
}

int ServerPort(MHD_Daemon* d) {
  if (!d) return 0;
  const MHD_DaemonInfo* info = MHD_get_daemon_info(d, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : 0;
}

std::vector<MHD_Daemon*> ServerDaemons() {
  Server& s = Srv();
  std::vector<MHD_Daemon*> all = s.draining;
  if (s.active) all.push_back(s.active);
  return all;
}

bool ServerWorkPending() { return !Srv().deferred.empty(); }

void ServerAfterRun() {
  Server& s = Srv();
  CutLateRequests();
  std::vector<ListenOp> ops;
  ops.swap(s.deferred);
  for (const ListenOp& op : ops) {
    if (op.open)
      OpenListenNow(op.port);
    else
      CloseListenNow();
  }
  for (auto it = s.draining.begin(); it != s.draining.end();) {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(*it, MHD_DAEMON_INFO_CURRENT_CONNECTIONS);
    if (info && info->num_connections == 0) {
      MHD_stop_daemon(*it);
      it = s.draining.erase(it);
    } else {
      ++it;
    }
  }
}

void RunHandlers(webs_t wp) {
  // A copy: a handler may define or delete handlers while it runs.
  std::vector<UrlHandler> chain = GetKit().handlers;
  for (const UrlHandler& h : chain) {
    if (!PrefixCovers(h.prefix, wp->path)) continue;
    std::string prefix = h.prefix, dir = h.webDir, url = wp->path, path = wp->path,
                query = wp->query;
    int answered = 0;
    try {
      answered = h.proc(wp, &prefix[0], &dir[0], h.arg, &url[0], &path[0], &query[0]);
    } catch (...) {
      Error("handler for \"%s\" threw an exception", h.prefix.c_str());
      wp->suspended = false;
      websError(wp, 500, "Internal server error");
      return;
    }
    if (answered == 1 || wp->done || wp->suspended) return;
  }
  websError(wp, 404, "Cannot open URL");
}

}  // namespace webkit

using namespace webkit;

int websOpenServer(int port, int) {
  Server& s = Srv();
  if (s.opened) return -1;
  const websLimits& limits = GetKit().limits;
  Slots().table = std::make_unique<ConnectionSlots>(
      limits.maxConnections, std::chrono::seconds(limits.headerTimeoutSec),
      std::chrono::seconds(limits.bodyTimeoutSec), limits.maxConnectionsPerUser,
      limits.maxConnectionsBelowAdmin);
  if (OpenListenNow(port) != 0) {
    Slots().table.reset();
    return -1;
  }
  s.opened = true;
  return 0;
}

void websCloseServer() {
  Server& s = Srv();
  ReleaseDueLogins(true);
  CgiAbandonAll();
  s.deferred.clear();
  if (s.active) {
    StopDaemon(s.active);
    s.active = nullptr;
  }
  for (MHD_Daemon* d : s.draining) StopDaemon(d);
  s.draining.clear();
  Slots().table.reset();
  Slots().givenWay.clear();
  Slots().fresh.clear();
  s.opened = false;
}

void websCloseListen() {
  if (Srv().inRequest) {
    Srv().deferred.push_back({false, 0});
    return;
  }
  CloseListenNow();
}

int websOpenListen(int port, int) {
  if (Srv().inRequest) {
    Srv().deferred.push_back({true, port});
    return 0;
  }
  return OpenListenNow(port);
}

int websGetPort() { return ServerPort(Srv().active); }
