// webkit: the embedded web server layer of Quellor.
//
// HTTP parsing, connections and Basic authentication come from libmicrohttpd,
// driven in external-select mode on the caller's single thread; page
// scripting, forms, CGI, the handler chain, the user database and its access
// limits are ours. The layer knows nothing of UPSes.
//
// Everything here is called from one thread, the one that runs the pump.
// Texts are plain char. Where a result is tested, -1 means failure and 0
// success. No C++ exception thrown by a handler, page function or form ever
// reaches libmicrohttpd: the layer catches it, reports it through
// defaultErrorHandler and answers the request with status 500.
#ifndef QUELLOR_WEBKIT_WEBKIT_H_
#define QUELLOR_WEBKIT_WEBKIT_H_

#include <cstddef>
#include <string>

#define WEBKIT_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))

struct websRec;
typedef websRec* webs_t;
typedef char char_t;

// ---------------------------------------------------------------- memory
// Plain malloc underneath; kept so that hosts free kit texts the kit's way.
#define B_USE_MALLOC 0x1
int bopen(void* buf, int bufsize, int flags);
void bclose();
void* balloc(std::size_t size);
void bfree(void* ptr);
char* bstrdup(const char* s);

// ---------------------------------------------------------------- pump
// A main-loop pass: if socketReady(-1) or else socketSelect(-1, ms) is
// non-zero, socketProcess(-1); then emfSchedProcess() and websCgiCleanup().
#define SOCKET_READABLE 0x2
#define SOCKET_WRITABLE 0x4

int socketOpen();   // 0, or -1
void socketClose();
// Non-zero when work is waiting that needs no select (a due library timer,
// a resumed connection, a deferred listener move).
int socketReady(int sid);
// Waits for any server descriptor or registered extra descriptor, at most
// the smaller of `ms` and the library's own time-out. Returns the number of
// ready descriptors, and at least 1 while a server is open: the library runs
// after every select, ready or not.
int socketSelect(int sid, int ms);
// Runs the library on what the last select found (and on its time-outs);
// safe to call without a select.
int socketProcess(int sid);

// Extra descriptors of the host (e.g. the command API's sockets): the select
// also wakes for them. `events` is SOCKET_READABLE, optionally with
// SOCKET_WRITABLE. Returns -1 for a descriptor select cannot hold.
int socketAddExtra(int fd, int events);
void socketRemoveExtra(int fd);
// SOCKET_READABLE/SOCKET_WRITABLE bits found by the last socketSelect.
int socketExtraReady(int fd);
// Non-zero when the last socketSelect found a server descriptor ready (not
// only extras) or ended on the library's time-out: a run after it may have
// left answers waiting for a writable socket.
int socketServerWasReady();

// The next socketSelect waits at most `ms` from now (a host's own work
// that falls due, say a held login).
void socketWakeAfter(int ms);

// Timers run by emfSchedProcess; a callback runs once (reschedule to repeat).
typedef void (*emfSchedProc)(void* data, int id);
int emfSchedCallback(int delayMs, emfSchedProc proc, void* arg);
void emfUnschedCallback(int id);
void emfSchedProcess();

// ---------------------------------------------------------------- server
// Kept for the host's set-up sequence; local requests are always checked.
void setDebugSecurity(int on);
// Address the listener binds to (default: every address). Set before
// websOpenServer; tests and benchmarks bind 127.0.0.1 only.
void websSetBindAddress(const char* ipaddr);
const char* websGetBindAddress();   // "" for every address
int websOpenServer(int port, int retries);   // 0, or -1
void websCloseServer();
// Moving the port: close, then open. Asked for from inside a request, both
// take effect once that request is answered (websOpenListen returns 0 then).
void websCloseListen();
int websOpenListen(int port, int retries);
int websGetPort();   // the port actually listened on, 0 when none
void websSetDefaultDir(const char* dir);
const char* websGetDefaultDir();
void websSetDefaultPage(const char* page);
void websSetIpaddr(const char* ipaddr);
void websSetHost(const char* host);   // 64 characters kept

// Limits (defaults in brackets); set before websOpenServer.
struct websLimits {
  std::size_t maxBody = 64 * 1024;          // request body, bytes
  std::size_t maxHeader = 16 * 1024;        // request line and headers
  // The total leaves room for many addresses, so that the per-address
  // limit is what a greedy client meets. At the total, a new connection
  // takes the place of one on which no request has passed a login: from
  // the address that holds the most connections, the oldest there (it is
  // refused only when every other has logged in).
  unsigned maxConnections = 256;
  unsigned maxConnectionsPerIp = 16;
  // Logged-in connections one user keeps a place for (a quarter of the
  // total); beyond them its connections are served but may be replaced,
  // so that no account can take every place.
  unsigned maxConnectionsPerUser = 64;
  // Logged-in connections that users without the administrator's right
  // keep places for, all of them together (three quarters of the total);
  // beyond them likewise. The rest is for administrators and new clients,
  // so that users of lower rights can never keep an administrator out.
  unsigned maxConnectionsBelowAdmin = 192;
  unsigned idleTimeoutSec = 30;             // per connection
  // From a connection's start (or its previous answer) to the end of the
  // request's headers, however slowly they trickle in.
  unsigned headerTimeoutSec = 20;
  // From the end of a request's headers to the end of its body, likewise.
  unsigned bodyTimeoutSec = 20;
  unsigned cgiTimeoutSec = 30;              // a CGI child is killed after
  unsigned maxCgiRuns = 8;
  std::size_t maxCgiOutput = 4 * 1024 * 1024;
};
void websSetLimits(const websLimits& limits);

// URL handlers. A handler whose prefix begins the request path (at a '/'
// boundary) is called until one returns 1 (answered); 0 passes on.
// Flag WEBS_HANDLER_FIRST runs first, WEBS_HANDLER_LAST last, the others in
// descending order of prefix. `url` and `path` are the canonical path.
#define WEBS_HANDLER_FIRST 0x1
#define WEBS_HANDLER_LAST 0x2
typedef int (*websUrlHandlerProc)(webs_t wp, char_t* urlPrefix, char_t* webDir, int arg,
                                  char_t* url, char_t* path, char_t* query);
int websUrlHandlerDefine(const char* urlPrefix, const char* webDir, int arg,
                         websUrlHandlerProc handler, int flags);   // 0, or -1
int websUrlHandlerDelete(websUrlHandlerProc handler);

// Kit handlers.
int websSecurityHandler(webs_t wp, char_t* urlPrefix, char_t* webDir, int arg, char_t* url,
                        char_t* path, char_t* query);
int websFormHandler(webs_t wp, char_t* urlPrefix, char_t* webDir, int arg, char_t* url,
                    char_t* path, char_t* query);
int websCgiHandler(webs_t wp, char_t* urlPrefix, char_t* webDir, int arg, char_t* url,
                   char_t* path, char_t* query);
int websDefaultHandler(webs_t wp, char_t* urlPrefix, char_t* webDir, int arg, char_t* url,
                       char_t* path, char_t* query);

// Answers the requests whose CGI child has ended; kills children that ran
// longer than the limit.
void websCgiCleanup();

// ---------------------------------------------------------------- pages
// Page functions, called from <% name(arg, ...); %> blocks in .asp pages.
// Return 0, or -1 after writing an error line. A null fn withdraws the name.
typedef int (*websAspProc)(int eid, webs_t wp, int argc, char_t** argv);
int websAspDefine(const char* name, websAspProc fn);
// Gives the calling script the value of the current page function.
void ejSetResult(int eid, const char* text);

// Forms, reached as /goform/<name>; the form answers the request. The kit
// runs a form only for a POST whose Origin (or, without one, Referer) is
// absent or names the request's own Host: 405 for other methods, 403 for a
// post from another site.
typedef void (*websFormProc)(webs_t wp, char_t* path, char_t* query);
int websFormDefine(const char* name, websFormProc fn);

// ---------------------------------------------------------------- requests
const char* websGetVar(webs_t wp, const char* name, const char* defaultValue);
int websTestVar(webs_t wp, const char* name);   // 1 when present
// The page's own markup, a printf format; never pass outside text as format.
int websWrite(webs_t wp, const char* fmt, ...) WEBKIT_PRINTF(2, 3);
// The one write for texts from requests, settings, users, devices or logs:
// HTML-escaped.
int websWriteText(webs_t wp, const char* text);
// Bytes as they stand (template text already composed by the page's owner).
int websWriteBlock(webs_t wp, const char* buf, std::size_t len);
void websHeader(webs_t wp);
void websFooter(webs_t wp);
void websDone(webs_t wp, int code);
// The user whose password was checked on this request; NULL without one.
const char* websGetRequestUserName(webs_t wp);

// The request's variables: upper-case CGI names first, then query and form
// fields (a field never overrides a server variable). Valid until the
// request is answered.
struct sym_t {
  const char* name;
  const char* value;
};
const sym_t* symFirst(webs_t wp);
const sym_t* symNext(webs_t wp);

// ---------------------------------------------------------------- users
// Privileges: 1 read, 4 administration. Method 2 = basic authentication
// (no digest authentication is offered).
#define PRIV_NONE 0x0
#define PRIV_READ 0x1
#define PRIV_WRITE 0x2
#define PRIV_ADMIN 0x4
#define AM_NONE 0
#define AM_FULL 1
#define AM_BASIC 2

int umOpen();
void umClose();
// Replaces the database by the file's; remembers the path for umCommit.
int umRestore(const char* path);   // -1 when unreadable or malformed
// Writes the database (NULL: to the remembered path) atomically, mode 0600.
int umCommit(const char* path);

int umGroupExists(const char* group);
int umAddGroup(const char* group, short privilege, int method, int protect, int disabled);
int umDeleteGroup(const char* group);   // refused while protected or in use
const char* umGetFirstGroup();
const char* umGetNextGroup(const char* lastGroup);
short umGetGroupPrivilege(const char* group);   // 0 when unknown
int umGetGroupMethod(const char* group);        // AM_NONE when unknown
int umGetGroupEnabled(const char* group);

// Passwords are kept only as salted crypt(3) hashes.
int umUserExists(const char* user);
int umAddUser(const char* user, const char* password, const char* group, int protect,
              int disabled);   // fills the lowest free row
// Adds a user carrying a hash from umGetUserPasswordHash (an unchanged
// password kept across a rewrite of the user).
int umAddUserHashed(const char* user, const char* passwordHash, const char* group,
                    int protect, int disabled);
int umDeleteUser(const char* user);   // refused while protected
const char* umGetFirstUser();         // row order; NULL at the end
const char* umGetNextUser(const char* lastUser);
const char* umGetUserGroup(const char* user);
int umGetUserEnabled(const char* user);
int umGetUserProtected(const char* user);
// Checks a clear password against the stored hash in constant time. A
// success is remembered for a short while (under a keyed digest of the
// name and password, never the password itself), so that a browser's
// login on every request does not cost a hash each; any change to users,
// groups or access limits forgets them all. Failures are never remembered.
bool umCheckPassword(const char* user, const char* password);
std::string umGetUserPasswordHash(const char* user);
// Moves on every change to users, groups or access limits (and on loading
// the file), so that a holder of rights granted earlier knows to look again.
unsigned long umGetChangeCount();

int umAddAccessLimit(const char* url, int method, short secure, const char* group);
int umDeleteAccessLimit(const char* url);
const char* umGetFirstAccessLimit();
const char* umGetNextAccessLimit(const char* lastLimit);
// The limit governing a canonical path: the longest matching prefix.
const char* umGetAccessLimit(const char* path);
int umGetAccessLimitMethod(const char* limit);
short umGetAccessLimitSecure(const char* limit);
const char* umGetAccessLimitGroup(const char* limit);

// The user-management forms and page lists (administrators only).
void formDefineUserMgmt();

// ---------------------------------------------------------------- host hooks
// The host may define these; weak defaults in the layer are used otherwise.
// Launches a CGI program with its standard input and output redirected to
// the two files (in the child); process id or -1.
int websLaunchCgiProc(char_t* progPath, char_t** argp, char_t** envp, char_t* stdIn,
                      char_t* stdOut);
int websCheckCgiProc(int handle);   // 1 while running, 0 when finished
char_t* websGetCgiCommName();       // new private temp file, freed with bfree
void defaultErrorHandler(int etype, char_t* msg);
void defaultTraceHandler(int level, char_t* buf);
// The access rule used by websSecurityHandler after the password is checked.
bool umUserCanAccessURL(const char* user, const char* url);
// Answers a logged-in user whom the access rule refuses the URL: status 403
// with the message, and no login challenge.
void websAccessDenied(webs_t wp, const char* message);

namespace webkit {
// The layer's own implementations of the hooks, for hosts that delegate.
int DefaultLaunchCgiProc(char_t* progPath, char_t** argp, char_t** envp, char_t* stdIn,
                         char_t* stdOut);
int DefaultCheckCgiProc(int handle);
char_t* DefaultGetCgiCommName();
bool DefaultUserCanAccessURL(const char* user, const char* url);
void DefaultAccessDenied(webs_t wp, const char* message);

// Canonical form of a request path: decoded once, "//" and "/./" collapsed,
// no NUL, no "..", always beginning with "/". False when refused.
bool CanonicalPath(const std::string& raw, std::string& out);
// The user and password of an Authorization header value of the Basic
// scheme (its name in any case). False for another scheme, bad base64, no
// colon, or a NUL byte anywhere in the credentials.
bool ParseBasicAuth(const char* header, std::string& user, std::string& password);
std::string HtmlEscape(const std::string& text);
}  // namespace webkit

#endif  // QUELLOR_WEBKIT_WEBKIT_H_
