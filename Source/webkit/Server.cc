// The HTTP side: libmicrohttpd daemons in external-select mode, the request
// callbacks, the handler chain and listener moves.
//
// Every callback libmicrohttpd makes into this file catches all exceptions:
// none may unwind through the library's C frames.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Internal.h"

namespace webkit {
namespace {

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

// Where each connection stands in its current request's header section,
// so that a client that trickles its headers in is cut off however often
// it sends a byte (the library's idle time-out restarts with each one).
struct HeaderClock {
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  bool headersDone = false;
  bool cut = false;
};

std::map<MHD_Connection*, HeaderClock>& HeaderClocks() {
  static std::map<MHD_Connection*, HeaderClock> clocks;
  return clocks;
}

void NotifyConnection(void*, MHD_Connection* conn, void**,
                      enum MHD_ConnectionNotificationCode code) {
  try {
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
      HeaderClocks()[conn] = HeaderClock();
    else
      HeaderClocks().erase(conn);
  } catch (...) {
    // Out of memory: the connection is then only bound by the idle time-out.
  }
}

void HeadersArrived(MHD_Connection* conn) {
  auto it = HeaderClocks().find(conn);
  if (it != HeaderClocks().end()) it->second.headersDone = true;
}

// The answer went out: the next request's headers start now.
void RequestEnded(MHD_Connection* conn) {
  auto it = HeaderClocks().find(conn);
  if (it != HeaderClocks().end()) it->second = HeaderClock();
}

// Shutting the socket down makes the library see the connection end on its
// next read and close it the usual way.
void CutSlowHeaders() {
  const auto limit = std::chrono::seconds(GetKit().limits.headerTimeoutSec);
  const auto now = std::chrono::steady_clock::now();
  for (auto& entry : HeaderClocks()) {
    HeaderClock& clock = entry.second;
    if (clock.headersDone || clock.cut || now - clock.since < limit) continue;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(entry.first, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) continue;
    clock.cut = true;
    TraceClient(4, "a client took more than %u s to send its request headers; connection closed\n",
                GetKit().limits.headerTimeoutSec);
    ::shutdown(info->connect_fd, SHUT_RDWR);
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
  for (const auto& h : wp->replyHeaders)
    MHD_add_response_header(resp, h.first.c_str(), h.second.c_str());
  enum MHD_Result r = MHD_queue_response(wp->conn, static_cast<unsigned>(wp->status), resp);
  MHD_destroy_response(resp);
  wp->queued = true;
  return r;
}

bool Starts(webs_t wp, const char* url, const char* method, const char* version) {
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
    case 408: return "Request took too long";
    case 413: return "Request body too large";
    default: return "Request refused";
  }
}

void Complete(webs_t wp, int serverPort) {
  CheckCredentials(wp);
  if (wp->loginWaitMs > 0) {
    HoldLogin(wp);
    return;
  }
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
  CheckCredentials(wp);
  BuildVariables(wp, ClientAddress(wp->conn), serverPort, headers, query);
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
    HeadersArrived(conn);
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
    if (std::chrono::steady_clock::now() - wp->started >
        std::chrono::seconds(limits.requestTimeoutSec)) {
      websError(wp, 408, StatusText(408));
      return Queue(wp);
    }
    return MHD_YES;
  }
  if (!wp->done) {
    if (wp->bodyTooLarge) {
      websError(wp, 413, StatusText(413));
    } else {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_DAEMON);
      Complete(wp, ServerPort(info ? info->daemon : nullptr));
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
  RequestEnded(conn);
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
  MHD_OptionItem options[] = {
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(kit.limits.maxConnections), nullptr},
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
  CutSlowHeaders();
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
  if (OpenListenNow(port) != 0) return -1;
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
