// Runs the built daemon (QUELLOR_BIN_DIR/Quellor) as a real process for
// end-to-end tests, each in a scratch directory of its own that serves as
// the daemon's program directory:
//   <scratch>/Quellor      a link to the built daemon (argv[0] points here)
//   <scratch>/messages     a link to the built message file
//   <scratch>/Quellor.ini  written from Ini() by Start()
//   <scratch>/stdout.txt, stderr.txt   the daemon's standard output and error
// The INI starts with free ports for the web server and the API, a serial
// port that does not exist, and the repository's web directory.
//
// The launcher makes the test process a child subreaper, so a daemon that
// detaches (daemon mode) is still reaped, and waited for, by the test.
// Every wait is bounded; the destructor stops whatever is still running
// (SIGTERM, then SIGKILL).
#ifndef QUELLOR_TESTS_SUPPORT_DAEMONLAUNCHER_H
#define QUELLOR_TESTS_SUPPORT_DAEMONLAUNCHER_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/IniText.h"
#include "support/ScratchDir.h"

namespace quellor {
namespace test {

// The build's program directory (QUELLOR_BIN_DIR); fails the test when unset.
std::string BinDir();
// The repository (QUELLOR_SOURCE_DIR).
std::string SourceDir();

// Exit status of a process as the shell shows it: the code of a normal exit,
// 128 + the signal for a process a signal ended.
int ShellStatus(int waitStatus);

class DaemonLauncher {
 public:
  DaemonLauncher();
  ~DaemonLauncher();

  DaemonLauncher(const DaemonLauncher&) = delete;
  DaemonLauncher& operator=(const DaemonLauncher&) = delete;

  const ScratchDir& Dir() const { return m_dir; }
  // The settings written at Start; change them before.
  IniText& Ini() { return m_ini; }
  std::string IniPath() const { return m_dir.File("Quellor.ini"); }
  unsigned short WebPort() const { return m_webPort; }
  unsigned short ApiPort() const { return m_apiPort; }

  // Puts an "osshutdown" beside the daemon that only appends "called" to
  // OsShutdownCalls(), so a test sees the shutdown without one happening.
  void WriteRecordingOsShutdown();
  std::string OsShutdownCalls() const { return m_dir.File("osshutdown.calls"); }

  // Programs put in front of the daemon's command line (e.g. a namespace
  // wrapper that ends in exec "$0" "$@").
  void SetWrapper(std::vector<std::string> wrapper) { m_wrapper = std::move(wrapper); }
  // Writes the INI (unless writeIni is false) and starts <scratch>/Quellor
  // with the arguments, from the scratch directory. The default arguments
  // are "-c" and IniPath().
  void Start(std::optional<std::vector<std::string>> args = std::nullopt, bool writeIni = true);
  pid_t Pid() const { return m_pid; }

  // The started process's shell status once it has ended, nothing when it
  // still runs after timeoutMs.
  std::optional<int> WaitExit(int timeoutMs);
  // The same for any process this launcher adopted (see FindDetached).
  std::optional<int> WaitExitOf(pid_t pid, int timeoutMs);
  // SIGTERM, then at most termTimeoutMs for the end, then SIGKILL. The
  // shell status; -1 when nothing was running.
  int Stop(int termTimeoutMs = 10000);
  int StopProcess(pid_t pid, int termTimeoutMs = 10000);

  // Until the web port answers an HTTP request (any status).
  bool WaitUntilServing(int timeoutMs);
  // Until the daemon's standard error holds the text.
  bool WaitForStderr(const std::string& text, int timeoutMs);

  // Processes other than the started one whose command line names
  // IniPath(): a daemon that detached.
  std::vector<pid_t> FindDetached();

  std::string Stdout() const { return m_dir.Read("stdout.txt"); }
  std::string Stderr() const { return m_dir.Read("stderr.txt"); }
  // The trace file that [Debug] On=1 writes.
  std::string TraceFile() const { return m_dir.Read("agtrace.log"); }
  // File names in a log directory under the scratch directory ("DataLog",
  // "EventLog"), sorted; and one file's lines.
  std::vector<std::string> LogFiles(const std::string& logDir) const;
  std::vector<std::string> LogLines(const std::string& logDir, const std::string& file) const;
  // Every line of the event log's files, oldest file first, each ended by
  // a line feed.
  std::string EventLogText() const;
  // The data log's records (its non-empty lines), oldest file first.
  std::vector<std::string> DataLogRecords() const;

 private:
  ScratchDir m_dir;
  IniText m_ini;
  unsigned short m_webPort;
  unsigned short m_apiPort;
  std::vector<std::string> m_wrapper;
  pid_t m_pid = -1;
  bool m_exited = false;
  std::vector<pid_t> m_adopted;
};

}  // namespace test
}  // namespace quellor

#endif
