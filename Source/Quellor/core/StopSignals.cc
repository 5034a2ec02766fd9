#include "StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace stopsignals {
namespace {

volatile std::sig_atomic_t g_requested = 0;
int g_pipe[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
  int saved = errno;
  g_requested = 1;
  if (g_pipe[1] >= 0) {
    char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

void ClosePipe() {
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

bool Install() {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) {
    int saved = errno;
    Uninstall();
    errno = saved;
    return false;
  }
  return true;
}

int WakeDescriptor() { return g_pipe[0]; }

bool Requested() {
  // The handler sets the flag before it writes to the pipe: while the flag
  // is clear the pipe is empty, and a pass need not look at it.
  if (g_requested == 0) return false;
  if (g_pipe[0] >= 0) {
    char buffer[64];
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
  }
  return g_requested != 0;
}

void Uninstall() {
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  ClosePipe();
}

}  // namespace stopsignals
