// The OS shutdown script as the main loop watches it: never waited for, its
// output taken line by line and bounded, and a script that outlasts the
// bound taken as the shutdown under way.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "OSShutdownRun.h"
#include "support/ScratchDir.h"

namespace {

std::string Script(quellor::test::ScratchDir& dir, const std::string& body) {
  return dir.WriteScript("osshutdown", body, 0700);
}

// Checks as the loop does, every 10 ms, until an outcome (20 s at most).
COSShutdownRun::Outcome CheckUntilDone(COSShutdownRun& run, std::vector<std::string>* lines) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const COSShutdownRun::Outcome outcome = run.Check(hbt::GetMillSecCount());
    for (std::string& line : run.TakeLines()) lines->push_back(line);
    if (outcome != COSShutdownRun::Outcome::kRunning) return outcome;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the script was watched for 20 s";
      ::kill(run.Pid(), SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(OSShutdownRun, LinesAreTakenCleanAndTheLastOneKept) {
  quellor::test::ScratchDir dir{"quellor-osshutdown"};
  COSShutdownRun run(20000);
  int error = 0;
  const std::string longLine(1000, 'x');
  ASSERT_TRUE(run.Start(Script(dir, "printf 'one\\r\\n\\n  \\ntab\\there\\n'\necho " + longLine +
                                        "\nprintf 'Access denied' >&2\nexit 1\n"),
                        {}, hbt::GetMillSecCount(), &error));
  std::vector<std::string> lines;
  EXPECT_EQ(CheckUntilDone(run, &lines), COSShutdownRun::Outcome::kFailed);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "one");
  EXPECT_EQ(lines[1], "tab?here");
  EXPECT_EQ(lines[2], std::string(400, 'x'));
  EXPECT_EQ(lines[3], "Access denied");
  EXPECT_EQ(run.LastLine(), "Access denied");
  EXPECT_EQ(run.EndStatus(), "exit status 1");
  EXPECT_FALSE(run.IsRunning());
}

// Past the bound the script is taken as under way, once, and still watched:
// how it ends later is seen, a failure above all.
TEST(OSShutdownRun, AScriptStillRunningAtTheBoundIsTakenAsUnderWayAndStillWatched) {
  struct Case {
    const char* exit;
    COSShutdownRun::Outcome outcome;
  } cases[] = {{"exit 1", COSShutdownRun::Outcome::kFailed},
               {"exit 0", COSShutdownRun::Outcome::kSucceeded}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit);
    quellor::test::ScratchDir dir{"quellor-osshutdown"};
    COSShutdownRun run(300);
    int error = 0;
    ASSERT_TRUE(run.Start(Script(dir, "echo stopping\n"
                                      "while [ ! -e \"$(dirname \"$0\")/release\" ]; do sleep 0.05; "
                                      "done\necho 'Access denied'\n" +
                                          std::string(c.exit) + "\n"),
                          {}, hbt::GetMillSecCount(), &error));
    std::vector<std::string> lines;
    EXPECT_EQ(CheckUntilDone(run, &lines), COSShutdownRun::Outcome::kStillRunningAtBound);
    EXPECT_TRUE(run.IsRunning());
    EXPECT_TRUE(run.IsPastBound());
    EXPECT_EQ(run.Check(hbt::GetMillSecCount()), COSShutdownRun::Outcome::kRunning);
    dir.Write("release", "");
    EXPECT_EQ(CheckUntilDone(run, &lines), c.outcome);
    EXPECT_EQ(lines, (std::vector<std::string>{"stopping", "Access denied"}));
    EXPECT_FALSE(run.IsRunning());
  }
}

TEST(OSShutdownRun, SuccessAndTheEnvironmentGiven) {
  quellor::test::ScratchDir dir{"quellor-osshutdown"};
  COSShutdownRun run(20000);
  int error = 0;
  ASSERT_TRUE(run.Start(Script(dir, "echo \"$WHO\"\n"), {"WHO=quellor"}, hbt::GetMillSecCount(),
                        &error));
  std::vector<std::string> lines;
  EXPECT_EQ(CheckUntilDone(run, &lines), COSShutdownRun::Outcome::kSucceeded);
  EXPECT_EQ(lines, std::vector<std::string>{"quellor"});
  EXPECT_EQ(run.EndStatus(), "exit status 0");
}

// With SIGCHLD ignored (as a parent's trap '' CHLD leaves it) the kernel
// reaps the script, and waitpid finds no child: it has ended, how is not
// known, and nothing says it failed.
TEST(OSShutdownRun, AScriptThatCannotBeWaitedForEndedWithItsStatusUnknown) {
  quellor::test::ScratchDir dir{"quellor-osshutdown"};
  COSShutdownRun run(20000);
  int error = 0;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
  const bool started =
      run.Start(Script(dir, "echo halting\n"), {}, hbt::GetMillSecCount(), &error);
  std::vector<std::string> lines;
  const COSShutdownRun::Outcome outcome =
      started ? CheckUntilDone(run, &lines) : COSShutdownRun::Outcome::kFailed;
  ::sigaction(SIGCHLD, &before, nullptr);
  ASSERT_TRUE(started) << error;
  EXPECT_EQ(outcome, COSShutdownRun::Outcome::kEndedStatusUnknown);
  EXPECT_EQ(run.EndStatus(), "ended with its status unknown (No child processes)");
  EXPECT_EQ(lines, std::vector<std::string>{"halting"});
  EXPECT_FALSE(run.IsRunning());
}

}  // namespace
