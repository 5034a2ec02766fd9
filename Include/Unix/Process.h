// Child processes with a bound on their run time.
//
// RunProcess starts a program in a process group of its own, optionally
// feeds a text to its standard input, and waits for it. With a time limit,
// the whole group is killed once the limit is over, so a hung command (and
// anything it started) cannot hold up the caller for longer than that.
#ifndef HBT_UNIX_PROCESS_H
#define HBT_UNIX_PROCESS_H

#include <cstddef>
#include <optional>

#include "DataType.h"
#include "Unix/FileDescriptor.h"

namespace hbt {

struct SProcessOptions {
  // Path of the program, run as given (PATH is not searched).
  tstring Program;
  // The argument vector, argv[0] included.
  StringArray Arguments;
  // "NAME=value" entries; left empty, the child gets an empty environment.
  StringArray Environment;
  // Written to the child's standard input, which is closed after it. Without
  // it the child reads from /dev/null. A child that stops reading early only
  // loses the rest of the text.
  std::optional<tstring> Input;
  // Milliseconds the child may run; 0 waits however long it takes.
  DWORD TimeLimitMs = 0;
};

// Options for running command through "/bin/sh -c" with an empty environment.
SProcessOptions ShellCommandOptions(const tstring& command);

enum eProcessOutcome {
  poFailed,      // could not be started or waited for: see Error
  poExited,      // ended by itself: see ExitStatus
  poSignalled,   // ended by a signal it did not catch: see Signal
  poTimedOut,    // the time limit passed and the group was killed
  // It has ended, but how is not known: it could not be waited for (ECHILD,
  // as when SIGCHLD is ignored and the kernel reaped it). See Error.
  poStatusUnknown,
};

struct SProcessResult {
  eProcessOutcome Outcome = poFailed;
  int ExitStatus = 0;
  int Signal = 0;
  OSErrorType Error = 0;
  DWORD ElapsedMs = 0;

  bool Succeeded() const { return Outcome == poExited && ExitStatus == 0; }
};

// Runs the program and waits for it, at most TimeLimitMs when that is set.
// The child starts with default signal handling, an empty signal mask and no
// descriptor of the caller beyond its standard output and error.
SProcessResult RunProcess(const SProcessOptions& options);

// A short text for reports: "exit status 3", "killed by signal 9",
// "timed out after 5000 ms", "failed: No such file or directory",
// "ended with its status unknown (No child processes)".
tstring DescribeProcessResult(const SProcessResult& result);

// A child that the caller does not wait for but looks at from its own loop:
// Start returns at once, Ended tells without blocking whether the child has
// ended and how. Its standard output and error share one pipe that
// ReadOutput drains without blocking; its standard input is /dev/null. The
// child ignores SIGPIPE: it may outlive its watcher, and its writes must
// then fail rather than end it. Options' Input and TimeLimitMs are not
// used: the caller keeps its own bound. Dropping the watcher closes the
// pipe and leaves the child running.
class CWatchedProcess {
 public:
  CWatchedProcess() = default;
  CWatchedProcess(const CWatchedProcess&) = delete;
  CWatchedProcess& operator=(const CWatchedProcess&) = delete;

  // False, with the reason in *error (an errno), when the program could
  // not be started; a watcher that is still watching a child refuses too.
  bool Start(const SProcessOptions& options, int* error);
  bool IsWatching() const { return m_pid > 0; }
  int Pid() const { return m_pid; }
  // Appends to *text what the child wrote since the last call, at most
  // limit bytes; never waits.
  void ReadOutput(tstring* text, std::size_t limit);
  // True once the child has ended (result filled, the watcher free for the
  // next Start); false while it runs.
  bool Ended(SProcessResult* result);
  // Stops reading what is left: a process the child left behind that still
  // writes then gets EPIPE instead of blocking on a pipe nobody reads.
  void CloseOutput() { m_output.Reset(); }

 private:
  int m_pid = -1;
  FileDescriptor m_output;
  DWORD m_started = 0;
};

}  // namespace hbt

#endif
