// The "osshutdown" script as the main loop watches it. It is started
// without waiting and looked at on every pass, never blocking the loop: a
// script that ends with status 0 has handed the shutdown to the system; one
// that fails (a non-zero status, a signal) has not, and the server keeps
// running; one still running at the bound is taken as a shutdown under way
// but is still watched to its end, since a failure seen later still means
// the server runs on; one that ended with its status unknown (it could not
// be waited for) is taken as under way too: nothing says it failed, and a
// switch-off cancelled for a server that halts leaves it off. What it
// writes (standard output and error together) is kept line by line for the
// journal, and its last line for a report of its failure.
#ifndef QUELLOR_CORE_OSSHUTDOWNRUN_H
#define QUELLOR_CORE_OSSHUTDOWNRUN_H

#include <string>
#include <vector>

#include "HBT.h"
#include "Unix/Process.h"

// `systemctl poweroff` and `shutdown -h now` return within a second or two
// once the system has taken the request; a script still running after this
// long is taken to be the shutdown itself under way.
constexpr hbt::DWORD kOSShutdownBoundMs = 30000;

class COSShutdownRun {
 public:
  enum class Outcome {
    kRunning,
    kSucceeded,
    kStillRunningAtBound,
    kEndedStatusUnknown,
    kFailed,
  };

  explicit COSShutdownRun(hbt::DWORD boundMs) : m_dwBoundMs(boundMs) {}

  // Starts the script (argument 0 its path, the environment given); false,
  // with the errno in *error, when it cannot be run.
  bool Start(const std::string& script, const hbt::StringArray& environment, hbt::DWORD now,
             int* error);
  bool IsRunning() const { return m_bRunning; }
  int Pid() const { return m_Child.Pid(); }
  hbt::DWORD BoundMs() const { return m_dwBoundMs; }
  // Looks at the script once, without waiting. kStillRunningAtBound comes
  // once, on the first look after the bound; the script is still watched
  // after it (kRunning until it ends). After any other outcome than
  // kRunning it is no longer watched.
  Outcome Check(hbt::DWORD now);
  // It ran past the bound (and may still run).
  bool IsPastBound() const { return m_bPastBound; }
  // The lines it wrote since the last call, in order, without their ends.
  std::vector<std::string> TakeLines();
  // Its last non-blank line, or empty.
  const std::string& LastLine() const { return m_strLastLine; }
  // How it ended: "exit status 1", "killed by signal 9", "ended with its
  // status unknown (No child processes)".
  const std::string& EndStatus() const { return m_strEndStatus; }

 private:
  void Drain();
  void TakeLine(std::string line);

  hbt::DWORD m_dwBoundMs;
  hbt::DWORD m_dwStarted = 0;
  bool m_bRunning = false;
  bool m_bPastBound = false;
  hbt::CWatchedProcess m_Child;
  std::string m_strPartial;
  std::vector<std::string> m_Lines;
  std::string m_strLastLine;
  std::string m_strEndStatus;
};

#endif
