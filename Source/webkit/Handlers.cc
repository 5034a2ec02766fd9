// The kit's URL handlers: access check, forms, and files and pages from the
// web directory.
#include <fcntl.h>
#include <limits.h>
#include <microhttpd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Internal.h"
#include "LoginThrottle.h"

namespace webkit {
namespace {

const std::size_t kMaxPageSize = 1024 * 1024;

const char* RequestHeader(webs_t wp, const char* name) {
  return wp->conn ? MHD_lookup_connection_value(wp->conn, MHD_HEADER_KIND, name) : nullptr;
}

}  // namespace

void CheckCredentials(webs_t wp) {
  if (wp->authChecked) return;
  wp->loginWaitMs = 0;
  const char* header = RequestHeader(wp, MHD_HTTP_HEADER_AUTHORIZATION);
  std::string user, password;
  if (!ParseBasicAuth(header, user, password)) {
    wp->authChecked = true;
    return;
  }
  struct Wipe {
    std::string& text;
    ~Wipe() {
      if (!text.empty()) explicit_bzero(&text[0], text.size());
    }
  } wipe{password};
  LoginThrottle& throttle = LoginThrottle::Shared();
  // Credentials that passed a moment ago need no wait: whoever sends them
  // knows the password.
  if (!AuthCacheHolds(user.c_str(), password.c_str())) {
    // A check costs milliseconds, and after a flood of failing logins the
    // listen queue holds thousands of requests whose clients gave up long
    // ago: checking theirs would keep everyone behind them waiting.
    if (ClientHungUp(wp->conn)) {
      wp->clientGone = true;
      return;
    }
    const std::uint32_t wait = throttle.WaitMs(wp->clientAddress);
    if (wait > 0 && !wp->closing) {
      wp->loginWaitMs = wait;
      return;
    }
  }
  wp->authChecked = true;
  if (umCheckPassword(user.c_str(), password.c_str())) {
    wp->userName = user;
    return;
  }
  TraceClient(3, "%s\n", LoginThrottle::TraceText("web", user, wp->clientAddress).c_str());
  throttle.Failed("web", user, wp->clientAddress);
}

namespace {

void AskForLogin(webs_t wp, const char* message) {
  const Kit& kit = GetKit();
  std::string realm = kit.host.empty() ? "Server" : kit.host;
  for (char& c : realm)
    if (c == '"' || c == '\\') c = '_';
  websError(wp, 401, message);
  wp->replyHeaders.emplace_back("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
}

bool RealPath(const std::string& path, std::string& out) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return false;
  out = buf;
  return true;
}

bool EndsWith(const std::string& s, const char* tail) {
  std::size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

const char* MimeType(const std::string& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html"},          {".htm", "text/html"},
      {".css", "text/css"},            {".js", "application/javascript"},
      {".gif", "image/gif"},           {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},         {".png", "image/png"},
      {".ico", "image/x-icon"},        {".svg", "image/svg+xml"},
      {".txt", "text/plain"},          {".xml", "text/xml"},
      {".json", "application/json"},   {".class", "application/java-vm"},
      {".jar", "application/java-archive"}};
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "application/octet-stream";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& t : types)
    if (ext == t.first) return t.second;
  return "application/octet-stream";
}

}  // namespace

// A file below the web directory, never outside it: the real path (symbolic
// links resolved) must lie inside the real web directory.
bool ResolveWebFile(const std::string& relative, std::string& real, struct stat& st) {
  std::string root;
  if (!RealPath(GetKit().defaultDir, root)) return false;
  if (!RealPath(root + relative, real)) return false;
  if (real.compare(0, root.size() + 1, root + "/") != 0) return false;
  return ::stat(real.c_str(), &st) == 0;
}

}  // namespace webkit

using namespace webkit;

int websSecurityHandler(webs_t wp, char_t*, char_t*, int, char_t*, char_t* path, char_t*) {
  const char* limit = umGetAccessLimit(path);
  if (!limit) return 0;
  if (umGetAccessLimitSecure(limit)) {
    // Without TLS a secure limit can never be met.
    websError(wp, 403, "Access Denied: secure access is required");
    return 1;
  }
  if (umGetAccessLimitMethod(limit) == AM_NONE) {
    websError(wp, 403, "Access Denied");
    return 1;
  }
  // A user who cannot log in at all (disabled, or in a group without
  // rights) is asked for another login, like a wrong password.
  if (wp->userName.empty() || !UserMayLogIn(wp->userName.c_str())) {
    AskForLogin(wp, "Access Denied: please log in");
    return 1;
  }
  // The user is known and simply may not come here: asking for the
  // password again would only make the browser prompt for another login.
  if (!umUserCanAccessURL(wp->userName.c_str(), path)) {
    websAccessDenied(wp, "Access Denied: this user may not open this page");
    return 1;
  }
  return 0;
}

int websFormHandler(webs_t wp, char_t*, char_t*, int, char_t*, char_t* path, char_t* query) {
  static const std::string base = "/goform/";
  std::string p = path;
  if (p.compare(0, base.size(), base) != 0 || p.size() == base.size()) return 0;
  std::string name = p.substr(base.size(), p.find('/', base.size()) - base.size());
  auto& forms = GetKit().forms;
  auto it = forms.find(name);
  if (it == forms.end()) {
    websError(wp, 404, "Form " + name + " is not defined");
    return 1;
  }
  // Forms change things: a link or an image must not run one, and neither
  // may another site's page that makes a logged-in browser post to us.
  if (wp->method != "POST") {
    websError(wp, 405, "Form " + name + " must be posted");
    wp->replyHeaders.emplace_back("Allow", "POST");
    return 1;
  }
  if (CameFromOtherSite(RequestHeader(wp, "Host"), RequestHeader(wp, "Origin"),
                        RequestHeader(wp, "Referer"))) {
    TraceClient(2, "form %s refused: posted from another site\n", name.c_str());
    websError(wp, 403, "Form " + name + " refused: the request came from another site");
    return 1;
  }
  it->second(wp, path, query);
  if (!wp->done) websDone(wp, 200);
  return 1;
}

int websDefaultHandler(webs_t wp, char_t*, char_t*, int, char_t*, char_t* path, char_t*) {
  const Kit& kit = GetKit();
  std::string relative = path;
  bool wantDirectory = relative.back() == '/';
  if (wantDirectory) relative += kit.defaultPage;
  std::string real;
  struct stat st;
  if (!ResolveWebFile(relative, real, st)) {
    websError(wp, 404, "Cannot open URL");
    return 1;
  }
  if (S_ISDIR(st.st_mode)) {
    // Relative links of the directory's page need the trailing slash.
    std::string location = std::string(path) + "/";
    if (!wp->query.empty()) location += "?" + wp->query;
    websError(wp, 302, "Moved");
    wp->replyHeaders.emplace_back("Location", location);
    return 1;
  }
  if (!S_ISREG(st.st_mode)) {
    websError(wp, 404, "Cannot open URL");
    return 1;
  }
  if (EndsWith(real, ".asp")) {
    if (static_cast<std::size_t>(st.st_size) > kMaxPageSize) {
      websError(wp, 500, "Page too large");
      return 1;
    }
    std::ifstream in(real, std::ios::binary);
    std::ostringstream page;
    page << in.rdbuf();
    if (!in) {
      websError(wp, 404, "Cannot open URL");
      return 1;
    }
    wp->out.clear();
    wp->replyType = "text/html";
    wp->replyHeaders.emplace_back("Cache-Control", "no-cache");
    RunAspPage(wp, page.str());
    websDone(wp, 200);
    return 1;
  }
  if (wp->method == "POST") {
    websError(wp, 405, "Method not allowed");
    return 1;
  }
  int fd = ::open(real.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat fst;
  if (fd < 0 || fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
    if (fd >= 0) ::close(fd);
    websError(wp, 404, "Cannot open URL");
    return 1;
  }
  wp->fileFd = fd;
  wp->fileSize = static_cast<std::size_t>(fst.st_size);
  wp->replyType = MimeType(real);
  websDone(wp, 200);
  return 1;
}
