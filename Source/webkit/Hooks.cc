// Default host hooks. Each public hook is weak, so a host that defines its
// own (the daemon does) replaces it at link time; the layer's versions stay
// reachable under webkit::Default* for hosts that delegate.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Internal.h"
#include "Unix/FileDescriptor.h"

namespace webkit {

using hbt::FileDescriptor;
using hbt::WriteAll;

// The two files are opened before the fork so that a failure is reported as
// -1, but they become standard input and output only in the child: the
// host's own descriptors are never touched. An output file this call
// creates is private.
int DefaultLaunchCgiProc(char_t* progPath, char_t** argp, char_t** envp, char_t* stdIn,
                         char_t* stdOut) {
  if (!progPath || !argp || !envp || !stdIn || !stdOut) return -1;
  FileDescriptor in(open(stdIn, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  FileDescriptor out(open(stdOut, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!in.IsOpen() || !out.IsOpen()) return -1;
  pid_t pid = fork();
  if (pid != 0) return pid > 0 ? static_cast<int>(pid) : -1;

  // Child: only async-signal-safe calls from here on.
  setpgid(0, 0);   // lets a time-out kill the program's own children too
  if (dup2(in.Get(), 0) < 0 || dup2(out.Get(), 1) < 0) _exit(127);
  close_range(3, ~0U, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  execve(progPath, argp, envp);
  static const char failed[] = "content-type: text/html\n\nExecution of cgi process failed\n";
  WriteAll(1, failed, sizeof failed - 1);
  _exit(0);
}

int DefaultCheckCgiProc(int handle) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(static_cast<pid_t>(handle), &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == static_cast<pid_t>(handle)) return 0;
  // A child that is no longer ours (reaped elsewhere) will never report.
  if (r < 0 && errno == ECHILD) return 0;
  return 1;
}

// A name that nobody else can take: the file is created (mode 0600) at
// once, in the system's temporary directory.
char_t* DefaultGetCgiCommName() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : P_tmpdir) + "/cgiXXXXXX";
  FileDescriptor file(mkostemp(&pattern[0], O_CLOEXEC));
  if (!file.IsOpen()) return nullptr;
  return bstrdup(pattern.c_str());
}

void DefaultAccessDenied(webs_t wp, const char* message) {
  websError(wp, 403, message != nullptr ? message : "Access Denied");
}

bool DefaultUserCanAccessURL(const char* user, const char* url) {
  if (!user || !url || !umUserExists(user) || !umGetUserEnabled(user)) return false;
  const char* group = umGetUserGroup(user);
  if (!group || !umGroupExists(group)) return false;
  short privilege = umGetGroupPrivilege(group);
  if (privilege == 0 || !umGetGroupEnabled(group) || umGetGroupMethod(group) == AM_NONE)
    return false;
  if (privilege & PRIV_ADMIN) return true;
  const char* limit = umGetAccessLimit(url);
  if (!limit) return true;
  if (umGetAccessLimitMethod(limit) == AM_NONE) return false;
  const char* limitGroup = umGetAccessLimitGroup(limit);
  return !limitGroup || !*limitGroup || std::strcmp(limitGroup, group) == 0;
}

}  // namespace webkit

#define WEAK __attribute__((weak))

WEAK int websLaunchCgiProc(char_t* progPath, char_t** argp, char_t** envp, char_t* stdIn,
                           char_t* stdOut) {
  return webkit::DefaultLaunchCgiProc(progPath, argp, envp, stdIn, stdOut);
}

WEAK int websCheckCgiProc(int handle) { return webkit::DefaultCheckCgiProc(handle); }

WEAK char_t* websGetCgiCommName() { return webkit::DefaultGetCgiCommName(); }

WEAK void defaultErrorHandler(int, char_t* msg) {
  if (msg) std::fprintf(stderr, "webkit: Err: %s\n", msg);
}

WEAK void defaultTraceHandler(int level, char_t* buf) {
  // Without a host sink only the serious levels are shown.
  if (buf && level <= 1) std::fprintf(stderr, "webkit: T[%d]:%s", level, buf);
}

WEAK bool umUserCanAccessURL(const char* user, const char* url) {
  return webkit::DefaultUserCanAccessURL(user, url);
}

WEAK void websAccessDenied(webs_t wp, const char* message) {
  webkit::DefaultAccessDenied(wp, message);
}
