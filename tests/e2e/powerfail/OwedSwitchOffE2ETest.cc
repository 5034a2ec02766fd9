// When the server halts, the UPS has been told to switch off: the real
// daemon against a simulated Q1 UPS, with test "osshutdown" scripts.
//  - A UPS that went silent on battery is owed its switch-off; it gets it as
//    soon as it answers, also while osshutdown is being watched, and the
//    daemon whose osshutdown has handed over does not end while it is owed.
//  - A daemon started by a parent that ignores SIGCHLD still learns how
//    osshutdown ended: a shutdown that worked is no failure, and its
//    switch-off is not cancelled.
//  - A cancel owed for a failed OS shutdown does not undo a later order.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "PowerFailDaemon.h"
#include "support/CountOf.h"
#include "support/InOrder.h"

namespace {

using namespace std::chrono_literals;
using quellor::sim::PowerState;
using quellor::sim::ReplyFault;
using quellor::test::CountOf;
using quellor::test::ExpectInOrder;
using quellor::test::WaitUntil;

constexpr char kOwedReport[] =
    "The UPS was not told to switch off after 120 s for the Low Battery alarm: No UPS is "
    "connected. It is told as soon as it answers again, with the delay that is left.";

class OwedSwitchOffE2ETest : public powerfail::PowerFailDaemonTest {
 protected:
  // The sample settings' protection: Low Battery at once, 120 s.
  void LoseTheUPSOnBattery() {
    ASSERT_NO_FATAL_FAILURE(PowerFailDaemonTest::LoseTheUPSOnBattery("120"));
    ASSERT_TRUE(daemon.WaitForStderr(kOwedReport, 0)) << daemon.Stderr();
  }
  bool Released() const { return daemon.Dir().Exists("release"); }
};

// The script ends (status 0) once the test writes "release" beside it, or
// after 25 s, well inside the daemon's 30 s watch.
constexpr char kScriptEndingOnRelease[] =
    "echo halting\n"
    "for i in $(seq 125); do [ -e \"$(dirname \"$0\")/release\" ] && break; sleep 0.2; done\n"
    "echo halted\n";

TEST_F(OwedSwitchOffE2ETest, TheUPSAnsweringWhileOsShutdownIsWatchedGetsItsSwitchOff) {
  WriteOsShutdown(kScriptEndingOnRelease);
  ASSERT_NO_FATAL_FAILURE(LoseTheUPSOnBattery());
  EXPECT_TRUE(sim->Log().Requests("S").empty());

  sim->SetReplyFault(ReplyFault::kNone);
  ASSERT_TRUE(WaitUntil([&] { return sim->LastShutdown().has_value(); }, 15s)) << daemon.Stderr();
  // Still watched: the script has not been released yet.
  EXPECT_EQ(CountOf(daemon.Stderr(), "osshutdown: halted"), 0) << daemon.Stderr();
  EXPECT_FALSE(daemon.WaitExit(0).has_value()) << daemon.Stderr();
  // What is left of 120 s, in the UPS's whole minutes, rounded up.
  EXPECT_EQ(sim->LastShutdown()->delayMinutes, 2);
  EXPECT_EQ(sim->LastShutdown()->restoreMinutes, 9999);
  daemon.Dir().Write("release", "");

  const std::optional<int> status = WaitForTheEnd(30000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  EXPECT_EQ(*status, 0);
  const std::string journal = daemon.Stderr();
  ExpectInOrder(journal,
                {kOwedReport, "OS shutdown started: " + Script(), "osshutdown: halting\n",
                 "UPS command to shutdown in 120 seconds.\n",
                 "Warning: UPS told to switch off in 120 s for the Low Battery alarm: it answers "
                 "again, and gets what is left of its 120 s.",
                 "osshutdown: halted\n",
                 "OS shutdown under way: " + Script() + " ended with exit status 0; Quellor ends\n"});
  EXPECT_EQ(sim->Log().Requests("S").size(), 1u);
  // The start-up precaution only: nothing cancelled the switch-off.
  EXPECT_EQ(sim->Log().Requests("C").size(), 1u);
  EXPECT_LT(sim->Log().Requests("C").front().when, sim->Log().Requests("S").front().when);
  EXPECT_TRUE(sim->ShutdownPending());
}

// osshutdown hands the shutdown over at once, while the UPS is still
// silent: the daemon goes on polling it until it answers and is told, or
// until the system stops it, and says which.
struct HandOverCase {
  const char* name;
  bool answers;
};

class OwedAfterHandOverE2ETest : public OwedSwitchOffE2ETest,
                                 public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(OwedAfterHandOverE2ETest, TheDaemonEndsOnlyOnceTheUPSIsToldOrItIsStopped) {
  WriteOsShutdown("echo halting\n");
  ASSERT_NO_FATAL_FAILURE(LoseTheUPSOnBattery());
  ASSERT_TRUE(daemon.WaitForStderr("OS shutdown under way: " + Script() +
                                       " ended with exit status 0\n",
                                   10000))
      << daemon.Stderr();
  ASSERT_TRUE(daemon.WaitForStderr(
      "The UPS is still owed its switch-off and does not answer: Quellor keeps polling it until ",
      10000))
      << daemon.Stderr();
  EXPECT_TRUE(daemon.WaitForStderr(
      " (240 s), tells it as soon as it answers, with its whole delay, then ends; should it not "
      "answer by then, the switch-off is given up all the same\n",
      1000))
      << daemon.Stderr();
  EXPECT_FALSE(daemon.WaitExit(5000).has_value()) << daemon.Stderr();
  EXPECT_TRUE(sim->Log().Requests("S").empty());

  if (GetParam().answers) {
    sim->SetReplyFault(ReplyFault::kNone);
    const std::optional<int> status = WaitForTheEnd(30000);
    ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(sim->LastShutdown().has_value()) << daemon.Stderr();
    EXPECT_EQ(sim->Log().Requests("S").size(), 1u);
    EXPECT_TRUE(sim->ShutdownPending());
    ExpectInOrder(daemon.Stderr(),
                  {"Warning: UPS told to switch off in ",
                   "No UPS switch-off is owed any more; Quellor ends\n"});
  } else {
    EXPECT_EQ(daemon.Stop(), 0);
    EXPECT_NE(daemon.Stderr().find(
                  "Quellor stopped by the system while the UPS is still owed its switch-off: the "
                  "UPS never answered, was not told, and will not switch the server off and on "
                  "again\n"),
              std::string::npos)
        << daemon.Stderr();
    EXPECT_TRUE(sim->Log().Requests("S").empty());
  }
  EXPECT_EQ(CountOf(daemon.Stderr(), "Quellor ends"), GetParam().answers ? 1 : 0)
      << daemon.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Ends, OwedAfterHandOverE2ETest,
                         ::testing::Values(HandOverCase{"UPSAnswers", true},
                                           HandOverCase{"SystemStopsTheDaemon", false}),
                         [](const ::testing::TestParamInfo<HandOverCase>& info) {
                           return info.param.name;
                         });

// A start script's trap '' CHLD carries over exec: unless the daemon resets
// it, the kernel reaps osshutdown and its exit status is lost.
TEST_F(OwedSwitchOffE2ETest, DaemonStartedWithSIGCHLDIgnoredSeesTheShutdownSucceed) {
  daemon.SetWrapper({"/bin/bash", "-c", "trap '' CHLD; exec \"$0\" \"$@\""});
  daemon.Ini().SetShutdown("On Battery", "0", "120");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  const std::size_t startCancels = sim->Log().Requests("C").size();
  sim->SetPowerState(PowerState::kOnBattery);

  const std::optional<int> status = WaitForTheEnd(60000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(ShutdownCalled());
  const std::string journal = daemon.Stderr();
  ExpectInOrder(journal,
                {"UPS command to shutdown in 120 seconds.\n", "OS shutdown started: ",
                 "OS shutdown under way: " + daemon.Dir().File("osshutdown") +
                     " ended with exit status 0; Quellor ends\n"});
  EXPECT_EQ(CountOf(journal, "Error:"), 0) << journal;
  EXPECT_EQ(sim->Log().Requests("C").size(), startCancels);
  EXPECT_TRUE(sim->ShutdownPending());
  EXPECT_FALSE(EventLogHas(",failed")) << daemon.EventLogText();
}

// [On Battery] OS 10 / UPS 300, [Low Battery] OS 40 / UPS 180. The UPS goes
// silent on battery; the first OS shutdown fails, and the cancel of its
// switch-off is owed. The UPS answers again at low battery: the Low Battery
// order goes out, and the owed cancel must not follow it.
TEST_F(OwedSwitchOffE2ETest, AnOwedCancelDoesNotUndoALaterOrder) {
  WriteOsShutdown(
      "calls=\"$(dirname \"$0\")/osshutdown.calls\"\n"
      "echo called >> \"$calls\"\n"
      "[ \"$(wc -l < \"$calls\")\" -ge 2 ] && exit 0\n"
      "echo 'Failed to power off system via logind: Access denied' >&2\n"
      "exit 1\n");
  daemon.Ini().SetShutdown("On Battery", "10", "300").SetShutdown("Low Battery", "40", "180");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(WaitUntil([&] { return sim->LastShutdown().has_value(); }, 30s)) << daemon.Stderr();
  EXPECT_EQ(sim->LastShutdown()->delayMinutes, 5);
  sim->SetReplyFault(ReplyFault::kSilent);
  ASSERT_TRUE(daemon.WaitForStderr(
      "The UPS switch-off could not be cancelled after the failed OS shutdown, and may cut the "
      "power of the running server: No UPS is connected.",
      60000))
      << daemon.Stderr();

  sim->SetPowerState(PowerState::kLowBattery);
  sim->SetReplyFault(ReplyFault::kNone);
  ASSERT_TRUE(WaitUntil([&] { return sim->Log().Requests("S").size() == 2; }, 30s))
      << daemon.Stderr();
  const auto order = sim->Log().Requests("S").back();
  EXPECT_EQ(order.data.substr(0, 2), "03") << order.data;
  EXPECT_TRUE(daemon.WaitForStderr(
      "The owed cancel of the earlier UPS switch-off is dropped: a new switch-off has been "
      "ordered\n",
      10000))
      << daemon.Stderr();
  // The second OS shutdown succeeds, the UPS still counting down.
  const std::optional<int> status = WaitForTheEnd(60000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  EXPECT_EQ(*status, 0);
  for (const auto& cancel : sim->Log().Requests("C")) {
    EXPECT_LT(cancel.when, order.when) << "a cancel followed the Low Battery order\n"
                                       << daemon.Stderr();
  }
  EXPECT_TRUE(sim->ShutdownPending());
  EXPECT_EQ(daemon.Dir().Read("osshutdown.calls"), "called\ncalled\n");
}

}  // namespace
