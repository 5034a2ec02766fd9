#include "KitHooks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QuellorApp.h"
#include "SiteFrame.h"

namespace {

// The notice keeps the site's navigation and refreshes like the page it
// stands in for, so it gives way to that page once the UPS answers.
void NoticeHead(webs_t wp, const char* title) {
  websHeader(wp);
  CQuellorApp* app = GetApp();
  siteframe::WriteHeadAndNavigation(wp, title, app != nullptr ? app->GetRefreshRate() : 0);
  websWrite(wp, "<div class=\"main notice\"><center>\n");
}

void NoticeText(webs_t wp, const char* text) {
  websWrite(wp, "<font face=\"Arial\" size=\"6\" color=\"336699\">");
  websWriteText(wp, text);
  websWrite(wp, "</font>\n");
}

void NoticeTail(webs_t wp) {
  websWrite(wp,
            "<hr width=\"90%%\">\n"
            "<b><a href=\"javascript:history.back()\">"
            "<font face=\"Arial\" size=\"4\" color=\"#336699\">Back</font></a></b>\n"
            "</center></div></body>\n");
  websFooter(wp);
  websDone(wp, 200);
}

}  // namespace

int UPSHandler(webs_t wp, char_t*, char_t*, int, char_t*, char_t*, char_t*) {
  CQuellorApp* app = GetApp();
  if (app == nullptr) return 0;
  if (!app->IsUPSContactClosure() && app->IsDeviceConnected()) return 0;
  NoticeHead(wp, "UPS");
  NoticeText(wp, app->GetLastErrorStr());
  NoticeTail(wp);
  return 1;
}

int CCHandler(webs_t wp, char_t*, char_t*, int, char_t*, char_t*, char_t*) {
  CQuellorApp* app = GetApp();
  if (app == nullptr) return 0;
  if (app->IsUPSContactClosure()) return 0;
  NoticeHead(wp, "Contact closure");
  NoticeText(wp, "No Contact Closure UPS Connected");
  websWrite(wp, "<hr width=\"90%%\">\n");
  NoticeText(wp, app->GetLastErrorStr());
  NoticeTail(wp);
  return 1;
}

// The two files are opened before the fork so that a failure is reported as
// -1, but they become standard input and output only in the child: the
// daemon's own descriptors are never touched. The files are made private
// when this call creates them.
int websLaunchCgiProc(char_t* progPath, char_t** argp, char_t** envp, char_t* stdIn,
                      char_t* stdOut) {
  if (progPath == nullptr || argp == nullptr || envp == nullptr || stdIn == nullptr ||
      stdOut == nullptr) {
    return -1;
  }
  int in = ::open(stdIn, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  int out = ::open(stdOut, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  pid_t pid = -1;
  if (in >= 0 && out >= 0) pid = ::fork();
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on.
    ::setpgid(0, 0);   // lets a time-out end the program's own children too
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(127);
    ::close_range(3, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(progPath, argp, envp);
    static const char failed[] = "content-type: text/html\n\nExecution of cgi process failed\n";
    ssize_t ignored = ::write(1, failed, sizeof failed - 1);
    (void)ignored;
    ::_exit(0);
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return pid > 0 ? static_cast<int>(pid) : -1;
}

int websCheckCgiProc(int handle) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(handle), &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == static_cast<pid_t>(handle)) return 0;
  // A child that is no longer ours (reaped elsewhere) will never report.
  if (r < 0 && errno == ECHILD) return 0;
  return 1;
}

// A name that nobody else can take: the file is created (mode 0600) at
// once, in the system's temporary directory.
char_t* websGetCgiCommName() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : P_tmpdir) + "/cgiXXXXXX";
  int fd = ::mkstemp(&pattern[0]);
  if (fd < 0) return nullptr;
  ::close(fd);
  return bstrdup(pattern.c_str());
}

void defaultErrorHandler(int, char_t* msg) {
  if (msg == nullptr) return;
  char line[512];
  // snprintf cuts a long message to the line's size.
  int n = std::snprintf(line, sizeof line, "GoAhead: Err: %s", msg);
  bool ended = n > 0 && static_cast<std::size_t>(n) < sizeof line && line[n - 1] == '\n';
  hbt::CDebug::Trace(hbt::levelError, ended ? "%s" : "%s\n", line);
}

void defaultTraceHandler(int level, char_t* buf) {
  if (buf == nullptr) return;
  hbt::TraceLevel traceLevel = level <= 2 ? hbt::levelError
                               : level == 3 ? hbt::levelWarn
                                            : hbt::levelInfo;
  hbt::CDebug::Trace(traceLevel, "GoAhead: T[%d]:%s", level, buf);
}

bool umUserCanAccessURL(const char* user, const char* url) {
  if (user == nullptr || url == nullptr || !umUserExists(user) || !umGetUserEnabled(user)) {
    return false;
  }
  const char* group = umGetUserGroup(user);
  if (group == nullptr || !umGroupExists(group)) return false;
  short privilege = umGetGroupPrivilege(group);
  if (privilege == 0 || !umGetGroupEnabled(group) || umGetGroupMethod(group) == AM_NONE) {
    return false;
  }
  if ((static_cast<unsigned>(privilege) & PRIV_ADMIN) != 0) return true;
  const char* limit = umGetAccessLimit(url);
  if (limit == nullptr) return true;
  if (umGetAccessLimitMethod(limit) == AM_NONE) return false;
  const char* limitGroup = umGetAccessLimitGroup(limit);
  return limitGroup == nullptr || *limitGroup == '\0' || std::strcmp(limitGroup, group) == 0;
}

char_t* tableToBlock(char_t** table) {
  std::size_t size = 1;
  for (char_t** entry = table; entry != nullptr && *entry != nullptr; ++entry) {
    size += std::strlen(*entry) + 1;
  }
  char_t* block = static_cast<char_t*>(balloc(size));
  if (block == nullptr) return nullptr;
  char_t* pos = block;
  for (char_t** entry = table; entry != nullptr && *entry != nullptr; ++entry) {
    std::size_t n = std::strlen(*entry) + 1;
    std::memcpy(pos, *entry, n);
    pos += n;
  }
  *pos = '\0';
  return block;
}
