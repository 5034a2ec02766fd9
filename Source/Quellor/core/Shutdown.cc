// Handing the operating system's shutdown to the "osshutdown" script.
#include <spawn.h>

#include <csignal>
#include <cstring>
#include <string>

#include "QuellorApp.h"
#include "ServiceCodes.h"

extern char** environ;

// The script is not waited for: the daemon itself is about to end, and the
// script goes on to stop the system around it.
void CQuellorApp::ShutdownOS() {
  std::string script = m_strBaseDir + "osshutdown";
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  char* argv[] = {&script[0], nullptr};
  pid_t pid = 0;
  int failure = ::posix_spawn(&pid, script.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failure != 0) {
    // The daemon ends anyway and the server stays up unwatched: the user
    // (and the system log, in daemon mode) must hear of it, and whatever
    // started the daemon must not take its end for a shutdown under way.
    CQLRException report(qlr::kOSShutdownFailed, 2, script.c_str(), std::strerror(failure));
    report.IfReportToLog();
    m_bShutdownFailed = true;
  } else {
    hbt::CDebug::Trace(hbt::levelInfo, "Started %s (process %d)\n", script.c_str(),
                       static_cast<int>(pid));
  }
  ForceShutdown();
}
