// Signals, the switch into the background, then the main loop.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QuellorApp.h"
#include "StopSignals.h"
#include "webkit.h"

namespace {

// A peer that goes away must give EPIPE on the write, never end the daemon.
void IgnoreBrokenPipes() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// Dispositions and a signal mask are inherited across exec: a parent that
// ignores SIGCHLD (a start script's trap '' CHLD, some process managers)
// would have the kernel reap the daemon's children, so that osshutdown's
// exit status is lost; one that blocks SIGTERM would keep the system from
// stopping the daemon.
void ResetInheritedSignals() {
  std::signal(SIGCHLD, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool RedirectTo(int target, const char* path, int flags) {
  int fd = ::open(path, flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::dup2(fd, target) >= 0;
  ::close(fd);
  return ok;
}

}  // namespace

void CQuellorApp::Run() {
  ResetInheritedSignals();
  IgnoreBrokenPipes();
  // A service manager must see a failed start as a failure: with the start-up
  // error known, the process stays in the foreground and ends with it.
  if (m_bDaemon && m_strStartupError.empty()) {
    CQLRException::SetLog(true);
    Daemonize();
  } else if (m_bDaemon) {
    CQLRException::SetLog(true);
  }
  if (!stopsignals::Install()) {
    hbt::CDebug::Trace(hbt::levelError, "Cannot catch the stop signals: %s\n",
                       std::strerror(errno));
  } else if (m_bWebKitOpened && socketAddExtra(stopsignals::WakeDescriptor(), SOCKET_READABLE) < 0) {
    hbt::CDebug::Trace(hbt::levelWarn, "The stop signals wake the loop only at its next pass\n");
  }
  MainLoop();
  if (m_bWebKitOpened) socketRemoveExtra(stopsignals::WakeDescriptor());
  stopsignals::Uninstall();
}

// The parent ends at once with _exit: its copies of the service's objects
// must not run their destructors (that would close the child's files and
// listeners' state); stdio is flushed first so nothing buffered is written
// twice.
void CQuellorApp::Daemonize() {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    int failure = errno;
    hbt::CDebug::Trace(hbt::levelError, "Cannot fork into the background: %s\n",
                       std::strerror(failure));
    std::fprintf(stderr, "Quellor: cannot fork into the background: %s\n", std::strerror(failure));
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }
  if (pid > 0) ::_exit(EXIT_SUCCESS);

  bool redirected = RedirectTo(STDIN_FILENO, "/dev/null", O_RDONLY) &&
                    RedirectTo(STDOUT_FILENO, "/dev/null", O_WRONLY) &&
                    RedirectTo(STDERR_FILENO, "/dev/null", O_WRONLY);
  if (!redirected) {
    hbt::CDebug::Trace(hbt::levelError, "Cannot point the standard files at /dev/null: %s\n",
                       std::strerror(errno));
  }
  if (::setsid() < 0) {
    hbt::CDebug::Trace(hbt::levelError, "setsid failed: %s\n", std::strerror(errno));
  }
}
