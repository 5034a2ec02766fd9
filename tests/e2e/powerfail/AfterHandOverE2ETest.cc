// What happens after the OS shutdown is handed to the system (or taken to
// be, at the 30 s bound), against the real daemon and the simulated Q1 UPS:
//  - a script still running at the bound is still watched: when it fails
//    after all, the server runs on, the owed switch-off is given up and the
//    daemon keeps monitoring; when it succeeds, the daemon ends once the
//    UPS is told;
//  - a UPS told after the hand-over gets the section's whole delay, so a
//    halt under way can finish; the wait for a silent UPS has an end;
//  - no second osshutdown runs after the hand-over, and no cancel owed from
//    an earlier failure reaches the UPS then.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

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

constexpr char kStillWatched[] =
    "osshutdown is still watched: should it fail, the shutdown counts as failed and Quellor "
    "keeps monitoring\n";
constexpr char kFailureReport[] = "The operating system was not shut down: ";

class AfterHandOverE2ETest : public powerfail::PowerFailDaemonTest {
 protected:
  void WaitForTheBound() {
    ASSERT_TRUE(daemon.WaitForStderr(
        "OS shutdown taken as under way: " + Script() + " still runs after 30 s\n", 45000))
        << daemon.Stderr();
    ASSERT_TRUE(daemon.WaitForStderr(kStillWatched, 1000)) << daemon.Stderr();
  }
  void Release() { daemon.Dir().Write("release", ""); }
  std::size_t OSShutdownRuns() const {
    return CountOf(daemon.Dir().Read("osshutdown.calls"), "called\n");
  }
};

// Works until the test writes "release" beside it (90 s at most), then
// ends as the test asked ("exit 0" or "exit 1").
std::string ScriptEndingOnRelease(const std::string& end) {
  return "echo halting\n"
         "for i in $(seq 450); do [ -e \"$(dirname \"$0\")/release\" ] && break; sleep 0.2; done\n"
         "echo 'Failed to power off system: Access denied' >&2\n" +
         end + "\n";
}

// The script fails 35-40 s in, after the bound; the mains come back and the
// UPS answers later. The server never went down: it must not be cut.
TEST_F(AfterHandOverE2ETest, AScriptThatFailsAfterTheBoundIsAFailedShutdown) {
  WriteOsShutdown(ScriptEndingOnRelease("exit 1"));
  ASSERT_NO_FATAL_FAILURE(LoseTheUPSOnBattery("120"));
  ASSERT_NO_FATAL_FAILURE(WaitForTheBound());
  Release();
  ASSERT_TRUE(daemon.WaitForStderr(
      "OS shutdown failed after it was taken as under way: " + Script() +
          " exit status 1; the server is not going down, and Quellor keeps monitoring\n",
      15000))
      << daemon.Stderr();
  ASSERT_TRUE(daemon.WaitForStderr(kFailureReport, 5000)) << daemon.Stderr();
  ASSERT_TRUE(daemon.WaitForStderr(
      "The UPS switch-off owed for the Low Battery alarm is not sent: its OS shutdown failed, "
      "and the server runs on.",
      15000))
      << daemon.Stderr();
  WaitForRecord("Operating system shutdown (" + Script() + ": exit status 1; last output: ");

  sim->SetPowerState(PowerState::kOnLine);
  sim->SetReplyFault(ReplyFault::kNone);
  WaitForRecord(",Alarm Low Battery,removed");
  ASSERT_TRUE(e2e::KeepsPolling(*sim)) << daemon.Stderr();
  EXPECT_FALSE(daemon.WaitExit(2000).has_value()) << daemon.Stderr();
  EXPECT_TRUE(sim->Log().Requests("S").empty()) << ShutdownRequests();
  EXPECT_EQ(CountOf(daemon.Stderr(), "Quellor ends"), 0) << daemon.Stderr();
  // Monitoring on: a later shutdown runs osshutdown again.
  WriteOsShutdown("echo called >> \"$(dirname \"$0\")/osshutdown.calls\"\n");
  sim->SetPowerState(PowerState::kLowBattery);
  const std::optional<int> status = WaitForTheEnd(60000);
  ASSERT_TRUE(status.has_value()) << "no second OS shutdown\n" << daemon.Stderr();
  EXPECT_EQ(OSShutdownRuns(), 1u);
}

// The script succeeds after the bound. The UPS told meanwhile gets the whole
// delay (120 s, two of its minutes); the daemon ends when both are done.
TEST_F(AfterHandOverE2ETest, AScriptThatSucceedsAfterTheBoundEndsTheDaemonOnceTheUPSIsTold) {
  WriteOsShutdown(ScriptEndingOnRelease("exit 0"));
  ASSERT_NO_FATAL_FAILURE(LoseTheUPSOnBattery("120"));
  ASSERT_NO_FATAL_FAILURE(WaitForTheBound());
  sim->SetPowerState(PowerState::kOnLine);
  sim->SetReplyFault(ReplyFault::kNone);
  ASSERT_TRUE(WaitUntil([&] { return sim->LastShutdown().has_value(); }, 30s)) << daemon.Stderr();
  EXPECT_EQ(sim->LastShutdown()->delayMinutes, 2);
  ASSERT_TRUE(daemon.WaitForStderr(
      "No UPS switch-off is owed any more; Quellor ends when osshutdown ends\n", 10000))
      << daemon.Stderr();
  EXPECT_FALSE(daemon.WaitExit(1000).has_value()) << daemon.Stderr();
  Release();
  const std::optional<int> status = WaitForTheEnd(30000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  EXPECT_EQ(*status, 0);
  ExpectInOrder(daemon.Stderr(),
                {"UPS told to switch off in 120 s for the Low Battery alarm: it answers again after "
                 "the OS shutdown was handed to the system, and gets its whole 120 s",
                 "OS shutdown under way: " + Script() + " ended with exit status 0; Quellor ends\n"});
  EXPECT_TRUE(sim->ShutdownPending());
  EXPECT_EQ(sim->Log().Requests("S").size(), 1u);
}

// osshutdown ended well at once; the UPS answers 20 s later. What is left of
// a 30 s delay would be a few seconds: it gets the whole 30 s (".5" of a
// minute).
TEST_F(AfterHandOverE2ETest, AUPSToldAfterTheHandOverGetsTheWholeDelay) {
  WriteOsShutdown("echo halting\n");
  ASSERT_NO_FATAL_FAILURE(LoseTheUPSOnBattery("30"));
  ASSERT_TRUE(daemon.WaitForStderr("OS shutdown under way: " + Script() +
                                       " ended with exit status 0\n",
                                   10000))
      << daemon.Stderr();
  const auto handedOver = std::chrono::steady_clock::now();
  EXPECT_FALSE(daemon.WaitExit(20000).has_value()) << daemon.Stderr();
  sim->SetReplyFault(ReplyFault::kNone);
  const std::optional<int> status = WaitForTheEnd(30000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  ASSERT_LT(std::chrono::steady_clock::now() - handedOver, 60s) << "the wait ended first";
  ASSERT_TRUE(sim->LastShutdown().has_value()) << daemon.Stderr();
  EXPECT_DOUBLE_EQ(sim->LastShutdown()->delayMinutes, 0.5);
  EXPECT_NE(daemon.Stderr().find("gets its whole 30 s, so that the halt under way can finish."),
            std::string::npos)
      << daemon.Stderr();
}

// The UPS never answers: the wait ends twice the UPS delay after the
// hand-over, a minute at least; the switch-off is given up with an error,
// and the daemon ends.
TEST_F(AfterHandOverE2ETest, TheWaitForASilentUPSEnds) {
  WriteOsShutdown("echo halting\n");
  ASSERT_NO_FATAL_FAILURE(LoseTheUPSOnBattery("20"));
  ASSERT_TRUE(daemon.WaitForStderr(
      "The UPS is still owed its switch-off and does not answer: Quellor keeps polling it until ",
      15000))
      << daemon.Stderr();
  EXPECT_TRUE(daemon.WaitForStderr(" (60 s), tells it as soon as it answers", 1000))
      << daemon.Stderr();
  const auto waitStarted = std::chrono::steady_clock::now();
  const std::optional<int> status = WaitForTheEnd(120000);
  ASSERT_TRUE(status.has_value()) << "the wait did not end\n" << daemon.Stderr();
  EXPECT_EQ(*status, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - waitStarted, 55s);
  ExpectInOrder(daemon.Stderr(),
                {"Error: The UPS did not answer in the 60 s after the OS shutdown was handed to the "
                 "system (until ",
                 "The UPS switch-off owed for the Low Battery alarm is not sent: the UPS did not "
                 "answer in the 60 s after the OS shutdown was handed to the system.",
                 "No UPS switch-off is owed any more; Quellor ends\n"});
  EXPECT_TRUE(sim->Log().Requests("S").empty());
}

// After the hand-over another alarm's OS shutdown falls due (On Battery,
// 40 s): osshutdown is not run again; had it run and failed, as this one
// would, the halting server's switch-off would be cancelled.
TEST_F(AfterHandOverE2ETest, NoSecondOSShutdownAfterTheHandOver) {
  WriteOsShutdown(
      "calls=\"$(dirname \"$0\")/osshutdown.calls\"\n"
      "echo called >> \"$calls\"\n"
      "[ \"$(wc -l < \"$calls\")\" -ge 2 ] && exit 1\n"
      "exit 0\n");
  daemon.Ini().SetShutdown("On Battery", "40", "-1");
  ASSERT_NO_FATAL_FAILURE(LoseTheUPSOnBattery("120"));
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(daemon.WaitForStderr("OS shutdown under way: ", 10000)) << daemon.Stderr();
  // On Battery's deadline passes while the daemon waits for the UPS.
  std::this_thread::sleep_until(started + 45s);
  EXPECT_EQ(OSShutdownRuns(), 1u);
  sim->SetReplyFault(ReplyFault::kNone);
  const std::optional<int> status = WaitForTheEnd(30000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  EXPECT_EQ(OSShutdownRuns(), 1u);
  EXPECT_TRUE(sim->ShutdownPending());
  EXPECT_EQ(CountOf(daemon.Stderr(), kFailureReport), 0) << daemon.Stderr();
}

// The first OS shutdown fails while the UPS is silent: its cancel is owed.
// The second succeeds, the UPS still silent. When it answers, it must get
// the switch-off again, not the cancel.
TEST_F(AfterHandOverE2ETest, ACancelOwedFromAnEarlierFailureIsNotSentAfterTheHandOver) {
  WriteOsShutdown(
      "calls=\"$(dirname \"$0\")/osshutdown.calls\"\n"
      "echo called >> \"$calls\"\n"
      "[ \"$(wc -l < \"$calls\")\" -ge 2 ] && exit 0\n"
      "echo 'Failed to power off system: Access denied' >&2\n"
      "exit 1\n");
  daemon.Ini().SetShutdown("On Battery", "40", "300").SetShutdown("Low Battery", "0", "120");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(WaitUntil([&] { return sim->LastShutdown().has_value(); }, 30s)) << daemon.Stderr();
  const std::size_t cancelsBefore = sim->Log().Requests("C").size();
  sim->SetReplyFault(ReplyFault::kSilent);
  ASSERT_TRUE(daemon.WaitForStderr(
      "The UPS switch-off could not be cancelled after the failed OS shutdown", 60000))
      << daemon.Stderr();
  ASSERT_TRUE(daemon.WaitForStderr("The UPS is still owed its switch-off and does not answer: ",
                                   60000))
      << daemon.Stderr();
  EXPECT_EQ(OSShutdownRuns(), 2u);
  sim->SetReplyFault(ReplyFault::kNone);
  const std::optional<int> status = WaitForTheEnd(30000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  EXPECT_EQ(sim->Log().Requests("C").size(), cancelsBefore) << daemon.Stderr();
  EXPECT_TRUE(sim->ShutdownPending());
  EXPECT_GE(sim->Log().Requests("S").size(), 2u);
}

}  // namespace
