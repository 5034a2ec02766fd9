/*
 * Exercises the process layer from the caller's side. Execute and ExecuteWithShell hand a command
 * to a shell and report only whether it was handed over. RunProcess starts a program with exact
 * arguments, environment, input and time limit and returns an SProcessResult. CWatchedProcess
 * starts a child and lets the caller poll its output and its end without blocking. Most tests
 * observe the child through files it writes in a ScratchDir or through /proc. Several tests change
 * process-wide state: descriptors 100 to 102, the trace output, signal settings and the
 * environment. They put that state back before their checks.
 */
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HBT.h"
#include "ScratchFiles.h"
#include "ShellExecute.h"
#include "Unix/Process.h"

namespace {

using foundation_test::ReadWholeFile;
using foundation_test::ScratchDir;
using foundation_test::StderrCapture;

// Every test's child is bounded: commands run under a limit or end by
// themselves within a second.
constexpr hbt::DWORD kLimitMs = 20000;

// Builds the options with ShellCommandOptions and runs them synchronously. The default kLimitMs
// keeps a stuck child from stalling the suite; TimeLimitKillsTheWholeGroup passes a short limit.
hbt::SProcessResult RunShell(const std::string& command, hbt::DWORD limitMs = kLimitMs) {
  hbt::SProcessOptions options = hbt::ShellCommandOptions(command);
  options.TimeLimitMs = limitMs;
  return hbt::RunProcess(options);
}

// Splits text on whitespace into a sorted set, so repeated tokens collapse and callers compare
// contents only. For env output this gives one token per entry only while no entry contains a
// space.
std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

// Execute's result reflects only whether the shell started, so exit 3 still gives true. The marker
// is checked right after the call, which shows Execute returned only once the command had
// finished.
TEST(ExecuteTest, TrueWhateverTheExitStatus) {
  ScratchDir scratch;
  const std::string marker = scratch.File("ran");
  EXPECT_TRUE(hbt::Execute(("touch " + marker + "; exit 3").c_str(), 0, false));
  EXPECT_TRUE(std::ifstream(marker).good()) << "the command did not run to its end first";
}

TEST(ExecuteTest, MissingCommandStillTrue) {
  ScratchDir scratch;
  // The shell's complaint about the missing program goes to the caller's stderr. Capturing it
  // shows the command really reached a shell.
  StderrCapture shellComplaint(scratch.File("stderr"));
  EXPECT_TRUE(hbt::Execute("/nonexistent/program-of-quellor", 0, false));
  EXPECT_NE(shellComplaint.Text().find("program-of-quellor"), std::string::npos);
  // What the child reported: the shell's status for a command it cannot find.
  const hbt::SProcessResult result = RunShell("/nonexistent/program-of-quellor 2>/dev/null");
  EXPECT_EQ(result.Outcome, hbt::poExited);
  EXPECT_EQ(result.ExitStatus, 127);
}

// One trace configuration and where its failure line is expected. threshold and echo are applied
// to CDebug. inFile says whether the line reaches the trace file. onStderr says whether it reaches
// captured stderr, which is checked only when echo is on.
struct ShellFailureCase {
  const char* name;
  hbt::TraceLevel threshold;
  bool echo;
  bool inFile;
  bool onStderr;
};

class ShellFailureTest : public ::testing::TestWithParam<ShellFailureCase> {};

// The child traces why the shell did not start, to the daemon's trace file
// (at a high descriptor, as a daemon's would be) and, with echo, to stderr.
TEST_P(ShellFailureTest, ChildTracesTheReasonAndTheCallerStillGetsTrue) {
  const ShellFailureCase& c = GetParam();
  ScratchDir scratch;
  const std::string tracePath = scratch.File("agtrace.log");
  // The trace file is moved to descriptor 102, away from the standard ones, and the first
  // descriptor is closed so that only 102 refers to the file.
  const int fd = ::open(tracePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(::dup2(fd, 102), 102);
  ::close(fd);
  StderrCapture capture(scratch.File("stderr"));
  hbt::CDebug::SetDefaultOutput(::fdopen(102, "w"));
  hbt::CDebug::SetConsoleOutput(c.echo);
  hbt::CDebug::SetTraceLevel(c.threshold);

  // The before and after markers bracket the call, so the expected file text also checks that the
  // child's line lands between them.
  hbt::CDebug::Trace(hbt::levelError, "before\n");
  // /nonexistent/sh cannot be executed, so the failure with ENOENT is traced from the child, while
  // the caller still gets true.
  EXPECT_TRUE(hbt::ExecuteWithShell("/nonexistent/sh", "true"));
  hbt::CDebug::Trace(hbt::levelError, "after\n");

  // The defaults are restored before the checks: info threshold, no echo and stderr output. Later
  // tests then start the same way whatever this case set.
  hbt::CDebug::SetTraceLevel(hbt::levelInfo);
  hbt::CDebug::SetConsoleOutput(false);
  hbt::CDebug::SetDefaultOutput(stderr);
  const std::string line = "T1:failed system execute call err=No such file or directory\n";
  // A threshold at or above levelError admits the error-level markers. BelowThreshold uses
  // levelSuccess, and the table expects that case to drop the child's line too.
  const std::string around = c.threshold >= hbt::levelError ? "T1:before\n" : "";
  const std::string after = c.threshold >= hbt::levelError ? "T1:after\n" : "";
  EXPECT_EQ(ReadWholeFile(tracePath), around + (c.inFile ? line : "") + after);
  // With echo off, captured stderr must be empty even though the child failed. With echo on, it
  // mirrors the file for these cases.
  EXPECT_EQ(capture.Text(), c.echo ? around + (c.onStderr ? line : "") + after : "");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ShellFailureTest,
    ::testing::Values(ShellFailureCase{"FileOnly", hbt::levelInfo, false, true, false},
                      ShellFailureCase{"FileAndEcho", hbt::levelError, true, true, true},
                      ShellFailureCase{"BelowThreshold", hbt::levelSuccess, true, false, false}),
    [](const ::testing::TestParamInfo<ShellFailureCase>& info) {
      // Each instance is named after its name field, so a failure names FileOnly, FileAndEcho or
      // BelowThreshold.
      return std::string(info.param.name);
    });

// A null command gives false, unlike the commands above that reach a shell.
TEST(ExecuteTest, NullCommandIsFalse) { EXPECT_FALSE(hbt::Execute(nullptr)); }

TEST(ExecuteTest, CommandTextReachesTheShellUnchanged) {
  ScratchDir scratch;
  const std::string out = scratch.File("out");
  // The format text with % and quotes must reach printf untouched; the file must then read exactly
  // On Battery|5.
  ASSERT_TRUE(hbt::Execute(("printf '%s|%d' 'On Battery' 5 > " + out).c_str()));
  EXPECT_EQ(ReadWholeFile(out), "On Battery|5");
}

// The environment holds nothing from the daemon; the shell itself only adds
// PWD.
TEST(ExecuteTest, EnvironmentIsEmpty) {
  ScratchDir scratch;
  const std::string out = scratch.File("env");
  ::setenv("QUELLOR_SECRET_PROBE", "leak", 1);
  ASSERT_TRUE(hbt::Execute(("/usr/bin/env > " + out).c_str()));
  ::unsetenv("QUELLOR_SECRET_PROBE");
  // rfind(prefix, 0) == 0 is a starts-with test, so any token not beginning with PWD= fails,
  // including the probe set just before. An empty output passes.
  for (const std::string& entry : Words(ReadWholeFile(out))) {
    EXPECT_EQ(entry.rfind("PWD=", 0), 0u) << entry;
  }
}

// Runs a child the way each runner does and gives what it wrote to out.
using Runner = void (*)(const std::string& command);

// Both runners assert success inside. An ASSERT in a helper only returns from the helper, so the
// calling test goes on to its checks, which then fail on missing output.
void ByExecute(const std::string& command) { ASSERT_TRUE(hbt::Execute(command.c_str())); }
void ByRunProcess(const std::string& command) {
  const hbt::SProcessResult result = RunShell(command);
  // On failure the message describes the result, so the log names the exit status or signal.
  ASSERT_EQ(result.Outcome, hbt::poExited) << hbt::DescribeProcessResult(result);
}

// Each test runs once per runner, holding Execute and RunProcess to the same rules about inherited
// state.
class ChildStateTest : public ::testing::TestWithParam<Runner> {};

TEST_P(ChildStateTest, NoDescriptorOfTheCallerLeaks) {
  ScratchDir scratch;
  // Descriptors a daemon holds: a plain one without close-on-exec, and the
  // trace file, both placed at numbers the listing program will not use.
  const int plain = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(plain, 0);
  ASSERT_EQ(::dup2(plain, 100), 100);
  ::close(plain);
  const int traceFd = ::open(scratch.File("agtrace.log").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(::dup2(traceFd, 101), 101);
  ::close(traceFd);
  FILE* trace = ::fdopen(101, "w");
  hbt::CDebug::SetDefaultOutput(trace);

  const std::string out = scratch.File("fds");
  // The runner is called while 100 is open and 101 is the trace output, so a child that inherited
  // either would list it.
  GetParam()("/bin/ls -1 /proc/self/fd > " + out);

  // Both descriptors are released before reading the listing, so no later test inherits them.
  hbt::CDebug::SetDefaultOutput(stderr);  // closes 101
  ::close(100);
  const std::set<std::string> open = Words(ReadWholeFile(out));
  EXPECT_EQ(open.count("100"), 0u);
  EXPECT_EQ(open.count("101"), 0u);
  // 0, 1, 2 and the directory ls reads.
  EXPECT_LE(open.size(), 4u) << ReadWholeFile(out);
}

TEST_P(ChildStateTest, SignalsStartAtTheirDefaults) {
  ScratchDir scratch;
  // SIGPIPE and SIGUSR1 are set to ignored, and SIGTERM and SIGHUP are blocked, in the caller.
  // Ignored dispositions and the mask survive exec, so the child shows them unless the runner
  // resets them.
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  struct sigaction savedPipe, savedUsr1;
  ::sigaction(SIGPIPE, &ignore, &savedPipe);
  ::sigaction(SIGUSR1, &ignore, &savedUsr1);
  sigset_t block, savedMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &block, &savedMask);

  const std::string out = scratch.File("status");
  // grep prints the SigIgn and SigBlk lines of its own status. Each line is a hex mask with bit
  // n-1 standing for signal n.
  GetParam()("/bin/grep -E '^(SigIgn|SigBlk):' /proc/self/status > " + out);

  ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  ::sigaction(SIGPIPE, &savedPipe, nullptr);
  ::sigaction(SIGUSR1, &savedUsr1, nullptr);
  // Only the standard signals count: glibc reserves 32 and 33 and refuses to
  // change them, so whatever the test runner's parent left there stays.
  const std::string status = ReadWholeFile(out);
  std::istringstream lines(status);
  std::string name, mask;
  int seen = 0;
  while (lines >> name >> mask) {
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    // 0x7fffffff covers signals 1 to 31. For example, an inherited ignored SIGPIPE (13) would set
    // bit 12, 0x1000, and fail here.
    EXPECT_EQ(bits & 0x7fffffffULL, 0u) << status;
    ++seen;
  }
  // Exactly two lines must be parsed, so an empty or unreadable file fails rather than passing
  // with no masks checked.
  EXPECT_EQ(seen, 2) << status;
}

INSTANTIATE_TEST_SUITE_P(Runners, ChildStateTest, ::testing::Values(&ByExecute, &ByRunProcess),
                         [](const ::testing::TestParamInfo<Runner>& info) {
                           // Index 0 is &ByExecute, the first value, so the instances are named
                           // Execute and RunProcess.
                           return std::string(info.index == 0 ? "Execute" : "RunProcess");
                         });

TEST(RunProcessTest, ReportsTheExitStatus) {
  const hbt::SProcessResult result = RunShell("exit 3");
  EXPECT_EQ(result.Outcome, hbt::poExited);
  EXPECT_EQ(result.ExitStatus, 3);
  EXPECT_FALSE(result.Succeeded());
  // The description text is checked word for word: exit 3 reads exit status 3. Succeeded is false
  // for it and true for the exit 0 of true.
  EXPECT_EQ(hbt::DescribeProcessResult(result), "exit status 3");
  EXPECT_TRUE(RunShell("true").Succeeded());
}

TEST(RunProcessTest, ReportsTheSignalThatEndedTheChild) {
  // $$ is the shell's own pid, so the shell signals itself. The result is poSignalled with
  // SIGTERM, described by its number 15.
  const hbt::SProcessResult result = RunShell("kill -TERM $$");
  EXPECT_EQ(result.Outcome, hbt::poSignalled);
  EXPECT_EQ(result.Signal, SIGTERM);
  EXPECT_EQ(hbt::DescribeProcessResult(result), "killed by signal 15");
}

TEST(RunProcessTest, ProgramRunsWithoutAShell) {
  ScratchDir scratch;
  const std::string out = scratch.File("copy");
  hbt::SProcessOptions options;
  options.Program = "/bin/cp";
  // The first element is passed as argv[0]. Only the success of this run is checked; the second
  // run overwrites out.
  options.Arguments = {"cp", "/proc/self/cmdline", out};
  options.TimeLimitMs = kLimitMs;
  ASSERT_TRUE(hbt::RunProcess(options).Succeeded());
  // Arguments arrive exactly as given, with no shell to split or expand them.
  options.Program = "/bin/sh";
  // With sh -c, the word after the script becomes $0 and the next two become $1 and $2. The
  // literal $HOME * ;x reaches printf unexpanded only if each argument is passed as one argv
  // entry.
  options.Arguments = {"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", "$HOME * ;x", out};
  ASSERT_TRUE(hbt::RunProcess(options).Succeeded());
  EXPECT_EQ(ReadWholeFile(out), "$HOME * ;x");
}

TEST(RunProcessTest, MissingProgramIsReportedAsFailed) {
  hbt::SProcessOptions options;
  options.Program = "/nonexistent/program-of-quellor";
  options.Arguments = {"program-of-quellor"};
  const hbt::SProcessResult result = hbt::RunProcess(options);
  // With no shell in between, an unexecutable program is poFailed with its errno, not an exit
  // status of 127.
  EXPECT_EQ(result.Outcome, hbt::poFailed);
  EXPECT_EQ(result.Error, ENOENT);
  EXPECT_EQ(hbt::DescribeProcessResult(result), "failed: No such file or directory");
}

TEST(RunProcessTest, EmptyProgramIsRejected) {
  // Default options have no Program, and RunProcess rejects them with EINVAL.
  const hbt::SProcessResult result = hbt::RunProcess(hbt::SProcessOptions());
  EXPECT_EQ(result.Outcome, hbt::poFailed);
  EXPECT_EQ(result.Error, EINVAL);
}

TEST(RunProcessTest, EnvironmentIsExactlyTheGivenOne) {
  ScratchDir scratch;
  const std::string out = scratch.File("env");
  hbt::SProcessOptions options = hbt::ShellCommandOptions("/usr/bin/env > " + out);
  options.Environment = {"LANG=C", "TZ=UTC"};
  options.TimeLimitMs = kLimitMs;
  ASSERT_TRUE(hbt::RunProcess(options).Succeeded());
  std::set<std::string> entries = Words(ReadWholeFile(out));
  // The shell adds PWD on its own. The range from PWD= up to PWD> removes every entry starting
  // with PWD=, because > follows = in ASCII, before the exact comparison.
  entries.erase(entries.lower_bound("PWD="), entries.lower_bound("PWD>"));
  EXPECT_EQ(entries, (std::set<std::string>{"LANG=C", "TZ=UTC"}));
}

TEST(RunProcessTest, FeedsTheInputAndClosesIt) {
  ScratchDir scratch;
  const std::string out = scratch.File("in");
  hbt::SProcessOptions options = hbt::ShellCommandOptions("cat > " + out);
  // The % sequence and newlines show the input passes byte for byte. cat reads until end of input,
  // so its ending at all shows the pipe was closed after writing.
  options.Input = "UPS on battery: 100% %s\nsecond line\n";
  options.TimeLimitMs = kLimitMs;
  ASSERT_TRUE(hbt::RunProcess(options).Succeeded());
  EXPECT_EQ(ReadWholeFile(out), *options.Input);
}

TEST(RunProcessTest, FeedsInputLargerThanAnyBuffer) {
  ScratchDir scratch;
  const std::string out = scratch.File("in");
  hbt::SProcessOptions options = hbt::ShellCommandOptions("cat > " + out);
  std::string text;
  // The text grows until it reaches 3 MiB, far more than a pipe buffer holds. RunProcess must
  // therefore keep writing while the child reads.
  for (int i = 0; text.size() < 3 * 1024 * 1024; ++i) text += std::to_string(i) + "\n";
  options.Input = text;
  options.TimeLimitMs = kLimitMs;
  ASSERT_TRUE(hbt::RunProcess(options).Succeeded());
  EXPECT_TRUE(ReadWholeFile(out) == text);  // not EXPECT_EQ: 3 MB in a failure message
}

TEST(RunProcessTest, ChildThatIgnoresItsInputDoesNotHurtTheCaller) {
  // The shell closes its input and exits 4 without reading, so the 2 MiB of input meets a pipe
  // with no reader. The caller must survive those writes and still report the child's exit 4.
  hbt::SProcessOptions options = hbt::ShellCommandOptions("exec 0<&-; exit 4");
  options.Input = std::string(2 * 1024 * 1024, 'x');
  options.TimeLimitMs = kLimitMs;
  const hbt::SProcessResult result = hbt::RunProcess(options);
  EXPECT_EQ(result.Outcome, hbt::poExited);
  EXPECT_EQ(result.ExitStatus, 4);
}

TEST(RunProcessTest, WithoutInputTheChildReadsNothing) {
  ScratchDir scratch;
  const std::string out = scratch.File("in");
  // With no Input, cat must find its input empty and end, leaving the file empty.
  const hbt::SProcessResult result = RunShell("cat > " + out);
  ASSERT_TRUE(result.Succeeded()) << hbt::DescribeProcessResult(result);
  EXPECT_EQ(ReadWholeFile(out), "");
}

// A missing /proc entry, or state Z (zombie), counts as gone. The state is read after the last ')'
// because the command name in parentheses may itself hold spaces or ')'. For example, in '123
// (sleep) Z ...' the Z sits at close+2.
bool ProcessIsGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(RunProcessTest, TimeLimitKillsTheWholeGroup) {
  ScratchDir scratch;
  const std::string pidFile = scratch.File("pid");
  const auto start = std::chrono::steady_clock::now();
  const hbt::SProcessResult result =
      RunShell("sleep 60 & echo $! > " + pidFile + "; wait", 3000);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(result.Outcome, hbt::poTimedOut);
  // The limit leaves the shell ample time to start its child and note it,
  // however loaded the machine.
  EXPECT_GE(result.ElapsedMs, 3000u);
  // Far below the 60 s sleep, which shows the call returned at the limit instead of waiting for
  // the background child.
  EXPECT_LT(elapsed, std::chrono::seconds(30));
  EXPECT_EQ(hbt::DescribeProcessResult(result).rfind("timed out after ", 0), 0u);

  const pid_t background = static_cast<pid_t>(std::stol(ReadWholeFile(pidFile)));
  bool gone = false;
  // Polls up to 500 times at 10 ms, about 5 s, because the orphaned sleep may take a moment to be
  // killed or become a zombie.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = ProcessIsGone(background);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the command's own child outlived the time limit";
}

TEST(RunProcessTest, ChildEndingWithinTheLimitIsNotKilled) {
  const hbt::SProcessResult result = RunShell("sleep 0.2; exit 5", 10000);
  EXPECT_EQ(result.Outcome, hbt::poExited);
  EXPECT_EQ(result.ExitStatus, 5);
  // ElapsedMs covers at least the 0.2 s sleep. The 10 s limit, well above that, must leave exit
  // status 5 intact.
  EXPECT_GE(result.ElapsedMs, 200u);
}

// ---- a child watched from the caller's loop

// Looks at the child until it ends (bounded), collecting its output.
hbt::SProcessResult WatchToTheEnd(hbt::CWatchedProcess& child, std::string* output) {
  hbt::SProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Ended polls without waiting. Output is drained each round, at most 1 MiB per read, so the
  // child's pipe does not fill while it runs. After the deadline, each later round sends SIGKILL
  // until Ended reports the end.
  while (!child.Ended(&result)) {
    child.ReadOutput(output, 1 << 20);
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the child did not end";
      ::kill(child.Pid(), SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A last read after Ended picks up output written just before the child ended.
  child.ReadOutput(output, 1 << 20);
  return result;
}

TEST(WatchedProcessTest, StartsWithoutWaitingAndGivesStatusAndBothOutputs) {
  ScratchDir scratch;
  // The child waits for the test's word on a FIFO: Start must have come
  // back while it still waits.
  const std::string gate = scratch.File("gate");
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  hbt::CWatchedProcess child;
  int error = -1;
  // The script first blocks reading from the FIFO, so it cannot end until the test writes. Start
  // returning here, and Ended giving false, show that Start does not wait.
  ASSERT_TRUE(child.Start(
      hbt::ShellCommandOptions("read word < " + gate + "; echo out; echo err >&2; exit 3"),
      &error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(child.IsWatching());
  hbt::SProcessResult result;
  EXPECT_FALSE(child.Ended(&result));
  {
    // Opening a FIFO for writing blocks until the child opens it for reading. Leaving the scope
    // closes it, so read gets its whole line.
    std::ofstream word(gate);
    word << "go\n";
  }
  std::string output;
  result = WatchToTheEnd(child, &output);
  EXPECT_EQ(result.Outcome, hbt::poExited);
  EXPECT_EQ(result.ExitStatus, 3);
  // Both streams arrive in one output, in the order the script wrote them.
  EXPECT_EQ(output, "out\nerr\n");
  EXPECT_FALSE(child.IsWatching());
}

TEST(WatchedProcessTest, ReportsTheSignalAndAMissingProgram) {
  hbt::CWatchedProcess child;
  int error = 0;
  ASSERT_TRUE(child.Start(hbt::ShellCommandOptions("kill -TERM $$"), &error));
  std::string output;
  const hbt::SProcessResult result = WatchToTheEnd(child, &output);
  EXPECT_EQ(result.Outcome, hbt::poSignalled);
  EXPECT_EQ(result.Signal, SIGTERM);

  hbt::SProcessOptions missing;
  missing.Program = "/nonexistent/program-of-quellor";
  missing.Arguments = {missing.Program};
  // The same object is reused after its first child ended. A missing program makes Start return
  // false with ENOENT and leaves nothing watched.
  EXPECT_FALSE(child.Start(missing, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(child.IsWatching());
}

TEST(WatchedProcessTest, ReadingNeverWaitsAndIsBounded) {
  hbt::CWatchedProcess child;
  int error = 0;
  // Much output, then a child that keeps the pipe open without writing.
  ASSERT_TRUE(child.Start(hbt::ShellCommandOptions("head -c 100000 /dev/zero; exec sleep 30"),
                          &error));
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (output.size() < 100000 && std::chrono::steady_clock::now() < deadline) {
    const std::size_t before = output.size();
    child.ReadOutput(&output, 1000);
    // Each read adds at most its 1000-byte bound.
    EXPECT_LE(output.size() - before, 1000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(output.size(), 100000u);
  // Nothing more to read: a read that waited would wait for the child's
  // end, and the child would be found ended.
  child.ReadOutput(&output, 1000);
  hbt::SProcessResult result;
  EXPECT_FALSE(child.Ended(&result));
  ::kill(child.Pid(), SIGKILL);
  // SIGKILL ends the sleep, so WatchToTheEnd finishes quickly and reports poSignalled.
  result = WatchToTheEnd(child, &output);
  EXPECT_EQ(result.Outcome, hbt::poSignalled);
}

TEST(WatchedProcessTest, ChildOutlivingItsWatcherIsNotEndedByItsWrites) {
  ScratchDir scratch;
  const std::string done = scratch.File("done");
  pid_t pid = -1;
  {
    hbt::CWatchedProcess child;
    int error = 0;
    ASSERT_TRUE(child.Start(
        hbt::ShellCommandOptions("sleep 0.5; echo after; echo $? > " + done), &error));
    // The watcher is destroyed while the child still sleeps, so the later echo writes to output
    // whose reader is gone.
    pid = child.Pid();
  }
  int status = 0;
  // The test reaps the child itself. waitpid succeeding, and WIFEXITED holding, require the
  // watcher's destruction to have neither reaped nor killed it.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
  // echo's write failed (EPIPE) instead of ending the script.
  EXPECT_EQ(ReadWholeFile(done), "1\n");
}

}  // namespace
