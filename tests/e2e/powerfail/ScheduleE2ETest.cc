// Scheduled shutdowns against the real daemon and the simulated Q1 UPS:
//  - an entry that falls due while the UPS is silent waits for it inside
//    its five-minute window, and is carried out when the UPS answers again;
//  - with the trace off ([Debug] On=0) the journal names the entry and the
//    UPS command, and says when the UPS cannot count the entry's delay;
//  - the switch-off of an entry whose OS shutdown fails is cancelled.
// The daemon's clock is set a little before or after noon (ScheduleClock.h)
// and the entry is a daily one at 12:00.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "PowerFailDaemon.h"
#include "ScheduleClock.h"
#include "support/CountOf.h"
#include "support/InOrder.h"

namespace {

using namespace std::chrono_literals;
using quellor::sim::ReplyFault;
using quellor::test::CountOf;
using quellor::test::ExpectInOrder;
using quellor::test::WaitUntil;

const char kEntry[] = "Schedule entry 0 (UPS and server shutdown, due at 12:00)";

class ScheduleE2ETest : public powerfail::PowerFailDaemonTest {
 protected:
  // The cancels the UPS got after its first switch-off command, and how
  // long after it the first of them came.
  std::size_t CancelsAfterTheSwitchOff(std::chrono::milliseconds* after = nullptr) const {
    const auto shutdowns = sim->Log().Requests("S");
    if (shutdowns.empty()) return 0;
    std::size_t count = 0;
    for (const auto& cancel : sim->Log().Requests("C")) {
      if (cancel.when <= shutdowns.front().when) continue;
      if (count++ == 0 && after != nullptr) {
        *after = std::chrono::duration_cast<std::chrono::milliseconds>(cancel.when -
                                                                       shutdowns.front().when);
      }
    }
    return count;
  }
  // The daemon ends once its OS shutdown is under way.
  void ExpectServerShutDown() {
    const std::optional<int> status = daemon.WaitExit(60000);
    ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(daemon.Dir().Read("osshutdown.calls"), "called\n");
    EXPECT_TRUE(EventLogHas("Scheduled UPS and server shutdown (schedule entry 0),carried out"))
        << daemon.EventLogText();
  }
};

// The link drops before the entry's minute and comes back inside its window
// (a USB-serial adapter that resets, say): the entry waits for the UPS,
// says so once, and runs when the UPS answers again.
TEST_F(ScheduleE2ETest, AScheduleOutlivesALinkLossInsideItsWindow) {
  e2e::ScheduleServerShutdownAtNoon(daemon, "120");
  // The first check comes with the connection, before noon (if the start
  // takes less than 55 s); the next one, a minute later, after noon.
  e2e::StartDaemonClockAt(daemon, -55);
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  sim->SetReplyFault(ReplyFault::kSilent);
  const std::string waiting =
      std::string("Warning: ") + kEntry +
      " is due, but no UPS answers: it is carried out as soon as one answers before 12:05, when "
      "its five-minute window ends.";
  ASSERT_TRUE(daemon.WaitForStderr(waiting, 120000)) << daemon.Stderr();
  EXPECT_TRUE(sim->Log().Requests("S").empty());
  EXPECT_FALSE(ShutdownCalled());

  sim->SetReplyFault(ReplyFault::kNone);
  ASSERT_NO_FATAL_FAILURE(ExpectServerShutDown());
  EXPECT_EQ(ShutdownRequests(), "S02R9999\n");
  const std::string journal = daemon.Stderr();
  EXPECT_EQ(CountOf(journal, waiting), 1) << journal;
  EXPECT_EQ(CountOf(journal, "not carried out"), 0) << journal;
  ExpectInOrder(journal, {waiting, "Connected to a UPS speaking the MegaTech protocol",
                          std::string(kEntry) + " runs: OS shutdown now, UPS switch-off in 120 s\n",
                          "UPS command to shutdown in 120 seconds.\n", "OS shutdown started: "});
}

struct QuietCase {
  const char* name;
  const char* osDelay;
  const char* command;    // what the UPS gets
  const char* counted;    // the seconds it counts
  const char* cut;        // the warning when it cannot count the delay, or ""
};

class ScheduleQuietJournalE2ETest : public ScheduleE2ETest,
                                    public ::testing::WithParamInterface<QuietCase> {};

// With the trace off, the journal tells the scheduled shutdown as it tells
// an alarm's: the entry, the UPS command, the OS shutdown.
TEST_P(ScheduleQuietJournalE2ETest, AScheduledShutdownIsInTheQuietJournal) {
  const QuietCase& c = GetParam();
  e2e::ScheduleServerShutdownAtNoon(daemon, c.osDelay);
  e2e::StartDaemonClockAt(daemon, 20);
  daemon.Start();
  ASSERT_NO_FATAL_FAILURE(ExpectServerShutDown());
  EXPECT_EQ(ShutdownRequests(), std::string(c.command) + "\n");
  // The entry ran on the pass that connected: the cancel a Q1 UPS gets at
  // start-up, should it come after the entry's command, would undo it.
  EXPECT_TRUE(sim->ShutdownPending());
  EXPECT_EQ(CancelsAfterTheSwitchOff(), 0u);
  const std::string journal = daemon.Stderr();
  const std::string script = daemon.Dir().File("osshutdown");
  ExpectInOrder(journal,
                {std::string(kEntry) + " runs: OS shutdown now, UPS switch-off in " + c.osDelay +
                     " s\n",
                 std::string("UPS command to shutdown in ") + c.counted + " seconds.\n",
                 "OS shutdown started: " + script + " (process ",
                 "OS shutdown under way: " + script + " ended with exit status 0; Quellor ends\n"});
  EXPECT_EQ(CountOf(journal, " runs: "), 1) << journal;
  EXPECT_EQ(CountOf(journal, "UPS command to shutdown"), 1) << journal;
  EXPECT_EQ(CountOf(journal, "cannot count down"), *c.cut ? 1 : 0) << journal;
  if (*c.cut) ExpectInOrder(journal, {"UPS command to shutdown", c.cut, "OS shutdown started"});
}

INSTANTIATE_TEST_SUITE_P(
    Delays, ScheduleQuietJournalE2ETest,
    ::testing::Values(QuietCase{"TwoMinutes", "120", "S02R9999", "120", ""},
                      QuietCase{"BeyondTheLongest", "6000", "S99R9999", "5940",
                                "Warning: The UPS cannot count down 6000 s: for schedule entry 0 "
                                "it was told to switch off after 5940 s, the longest it can "
                                "count.\n"}),
    [](const ::testing::TestParamInfo<QuietCase>& info) { return info.param.name; });

// The entry's switch-off is this run's own: when its OS shutdown fails, the
// server runs on, and the UPS must not cut it. The entry runs a minute
// after the connection, when the cancel a Q1 UPS gets at start-up has gone
// out: only the entry's own cancel can save the server then.
TEST_F(ScheduleE2ETest, AScheduleWhoseOSShutdownFailsCancelsItsSwitchOff) {
  e2e::ScheduleServerShutdownAtNoon(daemon, "120");
  // It fails a second after it started, so its cancel comes no sooner.
  WriteOsShutdown("sleep 1\necho 'Access denied' >&2\nexit 1\n");
  // Before noon at the connection's check however long the start takes, up
  // to 55 s; due at the next one.
  e2e::StartDaemonClockAt(daemon, -55);
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  ASSERT_TRUE(WaitUntil([&] { return !sim->Log().Requests("C").empty(); }, 10s))
      << daemon.Stderr();
  ASSERT_TRUE(daemon.WaitForStderr("The operating system was not shut down: ", 120000))
      << daemon.Stderr();
  EXPECT_TRUE(daemon.WaitForStderr(
      "UPS switch-off cancelled: the operating system was not shut down", 10000))
      << daemon.Stderr();
  EXPECT_EQ(ShutdownRequests(), "S02R9999\n");
  std::chrono::milliseconds after{0};
  EXPECT_TRUE(WaitUntil([&] { return CancelsAfterTheSwitchOff(&after) > 0; }, 10s))
      << "the UPS was not told to cancel the entry's switch-off\n"
      << daemon.Stderr();
  EXPECT_GE(after.count(), 1000) << "a cancel came before the OS shutdown had failed";
  EXPECT_FALSE(sim->ShutdownPending());
  // The record may follow the cancel and its journal line.
  WaitForRecord(",UPS switch-off ordered for the OS shutdown,cancelled");
  EXPECT_FALSE(daemon.WaitExit(0).has_value()) << daemon.Stderr();
}

}  // namespace
