// The firing rule and the four local actions, driven pass by pass with
// chosen clock readings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <functional>

#include "EventFakes.h"
#include "UPSActionBroadcast.h"
#include "UPSActionLog.h"
#include "UPSActionShutdown.h"
#include "UPSActionSysCmd.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

namespace {

using events_test::CommandOnlyUPS;
using events_test::FakeServices;
using events_test::RecordingUPS;
using events_test::ReportCatcher;
using quellor::test::ScratchDir;
using quellor::test::TraceCapture;

// One alarm's life: (time, present) for each pass.
struct Pass {
  hbt::DWORD now;
  bool active;
};

// ---- the firing rule, through the broadcast action --------------------------

struct RuleCase {
  const char* what;
  hbt::DWORD setup;
  int delaySeconds;
  std::vector<Pass> passes;
  std::vector<std::string> expected;  // the broadcasts, in order
};

class FiringRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(FiringRuleTest, BroadcastsFollowTheRule) {
  const RuleCase& c = GetParam();
  ScratchDir dir("rule");
  dir.Write("wall", "#!/bin/sh\ncat >> '" + dir.File("out") + "'\necho >> '" + dir.File("out") +
                        "'\n");
  ASSERT_EQ(::chmod(dir.File("wall").c_str(), 0755), 0);
  FakeServices services;
  services.broadcastProgram = dir.File("wall");
  CUPSActionBroadcast action(services, c.setup, c.delaySeconds);
  for (const Pass& pass : c.passes) action.DoAction(pass.now, pass.active, "On Battery", nullptr);
  std::string expected;
  for (const std::string& line : c.expected) expected += line + "\n";
  EXPECT_EQ(dir.Read("out"), expected) << c.what;
}

const hbt::DWORD kNearWrap = 0xFFFFF000u;  // 4096 ms before the clock wraps

INSTANTIATE_TEST_SUITE_P(
    Cases, FiringRuleTest,
    ::testing::Values(
        RuleCase{"delay 0: added at once, removed on clearing", 1000, 0,
                 {{1000, true}, {2000, true}, {3000, false}},
                 {"On Battery added", "On Battery removed"}},
        RuleCase{"cleared before the delay: nothing at all", 1000, 10,
                 {{1000, true}, {4000, true}, {6000, false}},
                 {}},
        RuleCase{"fires once the delay has passed, never twice", 1000, 10,
                 {{1000, true}, {10999, true}, {11000, true}, {12000, true}, {13000, false}},
                 {"On Battery added", "On Battery removed"}},
        RuleCase{"negative delay has passed from the start", 1000, -5,
                 {{1000, true}},
                 {"On Battery added"}},
        RuleCase{"the wrap does not fire early", kNearWrap, 10,
                 {{kNearWrap, true}, {kNearWrap + 5000, true}, {kNearWrap + 9999, true}},
                 {}},
        RuleCase{"the wrap does not hold it back", kNearWrap, 10,
                 {{kNearWrap, true}, {kNearWrap + 5000, true}, {kNearWrap + 10000, true}},
                 {"On Battery added"}},
        RuleCase{"set up just after boot", 0, 2,
                 {{0, true}, {1500, true}, {2000, true}, {2500, false}},
                 {"On Battery added", "On Battery removed"}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return "case" + std::to_string(info.index); });

// ---- event log --------------------------------------------------------------

TEST(LogActionTest, RecordsAddedOnTheFirstPassAndRemovedOnClearing) {
  FakeServices services;
  CUPSActionLog action(services);
  action.DoAction(1000, true, "On Battery", nullptr);
  ASSERT_EQ(services.records.size(), 1u);
  EXPECT_EQ(services.records[0], (std::vector<std::string>{"Alarm On Battery", "added"}));
  action.DoAction(2000, true, "On Battery", nullptr);
  action.DoAction(3000, false, "On Battery", nullptr);
  ASSERT_EQ(services.records.size(), 2u);
  EXPECT_EQ(services.records[1], (std::vector<std::string>{"Alarm On Battery", "removed"}));
}

TEST(LogActionTest, AnUnnamedAlarmGetsTheBarePrefix) {
  FakeServices services;
  CUPSActionLog action(services);
  action.DoAction(1000, true, "", nullptr);
  ASSERT_EQ(services.records.size(), 1u);
  EXPECT_EQ(services.records[0][0], "Alarm ");
}

// ---- shutdown ---------------------------------------------------------------

class ShutdownActionTest : public ::testing::Test {
 protected:
  void SetUp() override { services.device = &ups; }

  void Run(CUPSActionShutdown& action, std::initializer_list<Pass> passes) {
    for (const Pass& pass : passes) action.DoAction(pass.now, pass.active, "On Battery", nullptr);
  }

  ReportCatcher reports;
  RecordingUPS ups;
  FakeServices services;
};

TEST_F(ShutdownActionTest, OSDelayZeroShutsDownOnTheSecondPass) {
  CUPSActionShutdown action(services, 1000, 0, -1);
  Run(action, {{1000, true}});
  EXPECT_EQ(services.shutdowns, 0);
  Run(action, {{1001, true}});
  EXPECT_EQ(services.shutdowns, 1);
  Run(action, {{2000, true}, {3000, false}});
  EXPECT_EQ(services.shutdowns, 1);
  EXPECT_TRUE(ups.delayed.empty());
  EXPECT_TRUE(ups.commands.empty());
}

// The OS deadline counts the time since set-up, so the clock's wrap in
// between neither starts the shutdown early nor holds it back a wrap long.
TEST_F(ShutdownActionTest, OSDeadlineAcrossTheClockWrap) {
  CUPSActionShutdown action(services, kNearWrap, 10, -1);
  Run(action, {{kNearWrap, true}, {kNearWrap + 5000, true}, {kNearWrap + 10000, true}});
  EXPECT_EQ(services.shutdowns, 0);
  Run(action, {{kNearWrap + 10001, true}});
  EXPECT_EQ(services.shutdowns, 1);
}

TEST_F(ShutdownActionTest, OSDelayMinusOneNeverShutsDown) {
  CUPSActionShutdown action(services, 1000, -1, -1);
  EXPECT_FALSE(action.IsOSShutdownEnabled());
  Run(action, {{1000, true}, {100000, true}, {10000000, true}, {10000001, false}});
  EXPECT_EQ(services.shutdowns, 0);
}

TEST_F(ShutdownActionTest, UPSCommandGoesOutAtOnceAndIsAbortedWhenTheAlarmClears) {
  CUPSActionShutdown action(services, 1000, 300, 120);
  Run(action, {{1000, true}});
  ASSERT_EQ(ups.delayed.size(), 1u);
  EXPECT_EQ(ups.delayed[0].Kind, "shutdown");
  EXPECT_EQ(ups.delayed[0].Shutdown, 120);
  Run(action, {{60000, true}, {101000, false}});
  EXPECT_EQ(ups.delayed.size(), 1u);  // sent once only
  ASSERT_EQ(ups.commands.size(), 1u);
  EXPECT_EQ(ups.commands[0].Id, hbt::IDUPS_COMMAND_ABORT_SHUTDOWN);
  EXPECT_TRUE(ups.commands[0].Values.empty());
  Run(action, {{400000, false}});
  EXPECT_EQ(services.shutdowns, 0);
}

TEST_F(ShutdownActionTest, OSShutdownAfterItsDelayDoesNotAbortTheUPS) {
  CUPSActionShutdown action(services, 1000, 300, 120);
  Run(action, {{1000, true}, {301000, true}});
  EXPECT_EQ(services.shutdowns, 0);  // the deadline is not yet behind us
  Run(action, {{301001, true}});
  EXPECT_EQ(services.shutdowns, 1);
  EXPECT_TRUE(ups.commands.empty());
}

TEST_F(ShutdownActionTest, PlainCommandCarriesTheDelayInSeconds) {
  CommandOnlyUPS plain;
  services.device = &plain;
  CUPSActionShutdown action(services, 1000, -1, 45);
  Run(action, {{1000, true}, {2000, false}});
  ASSERT_EQ(plain.commands.size(), 2u);
  EXPECT_EQ(plain.commands[0].Id, hbt::IDUPS_COMMAND_SHUTDOWN);
  EXPECT_EQ(plain.commands[0].Values, std::vector<int>{45});
  EXPECT_EQ(plain.commands[1].Id, hbt::IDUPS_COMMAND_ABORT_SHUTDOWN);
}

TEST_F(ShutdownActionTest, ClearingWithoutUPSPartSendsNoAbort) {
  CUPSActionShutdown action(services, 1000, 600, -1);
  Run(action, {{1000, true}, {2000, false}});
  EXPECT_TRUE(ups.delayed.empty());
  EXPECT_TRUE(ups.commands.empty());
}

// A command that cannot go out is an error for the user and for syslog, in
// every mode: the power of the server depends on it.
TEST_F(ShutdownActionTest, CommandThatCannotGoOutIsReportedToUserAndSyslog) {
  std::vector<std::string> syslog;
  CQLRException::SetSyslogWriter([&](int, const char* line) { syslog.push_back(line); });
  ups.SetConnected(false);
  CUPSActionShutdown action(services, 1000, -1, 10);
  Run(action, {{1000, true}, {2000, true}});
  CQLRException::SetSyslogWriter(nullptr);
  EXPECT_TRUE(ups.delayed.empty());
  EXPECT_TRUE(ups.commands.empty());
  ASSERT_EQ(reports.reports.size(), 1u);  // not repeated on later passes
  EXPECT_EQ(reports.reports[0].rfind("Error:", 0), 0u) << reports.reports[0];
  EXPECT_EQ(syslog.size(), 1u);
}

TEST_F(ShutdownActionTest, MissingDeviceIsReportedAndTheOSPartStillRuns) {
  services.device = nullptr;
  CUPSActionShutdown action(services, 1000, 0, 10);
  Run(action, {{1000, true}, {2000, true}, {3000, false}});
  EXPECT_EQ(services.shutdowns, 1);
  // The command on the first pass; it reached no UPS, so nothing is
  // aborted on clearing.
  ASSERT_EQ(reports.reports.size(), 1u);
  EXPECT_EQ(reports.reports[0].rfind("Error:", 0), 0u) << reports.reports[0];
}

// A driver that fails in ways the suite does not: the OS shutdown still
// comes on time, and each failure is reported once.
class BrokenUPS : public RecordingUPS {
 public:
  void DelayedShutdown(int seconds) override {
    if (seconds == 10) throw std::runtime_error("driver bug");
    throw 42;
  }
};

TEST_F(ShutdownActionTest, AnyFailureOfTheUPSCommandLeavesTheOSShutdownOnTime) {
  BrokenUPS broken;
  services.device = &broken;
  for (int upsDelay : {10, 20}) {
    SCOPED_TRACE(upsDelay);
    reports.reports.clear();
    services.shutdowns = 0;
    CUPSActionShutdown action(services, 1000, 5, upsDelay);
    Run(action, {{1000, true}, {3000, true}, {6000, true}});
    EXPECT_EQ(services.shutdowns, 0);
    Run(action, {{6001, true}});
    EXPECT_EQ(services.shutdowns, 1);
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(reports.reports[0].rfind("Error:", 0), 0u) << reports.reports[0];
  }
}

// A UPS silent when the alarm came is owed its command: it gets what is
// left of its delay once it answers, and only once.
TEST_F(ShutdownActionTest, OwedCommandGoesOutWithTheDelayLeftWhenTheUPSAnswers) {
  ups.SetConnected(false);
  CUPSActionShutdown action(services, 1000, 300, 180);
  Run(action, {{1000, true}, {10000, true}});
  EXPECT_TRUE(ups.delayed.empty());
  ASSERT_EQ(reports.reports.size(), 1u);
  ups.SetConnected(true);
  Run(action, {{21500, true}, {30000, true}});
  ASSERT_EQ(ups.delayed.size(), 1u);
  EXPECT_EQ(ups.delayed[0].Shutdown, 160);  // 20.5 s gone: never shorter
  Run(action, {{40000, false}});
  ASSERT_EQ(ups.commands.size(), 1u);
  EXPECT_EQ(ups.commands[0].Id, hbt::IDUPS_COMMAND_ABORT_SHUTDOWN);
}

TEST_F(ShutdownActionTest, OwedCommandIsNeverShorterThanASecond) {
  ups.SetConnected(false);
  CUPSActionShutdown late(services, 1000, -1, 10);
  Run(late, {{1000, true}});
  ups.SetConnected(true);
  Run(late, {{60000, true}});
  ASSERT_EQ(ups.delayed.size(), 1u);
  EXPECT_EQ(ups.delayed[0].Shutdown, 1);
}

// What becomes of a command owed to a silent UPS (On Battery, OS 0, UPS
// 120) when the UPS answers 5 s after the alarm: while the server goes
// down it is sent whatever the alarm does; otherwise it serves the alarm.
struct OwedCase {
  const char* what;
  bool osShutdownUnderWay;  // when the UPS answers (the OS part started at 2 s)
  bool activeWhenAnswered;
  bool sent;
};

class OwedCommandTest : public ShutdownActionTest,
                        public ::testing::WithParamInterface<OwedCase> {};

TEST_P(OwedCommandTest, GoesOutOnlyWhileItIsWanted) {
  const OwedCase& c = GetParam();
  ups.SetConnected(false);
  CUPSActionShutdown action(services, 1000, 0, 120);
  services.osShutdownUnderWay = true;
  Run(action, {{1000, true}, {2000, true}});
  ASSERT_EQ(services.shutdowns, 1);
  EXPECT_EQ(services.owedSwitchOffs, 1);
  services.osShutdownUnderWay = c.osShutdownUnderWay;
  ups.SetConnected(true);
  Run(action, {{6000, c.activeWhenAnswered}});
  EXPECT_EQ(services.owedSwitchOffs, 0);
  if (c.sent) {
    ASSERT_EQ(ups.delayed.size(), 1u);
    EXPECT_EQ(ups.delayed[0].Shutdown, 115);
  } else {
    EXPECT_TRUE(ups.delayed.empty());
  }
  // Never aborted: the server is halting, or nothing reached the UPS.
  Run(action, {{7000, false}, {8000, false}});
  EXPECT_TRUE(ups.commands.empty());
  EXPECT_EQ(ups.delayed.size(), c.sent ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    States, OwedCommandTest,
    ::testing::Values(OwedCase{"while osshutdown runs or has handed over", true, true, true},
                      OwedCase{"the alarm cleared while the server goes down", true, false, true},
                      OwedCase{"its OS shutdown failed: the server runs on", false, true, false},
                      OwedCase{"failed, and the alarm cleared", false, false, false}),
    [](const ::testing::TestParamInfo<OwedCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(ShutdownActionTest, OwedCommandGoesWithItsAlarmWhenNoShutdownStarted) {
  ups.SetConnected(false);
  {
    CUPSActionShutdown action(services, 1000, 300, 120);
    Run(action, {{1000, true}});
    EXPECT_EQ(services.owedSwitchOffs, 1);
    ups.SetConnected(true);
    Run(action, {{5000, false}});
    EXPECT_EQ(services.owedSwitchOffs, 0);
  }
  ups.SetConnected(false);
  {
    // An event gone with its command still owed owes it no more.
    CUPSActionShutdown action(services, 1000, 300, 120);
    Run(action, {{1000, true}});
    EXPECT_EQ(services.owedSwitchOffs, 1);
  }
  EXPECT_EQ(services.owedSwitchOffs, 0);
  EXPECT_TRUE(ups.delayed.empty());
  EXPECT_TRUE(ups.commands.empty());
}

// A UPS that counts in coarser steps than asked: the longer delay it really
// counts is no news, a shorter one (beyond its longest) is a warning.
class CoarseUPS : public RecordingUPS {
 public:
  int DelayedShutdownSeconds(int seconds) const override { return seconds > 600 ? 600 : seconds; }
};

TEST_F(ShutdownActionTest, ADelayCutToTheUPSsLongestIsReported) {
  CoarseUPS coarse;
  services.device = &coarse;
  CUPSActionShutdown longest(services, 1000, -1, 600);
  Run(longest, {{1000, true}});
  EXPECT_TRUE(reports.reports.empty());
  CUPSActionShutdown beyond(services, 1000, -1, 6000);
  Run(beyond, {{1000, true}});
  ASSERT_EQ(coarse.delayed.size(), 2u);
  ASSERT_EQ(reports.reports.size(), 1u);
  EXPECT_EQ(reports.reports[0].rfind("Warning:", 0), 0u) << reports.reports[0];
}

// ---- broadcast --------------------------------------------------------------

class BroadcastTest : public ::testing::Test {
 protected:
  void Program(const std::string& body) {
    dir.Write("wall", "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(dir.File("wall").c_str(), 0755), 0);
    services.broadcastProgram = dir.File("wall");
  }

  ReportCatcher reports;
  ScratchDir dir{"broadcast"};
  FakeServices services;
};

TEST_F(BroadcastTest, TextReachesTheProgramUnchanged) {
  Program("cat > '" + dir.File("out") + "'\n");
  CUPSActionBroadcast::StaticBroadcast(services, "100%s sure %d %n\\n");
  EXPECT_EQ(dir.Read("out"), "100%s sure %d %n\\n");
  EXPECT_TRUE(reports.reports.empty());
}

TEST_F(BroadcastTest, NoFileIsLeftInTheWorkingDirectory) {
  Program("cat > /dev/null\n");
  CUPSActionBroadcast::StaticBroadcast(services, "text");
  struct stat st;
  EXPECT_NE(::stat("mesg", &st), 0);
}

TEST_F(BroadcastTest, FailingProgramIsReported) {
  Program("cat > /dev/null\nexit 1\n");
  CUPSActionBroadcast::StaticBroadcast(services, "text");
  EXPECT_EQ(reports.reports.size(), 1u);
}

TEST_F(BroadcastTest, MissingProgramIsReported) {
  services.broadcastProgram = dir.File("no-such-wall");
  CUPSActionBroadcast::StaticBroadcast(services, "text");
  EXPECT_EQ(reports.reports.size(), 1u);
}

TEST_F(BroadcastTest, HungProgramIsKilledAfterTheLimit) {
  Program("sleep 60\n");
  services.timeLimitMs = 500;
  auto start = std::chrono::steady_clock::now();
  CUPSActionBroadcast::StaticBroadcast(services, "text");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(reports.reports.size(), 1u);
}

// ---- shell command ----------------------------------------------------------

class SysCmdTest : public ::testing::Test {
 protected:
  CUPSActionSysCmd::Commands Commands(const std::string& add, const std::string& remove) {
    CUPSActionSysCmd::Commands commands;
    commands.PathAdd = add;
    commands.ParamsAdd = "'" + dir.File("log") + "' added";
    commands.PathRemove = remove;
    commands.ParamsRemove = "'" + dir.File("log") + "' removed";
    return commands;
  }
  std::string Script(const std::string& name, const std::string& body) {
    dir.Write(name, "#!/bin/sh\n" + body);
    EXPECT_EQ(::chmod(dir.File(name).c_str(), 0755), 0);
    return dir.File(name);
  }

  ReportCatcher reports;
  ScratchDir dir{"syscmd"};
  FakeServices services;
};

TEST_F(SysCmdTest, AddAfterTheDelayAndRemoveOnClearing) {
  std::string note = Script("note", "echo \"$2\" >> \"$1\"\n");
  CUPSActionSysCmd action(services, 1000, 5, Commands(note, note));
  action.DoAction(1000, true, "On Battery", nullptr);
  EXPECT_EQ(dir.Read("log"), "");
  action.DoAction(6000, true, "On Battery", nullptr);
  EXPECT_EQ(dir.Read("log"), "added\n");
  action.DoAction(7000, false, "On Battery", nullptr);
  EXPECT_EQ(dir.Read("log"), "added\nremoved\n");
  EXPECT_TRUE(reports.reports.empty());
}

TEST_F(SysCmdTest, EmptyRemoveCommandRunsNothing) {
  std::string note = Script("note", "echo \"$2\" >> \"$1\"\n");
  CUPSActionSysCmd action(services, 1000, 0, Commands(note, ""));
  action.DoAction(1000, true, "On Battery", nullptr);
  action.DoAction(2000, false, "On Battery", nullptr);
  EXPECT_EQ(dir.Read("log"), "added\n");
  EXPECT_TRUE(reports.reports.empty());
}

TEST_F(SysCmdTest, TheAlarmNameNeverReachesTheShell) {
  std::string note = Script("note", "echo \"$2\" >> \"$1\"\n");
  std::string name = "On Battery; touch '" + dir.File("injected") + "'";
  CUPSActionSysCmd action(services, 1000, 0, Commands(note, note));
  action.DoAction(1000, true, name.c_str(), nullptr);
  action.DoAction(2000, false, name.c_str(), nullptr);
  EXPECT_EQ(dir.Read("log"), "added\nremoved\n");
  EXPECT_FALSE(dir.Exists("injected"));
}

TEST_F(SysCmdTest, NonZeroExitIsNotReported) {
  std::string fails = Script("fails", "exit 3\n");
  CUPSActionSysCmd action(services, 1000, 0, Commands(fails, ""));
  action.DoAction(1000, true, "On Battery", nullptr);
  EXPECT_TRUE(action.IsFired());
  EXPECT_TRUE(reports.reports.empty());
}

TEST_F(SysCmdTest, HungCommandAndWhatItStartedAreKilledAfterTheLimit) {
  std::string hangs = Script("hangs", "sleep 60 &\necho $! > \"$1.child\"\nsleep 60\n");
  // Room for the shell to start its child and note it even on a loaded
  // machine: the limit is what kills the group, not what the test checks.
  services.timeLimitMs = 4000;
  CUPSActionSysCmd action(services, 1000, 0, Commands(hangs, ""));
  auto start = std::chrono::steady_clock::now();
  action.DoAction(1000, true, "On Battery", nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(reports.reports.size(), 1u);
  std::string child = dir.Read("log.child");
  ASSERT_FALSE(child.empty());
  pid_t pid = std::stoi(child);
  // The background child was in the command's process group. Reaping it,
  // left to another process, may take a while on a loaded machine.
  bool gone = false;
  for (int i = 0; i < 1500 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0;
    if (!gone) ::usleep(20000);
  }
  EXPECT_TRUE(gone);
}

TEST_F(SysCmdTest, CommandThatCannotStartIsReported) {
  CUPSActionSysCmd action(services, 1000, 0, Commands(dir.File("missing-program"), ""));
  action.DoAction(1000, true, "On Battery", nullptr);
  // The shell starts and says 127; that is the command's own failure.
  EXPECT_TRUE(reports.reports.empty());
}

// ---- a child that cannot be waited for --------------------------------------

// Reaped elsewhere (SIGCHLD ignored, as a parent's trap '' CHLD leaves it):
// the child ran and ended, how nobody knows. That is a warning, as for the
// OS shutdown, never a failure.
TEST_F(SysCmdTest, AChildWhoseStatusIsUnknownIsAWarningNotAFailure) {
  const std::string wall = Script("wall", "cat > /dev/null\n");
  services.broadcastProgram = wall;
  const std::string note = Script("note", "echo \"$2\" >> \"$1\"\n");
  struct Case {
    const char* what;
    std::function<void()> run;
    std::string warning;
  } cases[] = {
      {"broadcast", [&] { CUPSActionBroadcast::StaticBroadcast(services, "On Battery added"); },
       "Broadcast through " + wall + ": ended with its status unknown (No child processes)"},
      {"shell command",
       [&] {
         CUPSActionSysCmd action(services, 1000, 0, Commands(note, ""));
         action.DoAction(1000, true, "On Battery", nullptr);
       },
       "ended with its status unknown (No child processes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports.reports.clear();
    TraceCapture warnings("", hbt::levelWarn);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
    c.run();
    ::sigaction(SIGCHLD, &before, nullptr);
    EXPECT_TRUE(reports.reports.empty()) << reports.reports.front();
    EXPECT_NE(warnings.Text().find(c.warning), std::string::npos) << warnings.Text();
  }
  EXPECT_EQ(dir.Read("log"), "added\n");
}

}  // namespace
