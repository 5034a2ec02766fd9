// The daemon's one job, against the link to the UPS failing: a simulated Q1
// UPS on a pty whose cable is pulled (the port stays, the UPS says nothing
// more) or whose status replies arrive damaged, and the real daemon with the
// driver plug-in libOrtivo. The server must still be shut down when its
// power runs out, and never because of a link that fails on line power.
//
// The "osshutdown" script is a test script in the daemon's directory that
// records its call, so no real system is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Q1Sim.h"
#include "e2e/Q1Daemon.h"
#include "support/DaemonLauncher.h"
#include "support/WaitUntil.h"
#include "support/CountOf.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quellor::sim::PowerState;
using quellor::sim::Q1Model;
using quellor::sim::Q1Sim;
using quellor::sim::ReplyFault;
using quellor::test::DaemonLauncher;
using quellor::test::WaitUntil;

const char kLinkLost[] = "The UPS reported that the connection to it was lost.";
const char kTakenAsLow[] = "The UPS stopped answering while it was running on battery";
const char kStillOwed[] =
    "The UPS is still owed its switch-off and does not answer: Quellor keeps polling it until ";
const char kConnected[] = "Connected to a UPS speaking the MegaTech protocol";

long long Ms(Clock::duration d) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

using quellor::test::CountOf;

class PowerFailE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    Q1Sim::Options options;
    // A unit that answers only the status and rating queries: its status
    // is polled on every other step, so a dead link is found out soonest.
    options.model = Q1Model::kPlain;
    sim = e2e::StartQ1Ups(daemon, options);
    daemon.WriteRecordingOsShutdown();
    daemon.Ini().Set("Server", "Logging Interval", "0");
  }

  void TearDown() override {
    if (sim) sim->Stop();
  }

  // The usual set-up: only a low battery shuts the server down, at once,
  // and the UPS after two minutes.
  void ShutDownOnLowBatteryOnly() {
    daemon.Ini().SetShutdown("Low Battery", "0", "120");
  }

  bool ShutdownCalled() const { return daemon.Dir().Exists("osshutdown.calls"); }

  // Waits (30 s at most) for an event-log record holding text; the
  // record may come after what the daemon did for the alarm.
  void ExpectRecord(const std::string& text) {
    EXPECT_TRUE(WaitUntil(
        [&] { return daemon.EventLogText().find(text) != std::string::npos; }, 30s))
        << text << "\n" << daemon.EventLogText() << daemon.Stderr();
  }

  // On battery, seen by the daemon: the time its event-log record appeared.
  Clock::time_point GoOnBattery() {
    sim->SetPowerState(PowerState::kOnBattery);
    EXPECT_TRUE(WaitUntil(
        [&] { return daemon.EventLogText().find(",Alarm On Battery,added") != std::string::npos; }, 30s))
        << daemon.EventLogText() << daemon.Stderr();
    return Clock::now();
  }

  DaemonLauncher daemon;
  std::unique_ptr<Q1Sim> sim;
};

TEST_F(PowerFailE2ETest, CablePulledDuringAnOutageDoesNotStopThePendingShutdown) {
  // The link is declared lost some polls after the cable is pulled: the
  // deadline leaves a loaded machine time for them.
  daemon.Ini().SetShutdown("On Battery", "30", "-1");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));

  const auto onBattery = GoOnBattery();
  std::this_thread::sleep_until(onBattery + 3s);
  sim->SetCableConnected(false);

  ASSERT_TRUE(WaitUntil([&] { return ShutdownCalled(); }, 90s))
      << "no OS shutdown after the cable was pulled\n" << daemon.Stderr();
  const auto shutdown = Clock::now();
  std::printf("[ measure  ] on battery -> OS shutdown with the cable pulled at 3 s: %lld ms\n",
              Ms(shutdown - onBattery));
  // The deadline counts from the event's set-up, which the record follows.
  EXPECT_GE(shutdown - onBattery, 29s);
  EXPECT_LE(shutdown - onBattery, 60s);
  // The link was declared lost before the deadline: the shutdown did not
  // come from a poll that still saw the UPS.
  EXPECT_NE(daemon.Stderr().find(kLinkLost), std::string::npos) << daemon.Stderr();

  std::optional<int> status = daemon.WaitExit(30000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(daemon.Dir().Read("osshutdown.calls"), "called\n");
  EXPECT_EQ(daemon.EventLogText().find(",removed"), std::string::npos) << daemon.EventLogText();
}

TEST_F(PowerFailE2ETest, CablePulledOnBatteryCountsAsLowBattery) {
  ShutDownOnLowBatteryOnly();
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  GoOnBattery();
  // Only the low battery shuts down: on battery alone it keeps running.
  std::this_thread::sleep_for(3s);
  ASSERT_FALSE(ShutdownCalled());

  const auto pulled = Clock::now();
  sim->SetCableConnected(false);
  std::optional<Clock::time_point> declared;
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!declared && daemon.Stderr().find(kLinkLost) != std::string::npos) {
          declared = Clock::now();
        }
        return ShutdownCalled();
      },
      90s))
      << "no OS shutdown after the cable was pulled\n" << daemon.Stderr();
  const auto shutdown = Clock::now();
  ASSERT_TRUE(declared.has_value());
  std::printf("[ measure  ] cable pulled -> OS shutdown: %lld ms (link declared lost after %lld ms)\n",
              Ms(shutdown - pulled), Ms(*declared - pulled));

  const std::string log = daemon.Stderr();
  EXPECT_NE(log.find(kTakenAsLow), std::string::npos) << log;
  EXPECT_LT(log.find(kLinkLost), log.find(kTakenAsLow)) << log;
  ExpectRecord(",Alarm Low Battery,added");
  EXPECT_EQ(daemon.EventLogText().find(",removed"), std::string::npos) << daemon.EventLogText();

  // The shutdown has been handed over, but the UPS is still owed its
  // switch-off: the daemon waits for it, and tells it once it answers.
  ASSERT_TRUE(daemon.WaitForStderr(kStillOwed, 30000)) << daemon.Stderr();
  EXPECT_FALSE(daemon.WaitExit(2000).has_value()) << daemon.Stderr();
  sim->SetCableConnected(true);
  std::optional<int> status = daemon.WaitExit(60000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  EXPECT_EQ(*status, 0);
  // Telling the UPS was the daemon's last act.
  ASSERT_TRUE(sim->Drain()) << "the simulated UPS does not come round";
  EXPECT_TRUE(sim->LastShutdown().has_value()) << daemon.Stderr();
}

TEST_F(PowerFailE2ETest, PortVanishedOnBatteryCountsAsLowBattery) {
  ShutDownOnLowBatteryOnly();
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  GoOnBattery();

  // The USB adapter pulled: the port itself is gone and cannot be opened.
  const auto vanished = Clock::now();
  sim->ClosePort();
  ASSERT_TRUE(WaitUntil([&] { return ShutdownCalled(); }, 90s))
      << "no OS shutdown after the port vanished\n" << daemon.Stderr();
  std::printf("[ measure  ] port vanished -> OS shutdown: %lld ms\n",
              Ms(Clock::now() - vanished));
  const std::string log = daemon.Stderr();
  EXPECT_NE(log.find(kLinkLost), std::string::npos) << log;
  EXPECT_NE(log.find(kTakenAsLow), std::string::npos) << log;
  ExpectRecord(",Alarm Low Battery,added");
  EXPECT_EQ(daemon.EventLogText().find(",removed"), std::string::npos) << daemon.EventLogText();
  // The port does not come back: the daemon waits until the system stops
  // it, and says the UPS was never told.
  ASSERT_TRUE(daemon.WaitForStderr(kStillOwed, 30000)) << daemon.Stderr();
  EXPECT_FALSE(daemon.WaitExit(2000).has_value()) << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
  EXPECT_NE(daemon.Stderr().find("Quellor stopped by the system while the UPS is still owed its "
                                 "switch-off"),
            std::string::npos)
      << daemon.Stderr();
}

TEST_F(PowerFailE2ETest, CablePulledOnLinePowerShutsNothingDown) {
  ShutDownOnLowBatteryOnly();
  daemon.Ini().SetShutdown("On Battery", "0", "-1");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));

  sim->SetCableConnected(false);
  const auto pulled = Clock::now();
  ASSERT_TRUE(daemon.WaitForStderr(kLinkLost, 60000)) << daemon.Stderr();
  std::this_thread::sleep_until(pulled + 40s);
  EXPECT_FALSE(ShutdownCalled());
  sim->SetCableConnected(true);

  ASSERT_TRUE(WaitUntil([&] { return CountOf(daemon.Stderr(), kConnected) >= 2; }, 60s))
      << "no reconnection\n" << daemon.Stderr();
  EXPECT_TRUE(e2e::KeepsPolling(*sim));

  // The loss and the return each reached the user once.
  const std::string log = daemon.Stderr();
  EXPECT_EQ(CountOf(log, "Error: " + std::string(kLinkLost)), 1) << log;
  EXPECT_EQ(CountOf(log, "Success: " + std::string(kConnected)), 2) << log;
  EXPECT_EQ(log.find(kTakenAsLow), std::string::npos) << log;
  EXPECT_FALSE(ShutdownCalled());
  EXPECT_EQ(daemon.EventLogText().find("Alarm"), std::string::npos) << daemon.EventLogText();
  EXPECT_FALSE(daemon.WaitExit(0).has_value()) << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST_F(PowerFailE2ETest, DamagedStatusRepliesOnBatteryNeverReadAsLinePower) {
  // The battery holds its charge: a real low battery cannot come into it.
  sim->SetChargeRates(0, 0);
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  GoOnBattery();
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::vector<std::string> records = daemon.DataLogRecords();
        return !records.empty() && records.back().find("{Battery}") != std::string::npos;
      },
      30s))
      << daemon.Stderr();
  const size_t onBatteryRecords = daemon.DataLogRecords().size();

  // The last five characters of every status reply lost: "... 25.0 100".
  sim->SetReplyFault(ReplyFault::kTailLost);
  std::this_thread::sleep_for(20s);
  sim->SetReplyFault(ReplyFault::kNone);
  ASSERT_TRUE(WaitUntil([&] { return daemon.DataLogRecords().size() >= onBatteryRecords + 3 &&
                                     CountOf(daemon.Stderr(), kConnected) >= 2; },
                        60s))
      << daemon.Stderr();

  // The UPS's own alarms take over once it answers: the stand-in goes.
  EXPECT_TRUE(WaitUntil(
      [&] { return daemon.EventLogText().find(",Alarm Low Battery,removed") != std::string::npos; }, 30s))
      << daemon.EventLogText() << daemon.Stderr();

  const std::vector<std::string> records = daemon.DataLogRecords();
  for (size_t i = onBatteryRecords - 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].find("{Normal}"), std::string::npos) << records[i];
    EXPECT_NE(records[i].find("{Battery}"), std::string::npos) << records[i];
  }
  const std::string events = daemon.EventLogText();
  EXPECT_EQ(events.find(",Alarm On Battery,removed"), std::string::npos) << events;
  // Twenty seconds of damage are five failed polls and more: the link was
  // declared lost, so the battery was taken as low until the UPS answered.
  const std::string log = daemon.Stderr();
  EXPECT_NE(log.find(kTakenAsLow), std::string::npos) << log;
  const size_t added = events.find(",Alarm Low Battery,added");
  const size_t removed = events.find(",Alarm Low Battery,removed");
  EXPECT_NE(added, std::string::npos) << events;
  EXPECT_NE(removed, std::string::npos) << events;
  EXPECT_LT(added, removed) << events;
  EXPECT_EQ(CountOf(events, ",removed"), 1) << events;
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
