/*
 * Runs the built daemon as a child process of the test, inside a scratch directory, and supervises
 * it. The constructor links the binary and the message file into the scratch directory and seeds
 * the INI; Start writes the INI, then forks and execs with standard output and error redirected to
 * files. Every wait polls waitpid or a file against a deadline. Stop and StopProcess send SIGTERM
 * and then SIGKILL. FindDetached scans /proc for processes naming the INI and records them in
 * m_adopted, so that the destructor stops them along with the started process, which it stops
 * unless m_exited records that it ended.
 */
#include "support/DaemonLauncher.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/FreePort.h"
#include "support/HttpGet.h"
#include "support/LogFiles.h"

namespace quellor {
namespace test {
namespace {

using Clock = std::chrono::steady_clock;

// An unset variable and an empty one both throw, so a test never builds paths from an empty
// directory.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set (run the test through ctest)");
  }
  return value;
}

void Link(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "symlink " + link);
  }
}

// The polling interval shared by every bounded wait in this file.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// The NUL-separated command line of a process, "" when it is gone.
std::string CommandLineOf(pid_t pid) {
  // Once the process is gone the stream never opens, and the insertion copies nothing, so the
  // result is empty.
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string BinDir() { return Env("QUELLOR_BIN_DIR"); }

std::string SourceDir() { return Env("QUELLOR_SOURCE_DIR"); }

int ShellStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  // A process that SIGTERM (15) ended reports 128 + 15 = 143.
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  // A stopped or continued process is neither, and gives -1.
  return -1;
}

DaemonLauncher::DaemonLauncher()
    : m_dir("quellor-daemon"), m_webPort(FreeTcpPort()), m_apiPort(FreeTcpPort()) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  Link(BinDir() + "/Quellor", m_dir.File("Quellor"));
  Link(BinDir() + "/messages", m_dir.File("messages"));
  // The Comms port is a scratch path that nothing here creates.
  m_ini.Set("Web Server", "Port", std::to_string(m_webPort))
      .Set("API", "Port", std::to_string(m_apiPort))
      .Set("Comms", "Port", m_dir.File("no-serial-port"))
      .Set("Server", "Web Directory", SourceDir() + "/web");
}

DaemonLauncher::~DaemonLauncher() {
  for (pid_t pid : m_adopted) StopProcess(pid, 5000);
  if (m_pid > 0 && !m_exited) Stop(5000);
}

void DaemonLauncher::WriteRecordingOsShutdown() {
  // The record is written aside and renamed, so a test that sees the file
  // never reads it half written.
  const std::string calls = "'" + OsShutdownCalls() + "'";
  // Each run adds one "called" line. The path is single-quoted so that spaces in the scratch path
  // survive the shell.
  m_dir.WriteScript("osshutdown",
                    "{ cat " + calls + " 2>/dev/null; echo called; } > " + calls + ".part && mv " +
                        calls + ".part " + calls + "\n",
                    0755);
}

void DaemonLauncher::Start(std::optional<std::vector<std::string>> args, bool writeIni) {
  if (writeIni) m_dir.Write("Quellor.ini", m_ini.Text());
  std::vector<std::string> argv = m_wrapper;
  argv.push_back(m_dir.File("Quellor"));
  // Given arguments, even an empty list, replace the defaults entirely; only nullopt yields "-c"
  // and IniPath().
  std::vector<std::string> rest = args ? *args : std::vector<std::string>{"-c", IniPath()};
  argv.insert(argv.end(), rest.begin(), rest.end());

  std::vector<char*> pointers;
  // execv wants mutable char pointers, so these point into argv's strings, which stay alive until
  // the exec.
  for (std::string& arg : argv) pointers.push_back(&arg[0]);
  pointers.push_back(nullptr);
  std::string out = m_dir.File("stdout.txt"), err = m_dir.File("stderr.txt");

  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    // O_TRUNC makes each Start begin with empty output files.
    int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int inFd = ::open("/dev/null", O_RDONLY);
    // Exit 126 marks a failed setup in the child, and 127 below marks a failed exec; both show
    // through ShellStatus.
    if (outFd < 0 || errFd < 0 || inFd < 0 || ::chdir(m_dir.Path().c_str()) != 0) ::_exit(126);
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    // The signal mask survives fork and exec, so it is cleared to let the daemon receive signals
    // the test may be blocking.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  m_pid = pid;
  m_exited = false;
}

std::optional<int> DaemonLauncher::WaitExitOf(pid_t pid, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    // WNOHANG makes this a poll. Only children and descendants adopted through the subreaper can
    // be reaped here.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return ShellStatus(status);
    // Any error other than EINTR, such as a process that is not ours or was already reaped, ends
    // the wait at once.
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    Pause();
  }
}

std::optional<int> DaemonLauncher::WaitExit(int timeoutMs) {
  if (m_pid <= 0) return std::nullopt;
  std::optional<int> status = WaitExitOf(m_pid, timeoutMs);
  // m_exited is set only once the process is actually reaped, so a timed-out wait leaves Stop and
  // the destructor still active.
  if (status) m_exited = true;
  return status;
}

int DaemonLauncher::StopProcess(pid_t pid, int termTimeoutMs) {
  // A zombie still accepts the signal, so a child that exited but was never reaped still gets
  // reaped below with its real status.
  if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return -1;
  std::optional<int> status = WaitExitOf(pid, termTimeoutMs);
  if (status) return *status;
  ::kill(pid, SIGKILL);
  // After SIGKILL the wait is bounded at a fixed 10 s.
  status = WaitExitOf(pid, 10000);
  return status ? *status : -1;
}

int DaemonLauncher::Stop(int termTimeoutMs) {
  if (m_pid <= 0 || m_exited) return -1;
  int status = StopProcess(m_pid, termTimeoutMs);
  // The process is marked ended even when the result is -1, so the destructor never signals it
  // again.
  m_exited = true;
  return status;
}

bool DaemonLauncher::WaitUntilServing(int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    // Each attempt may itself take up to 1 s. Any nonzero status counts as the server answering.
    if (HttpGet(m_webPort, "/", 1000).Status != 0) return true;
    Pause();
  }
  return false;
}

bool DaemonLauncher::WaitForStderr(const std::string& text, int timeoutMs) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The whole stderr file is reread on every pass.
    if (Stderr().find(text) != std::string::npos) return true;
    if (Clock::now() >= deadline) return false;
    Pause();
  }
}

std::vector<pid_t> DaemonLauncher::FindDetached() {
  std::vector<pid_t> found;
  std::string wanted = IniPath();
  // Arguments in cmdline end in NUL, so the match must end at the end of an argument:
  // "…/Quellor.ini.bak" does not match.
  wanted.push_back('\0');
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Skips non-numeric entries such as "self", plus the process Start launched.
    if (end == entry->d_name || *end != '\0' || pid == m_pid) continue;
    if (CommandLineOf(static_cast<pid_t>(pid)).find(wanted) != std::string::npos) {
      found.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(proc);
  // Adopted each pid only once, however often FindDetached is called.
  for (pid_t pid : found) {
    if (std::find(m_adopted.begin(), m_adopted.end(), pid) == m_adopted.end()) {
      m_adopted.push_back(pid);
    }
  }
  return found;
}

std::vector<std::string> DaemonLauncher::LogFiles(const std::string& logDir) const {
  return test::LogFiles(m_dir, logDir);
}

std::vector<std::string> DaemonLauncher::LogLines(const std::string& logDir,
                                                  const std::string& file) const {
  return test::LogLines(m_dir, logDir, file);
}

std::string DaemonLauncher::EventLogText() const { return test::EventLogText(m_dir); }

std::vector<std::string> DaemonLauncher::DataLogRecords() const {
  std::vector<std::string> records;
  for (const std::string& file : LogFiles("DataLog")) {
    for (const std::string& line : LogLines("DataLog", file)) {
      // Blank lines are not records.
      if (!line.empty()) records.push_back(line);
    }
  }
  return records;
}

}  // namespace test
}  // namespace quellor
