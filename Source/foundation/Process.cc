// Child processes: the shell-command helper, the OS shutdown and the
// bounded RunProcess. Between fork and exec the child uses only
// async-signal-safe calls on data prepared by the parent.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "HBT.h"
#include "ShellExecute.h"
#include "Unix/FileDescriptor.h"
#include "Unix/Process.h"

namespace hbt {

namespace {

// A NULL-terminated char* vector over its own copy of the strings, as
// execve wants it.
class ArgumentVector {
 public:
  explicit ArgumentVector(StringArray items) : m_items(std::move(items)) {
    m_pointers.reserve(m_items.size() + 1);
    for (tstring& item : m_items) m_pointers.push_back(item.data());
    m_pointers.push_back(nullptr);
  }
  char* const* Get() { return m_pointers.data(); }

 private:
  StringArray m_items;
  std::vector<char*> m_pointers;
};

// Everything the child needs, decided before fork.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int stdinFd = -1;             // becomes descriptor 0 when set
  int outputFd = -1;            // becomes descriptors 1 and 2 when set
  bool ignoreBrokenPipe = false;
  bool ownProcessGroup = false;
  int errorReportFd = -1;       // receives errno when the exec fails
  // Where a failed exec is traced when there is no report descriptor.
  bool traceEnabled = false;
  int traceFd = -1;
  bool traceEcho = false;
};

void Append(char* line, std::size_t capacity, std::size_t& used, const char* text) {
  while (*text != '\0' && used + 1 < capacity) line[used++] = *text++;
}

void TraceExecFailure(const ChildPlan& plan, int error) {
  if (!plan.traceEnabled) return;
  const char* description = ::strerrordesc_np(error);
  char line[256];
  std::size_t used = 0;
  Append(line, sizeof line, used, "T1:failed system execute call err=");
  Append(line, sizeof line, used, description != nullptr ? description : "Unknown error");
  Append(line, sizeof line, used, "\n");
  if (plan.traceFd >= 0) WriteAll(plan.traceFd, line, used);
  if (plan.traceEcho) WriteAll(STDERR_FILENO, line, used);
}

// The daemon ignores SIGPIPE and blocks signals it handles in its loop; a
// command must not inherit either.
void ResetSignals() {
  struct sigaction defaults;
  ::memset(&defaults, 0, sizeof defaults);
  defaults.sa_handler = SIG_DFL;
  ::sigemptyset(&defaults.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    ::sigaction(sig, &defaults, nullptr);  // glibc's reserved signals refuse; that is fine
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Sockets, the serial port and log files of the daemon must not stay open in
// a command. Marking them close-on-exec instead of closing them keeps the
// trace and report descriptors usable should the exec fail.
void ShutInheritedDescriptors() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  int limit = 65536;
  struct rlimit files;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
      files.rlim_cur < static_cast<rlim_t>(INT_MAX)) {
    limit = static_cast<int>(files.rlim_cur);
  }
  for (int fd = 3; fd < limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

bool ConnectStandardInput(int fd) {
  if (fd < 0) return true;
  if (fd == STDIN_FILENO) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, STDIN_FILENO) == STDIN_FILENO;
}

bool ConnectOutput(int fd) {
  if (fd < 0) return true;
  return ::dup2(fd, STDOUT_FILENO) == STDOUT_FILENO && ::dup2(fd, STDERR_FILENO) == STDERR_FILENO;
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
  if (plan.ownProcessGroup) ::setpgid(0, 0);
  int error = 0;
  if (ConnectStandardInput(plan.stdinFd) && ConnectOutput(plan.outputFd)) {
    ResetSignals();
    if (plan.ignoreBrokenPipe) ::signal(SIGPIPE, SIG_IGN);
    ShutInheritedDescriptors();
    ::execve(plan.program, plan.argv, plan.envp);
  }
  error = errno;
  if (plan.errorReportFd >= 0) {
    WriteAll(plan.errorReportFd, reinterpret_cast<const char*>(&error), sizeof error);
  } else {
    TraceExecFailure(plan, error);
  }
  ::_exit(127);
}

void AimTraceAt(ChildPlan& plan) {
  FILE* output = CDebug::m_StandardOutput;
  plan.traceEnabled = levelError <= CDebug::GetTraceLevel();
  plan.traceFd = output != nullptr ? ::fileno(output) : -1;
  plan.traceEcho = CDebug::m_bDebugConsole && output != stdout && output != stderr;
}

bool WaitForExit(pid_t pid, int* status) {
  for (;;) {
    if (::waitpid(pid, status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

// The errno the child sent when its exec failed, or 0 once the exec closed
// the close-on-exec pipe.
int ReadExecError(int fd) {
  int error = 0;
  std::size_t got = 0;
  char* bytes = reinterpret_cast<char*>(&error);
  while (got < sizeof error) {
    const ssize_t n = ::read(fd, bytes + got, sizeof error - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return got == sizeof error ? error : 0;
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  return -1;
#endif
}

void TakeStatus(int status, SProcessResult& result) {
  if (WIFEXITED(status)) {
    result.Outcome = poExited;
    result.ExitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.Outcome = poSignalled;
    result.Signal = WTERMSIG(status);
  }
}

// Feeds the child's standard input without blocking. Returns false once the
// whole text is sent or the child stopped reading.
bool FeedInput(int fd, const tstring& text, std::size_t& sent) {
  while (sent < text.size()) {
    const ssize_t n =
        ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;
    }
  }
  return false;
}

const char* Describe(int error) {
  const char* description = ::strerrordesc_np(error);
  return description != nullptr ? description : "Unknown error";
}

// A child that cannot be waited for because it is no longer ours to wait
// for (SIGCHLD ignored: the kernel reaped it) has ended; how, nobody knows.
eProcessOutcome ErrorOutcome(int error) { return error == ECHILD ? poStatusUnknown : poFailed; }

SProcessResult Failed(int error, DWORD started) {
  SProcessResult result;
  result.Outcome = poFailed;
  result.Error = error;
  result.ElapsedMs = GetMillSecCount() - started;
  return result;
}

// Waits for the started child, feeding it input and enforcing the limit.
SProcessResult Supervise(pid_t pid, const SProcessOptions& options, FileDescriptor& input,
                         DWORD started) {
  SProcessResult result;
  FileDescriptor pidfd(OpenPidFd(pid));
  std::size_t sent = 0;
  if (input.IsOpen() && options.Input->empty()) input.Reset();

  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      TakeStatus(status, result);
      break;
    }
    if (done < 0 && errno != EINTR) {
      const int error = errno;
      result = Failed(error, started);
      result.Outcome = ErrorOutcome(error);
      return result;
    }

    const DWORD elapsed = GetMillSecCount() - started;
    if (options.TimeLimitMs != 0 && elapsed >= options.TimeLimitMs) {
      // The whole group, so that whatever the command started dies with it.
      if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
      if (!WaitForExit(pid, &status)) return Failed(errno, started);
      result.Outcome = poTimedOut;
      result.Signal = SIGKILL;
      break;
    }

    int timeout = -1;
    if (options.TimeLimitMs != 0) {
      const DWORD remaining = options.TimeLimitMs - elapsed;
      timeout = remaining > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(remaining);
    }
    struct pollfd watched[2];
    nfds_t count = 0;
    if (pidfd.IsOpen()) {
      watched[count++] = {pidfd.Get(), POLLIN, 0};
    } else if (timeout < 0 || timeout > 10) {
      timeout = 10;  // no pidfd: look again at the child every 10 ms
    }
    const int inputSlot = input.IsOpen() ? static_cast<int>(count) : -1;
    if (inputSlot >= 0) watched[count++] = {input.Get(), POLLOUT, 0};

    if (::poll(watched, count, timeout) < 0 && errno != EINTR) return Failed(errno, started);
    if (inputSlot >= 0 && watched[inputSlot].revents != 0 &&
        !FeedInput(input.Get(), *options.Input, sent)) {
      input.Reset();  // the end of the text, or a child that stopped reading
    }
  }
  result.ElapsedMs = GetMillSecCount() - started;
  return result;
}

// Forks a child that runs the program with the plan's descriptors, and
// waits only until it has reached exec (bounded: the child either execs,
// closing the report pipe, or writes its errno and ends). The child's pid,
// or -1 with *error set and any child reaped.
pid_t StartChild(const SProcessOptions& options, ChildPlan& plan, int* error) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = errno;
    return -1;
  }
  FileDescriptor reportRead(report[0]);
  FileDescriptor reportWrite(report[1]);
  ArgumentVector argv(options.Arguments);
  ArgumentVector envp(options.Environment);
  plan.program = options.Program.c_str();
  plan.argv = argv.Get();
  plan.envp = envp.Get();
  plan.errorReportFd = reportWrite.Get();

  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = errno;
    return -1;
  }
  if (pid == 0) RunChild(plan);
  reportWrite.Reset();
  const int execError = ReadExecError(reportRead.Get());
  if (execError != 0) {
    int status = 0;
    WaitForExit(pid, &status);
    *error = execError;
    return -1;
  }
  return pid;
}

}  // namespace

bool ExecuteWithShell(const char* shell, const char* command) {
  if (command == nullptr) return false;

  ArgumentVector argv({"sh", "-c", command});
  ArgumentVector envp{StringArray()};
  ChildPlan plan;
  plan.program = shell;
  plan.argv = argv.Get();
  plan.envp = envp.Get();
  AimTraceAt(plan);

  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) RunChild(plan);

  int status = 0;
  return WaitForExit(pid, &status);
}

bool Execute(const char* command, int, bool) { return ExecuteWithShell("/bin/sh", command); }

SProcessOptions ShellCommandOptions(const tstring& command) {
  SProcessOptions options;
  options.Program = "/bin/sh";
  options.Arguments = {"sh", "-c", command};
  return options;
}

SProcessResult RunProcess(const SProcessOptions& options) {
  const DWORD started = GetMillSecCount();
  if (options.Program.empty() || options.Arguments.empty()) return Failed(EINVAL, started);

  FileDescriptor input;
  FileDescriptor childInput;
  if (options.Input) {
    // A socket rather than a pipe: send() with MSG_NOSIGNAL cannot raise
    // SIGPIPE in the caller when the child does not read its input.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      return Failed(errno, started);
    }
    input.Reset(pair[0]);
    childInput.Reset(pair[1]);
  } else {
    childInput.Reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!childInput.IsOpen()) return Failed(errno, started);
  }

  ChildPlan plan;
  plan.stdinFd = childInput.Get();
  plan.ownProcessGroup = true;
  int error = 0;
  const pid_t pid = StartChild(options, plan, &error);
  if (pid < 0) return Failed(error, started);
  // Also set from this side, so the group exists before any kill below;
  // it fails harmlessly once the child has already done it and exec'd.
  ::setpgid(pid, pid);
  childInput.Reset();
  return Supervise(pid, options, input, started);
}

bool CWatchedProcess::Start(const SProcessOptions& options, int* error) {
  *error = 0;
  if (IsWatching()) {
    *error = EBUSY;
    return false;
  }
  if (options.Program.empty() || options.Arguments.empty()) {
    *error = EINVAL;
    return false;
  }
  FileDescriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!input.IsOpen()) {
    *error = errno;
    return false;
  }
  int output[2];
  if (::pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = errno;
    return false;
  }
  FileDescriptor outputRead(output[0]);
  FileDescriptor outputWrite(output[1]);
  // The child's end blocks as a terminal would: a script need not expect
  // EAGAIN on its writes.
  ::fcntl(outputWrite.Get(), F_SETFL, ::fcntl(outputWrite.Get(), F_GETFL) & ~O_NONBLOCK);
  ChildPlan plan;
  plan.stdinFd = input.Get();
  plan.outputFd = outputWrite.Get();
  plan.ignoreBrokenPipe = true;
  const DWORD started = GetMillSecCount();
  const pid_t pid = StartChild(options, plan, error);
  if (pid < 0) return false;
  m_pid = pid;
  m_started = started;
  m_output.Reset(outputRead.Release());
  return true;
}

void CWatchedProcess::ReadOutput(tstring* text, std::size_t limit) {
  char buffer[4096];
  std::size_t taken = 0;
  while (m_output.IsOpen() && taken < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - taken);
    const ssize_t n = ::read(m_output.Get(), buffer, want);
    if (n > 0) {
      text->append(buffer, static_cast<std::size_t>(n));
      taken += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      m_output.Reset();  // every writer has closed its end
    }
  }
}

bool CWatchedProcess::Ended(SProcessResult* result) {
  if (!IsWatching()) return false;
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(m_pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return false;
  *result = SProcessResult();
  if (done == m_pid) {
    TakeStatus(status, *result);
  } else {
    result->Outcome = ErrorOutcome(errno);
    result->Error = errno;
  }
  result->ElapsedMs = GetMillSecCount() - m_started;
  m_pid = -1;
  return true;
}

tstring DescribeProcessResult(const SProcessResult& result) {
  switch (result.Outcome) {
    case poExited:
      return "exit status " + std::to_string(result.ExitStatus);
    case poSignalled:
      return "killed by signal " + std::to_string(result.Signal);
    case poTimedOut:
      return "timed out after " + std::to_string(result.ElapsedMs) + " ms";
    case poStatusUnknown:
      return tstring("ended with its status unknown (") + Describe(result.Error) + ")";
    case poFailed:
      break;
  }
  return tstring("failed: ") + Describe(result.Error);
}

void ShutdownOS() {
  SProcessOptions options;
  options.Program = "/sbin/shutdown";
  options.Arguments = {"shutdown", "-h", "now"};
  // shutdown only hands the request to init; a minute is ample.
  options.TimeLimitMs = 60000;
  const SProcessResult result = RunProcess(options);
  if (!result.Succeeded()) {
    CDebug::Trace(levelError, "ShutdownOS: /sbin/shutdown -h now: %s\n",
                  DescribeProcessResult(result).c_str());
  }
}

}  // namespace hbt
