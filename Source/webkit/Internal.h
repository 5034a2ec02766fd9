// Shared state of the layer's units. Not part of the public interface.
#ifndef QUELLOR_WEBKIT_INTERNAL_H_
#define QUELLOR_WEBKIT_INTERNAL_H_

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webkit.h"

struct MHD_Connection;
struct MHD_Daemon;

// One HTTP request, from its first header to its answer.
struct websRec {
  MHD_Connection* conn = nullptr;

  std::string method;
  std::string path;    // canonical
  std::string query;   // raw, as received
  std::string version;
  std::string contentType;   // of the request body
  std::string body;
  bool bodyTooLarge = false;
  int earlyStatus = 0;   // a refusal decided before the body was read

  std::vector<sym_t> symbols;   // points into `names` and `values`
  std::vector<std::unique_ptr<std::string>> names;
  std::vector<std::unique_ptr<std::string>> values;
  std::size_t symCursor = 0;
  bool varsBuilt = false;

  std::string userName;   // set only after the password was checked
  bool authChecked = false;
  std::string clientAddress;
  unsigned loginWaitMs = 0;   // held: the address must wait this long first
  bool gaveWay = false;       // held, and its connection gave way to a newer one
  bool closing = false;       // answered as the server closes
  bool clientGone = false;    // hung up before its login was checked: dropped unanswered
  bool closeAfter = false;    // the connection closes once this is answered

  // The answer.
  std::string out;
  std::string replyType = "text/html";
  std::vector<std::pair<std::string, std::string>> replyHeaders;
  int fileFd = -1;   // a file answered as it stands
  std::size_t fileSize = 0;
  int status = 0;
  bool done = false;
  bool suspended = false;   // waiting for a CGI child
  bool queued = false;

  ~websRec();
};

namespace webkit {

struct UrlHandler {
  std::string prefix;
  std::string webDir;
  int arg = 0;
  websUrlHandlerProc proc = nullptr;
  int flags = 0;
};

// The process-wide state of the layer (the kit is one per process).
struct Kit {
  websLimits limits;
  std::string bindAddress;
  std::string defaultDir;
  std::string defaultPage = "index.asp";
  std::string ipaddr;
  std::string host;
  std::vector<UrlHandler> handlers;   // kept in running order
  std::map<std::string, websAspProc> aspFunctions;
  std::map<std::string, websFormProc> forms;
  bool debugSecurity = false;
};
Kit& GetKit();

// Trace and error sinks, formatted.
void Trace(int level, const char* fmt, ...) WEBKIT_PRINTF(2, 3);
void Error(const char* fmt, ...) WEBKIT_PRINTF(1, 2);
// A trace line about a client that has not logged in (a failed login, a
// slow or refused connection): such lines are rate-limited, so a stranger
// cannot fill the trace.
void TraceClient(int level, const char* fmt, ...) WEBKIT_PRINTF(2, 3);

// Request helpers.
void BuildVariables(webs_t wp, const std::string& remoteAddr, int serverPort,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::vector<std::pair<std::string, std::string>>& queryFields);
// Parses "a=b&c=d" with '+' for blanks and %XX escapes; false on a NUL.
bool ParseUrlEncoded(const std::string& text,
                     std::vector<std::pair<std::string, std::string>>& fields);
// Decodes %XX (and '+' when plusIsSpace); false on a bad escape or a NUL.
bool UrlDecode(const std::string& in, bool plusIsSpace, std::string& out);
// Answers with a short page holding an escaped message.
void websError(webs_t wp, int code, const std::string& message);
// Does a handler prefix cover this path ('/' boundary unless the prefix ends
// in '/'; the empty prefix covers all)?
bool PrefixCovers(const std::string& prefix, const std::string& path);

// True when the request's Origin (or, without one, its Referer) names
// another "host[:port]" than its Host header, or cannot be read as a URL.
// False when neither is given. Null or empty texts count as absent.
bool CameFromOtherSite(const char* host, const char* origin, const char* referer);

// Checks a Basic login once per request; sets the user name only when the
// password matches. While the client's address must wait after failed
// logins (and the credentials are not among those just checked), the
// request is marked held instead (loginWaitMs) and nothing is checked. A
// request whose client has hung up is marked gone (clientGone) and nothing
// is checked either.
void CheckCredentials(webs_t wp);
// The client has closed its end of the connection (or it failed): nobody
// reads an answer any more.
bool ClientHungUp(MHD_Connection* conn);
// Held requests: suspended until their address's wait has passed, then run
// again. ReleaseDueLogins resumes those whose time has come (all of them,
// checked at once, when the server closes).
void HoldLogin(webs_t wp);
void ReleaseDueLogins(bool closing);
bool LoginReleaseDue();
void LoginHoldGone(webs_t wp);
// A connection that gives way while its request is held: the request is
// resumed to be refused (its password is never checked). False when no
// request of that connection is held.
bool LoginHoldGiveWay(MHD_Connection* conn);

// Successful password checks remembered for a short while (AuthCache.cc).
bool AuthCacheHolds(const char* user, const char* password);
void AuthCacheRemember(const char* user, const char* password);
void AuthCacheClear();
std::size_t AuthCacheSize();

// The handler chain, run once the request is complete.
void RunHandlers(webs_t wp);

// A file below the web directory (symbolic links resolved, never outside).
bool ResolveWebFile(const std::string& relative, std::string& real, struct stat& st);

// Page scripting.
void RunAspPage(webs_t wp, const std::string& page);

// CGI.
void CgiAbandonAll();                  // server closing: kill and answer
void CgiConnectionGone(webs_t wp);     // forget a request being freed

// Server daemons, for the pump.
std::vector<MHD_Daemon*> ServerDaemons();
void ServerAfterRun();       // deferred listener moves, drained daemons, late requests
// Sockets of connections that gave way and wait for the library to close
// them: every run of the library includes them, as readable and writable.
std::vector<int> GivenWayDescriptors();
// Sockets of the connections taken since the last call.
std::vector<int> TakeFreshDescriptors();
// A run of the library that serves no ready socket: resumed connections
// and time-outs move on.
void RunResumed(MHD_Daemon* d);
bool ServerWorkPending();
int ServerPort(MHD_Daemon* d);

// User database admin test used by the kit's own forms.
bool IsAdminUser(const char* user);
// An enabled user of an enabled group that has some privilege and an access
// method: one who can log in at all.
bool UserMayLogIn(const char* user);
const std::string& UserDbPath();
bool IsServerVariableName(const std::string& name);

}  // namespace webkit

#endif  // QUELLOR_WEBKIT_INTERNAL_H_
