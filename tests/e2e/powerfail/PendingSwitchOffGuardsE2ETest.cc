// What keeps the start-up cancel of a switch-off left from before from
// cutting a server it should protect, against the real daemon and the
// simulated UPSes:
//  - a daemon restarted during the outage leaves the UPS's count-down alone
//    until the mains return;
//  - nor does it cancel while its own OS shutdown is under way;
//  - a switch-off the daemon orders itself is its own, not one to cancel;
//  - at start-up with a UPS that cannot report a count-down, the cancel is
//    a precaution, no warning.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "KelvaneSim.h"
#include "Q1Sim.h"
#include "e2e/Q1Daemon.h"
#include "support/CountOf.h"
#include "support/DaemonLauncher.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using quellor::sim::KelvaneSim;
using quellor::sim::PowerState;
using quellor::test::CountOf;
using quellor::test::WaitUntil;

constexpr char kStaleCancelled[] =
    "Warning: UPS switch-off cancelled: the UPS was counting down to switch off although no "
    "shutdown is under way (left from before the daemon started).";

class PendingSwitchOffGuardsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon.WriteRecordingOsShutdown();
    daemon.Ini().Set("Server", "Logging Interval", "0");
  }
  void TearDown() override {
    if (kelvane) kelvane->Stop();
    if (q1) q1->Stop();
  }

  void StartAndWaitForConnection() {
    daemon.Start();
    ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the ", 60000)) << daemon.Stderr();
  }
  // Cancels a Kelvane UPS was sent: PSD with -1.
  std::size_t KelvaneCancels() const {
    std::size_t count = 0;
    for (const auto& request : kelvane->Log().Requests("PSD")) {
      if (request.data == "-1") ++count;
    }
    return count;
  }
  // A Kelvane UPS on battery, counting down to a switch-off a first run of
  // the daemon ([On Battery] OS 600 / UPS 600) ordered before it was
  // stopped; then the settings of the second run, still on battery.
  void LeaveACountDownOnBattery() {
    KelvaneSim::Options options;
    options.linkPath = e2e::UseSimulatedUps(daemon, "9600", "libDravik.so");
    kelvane = std::make_unique<KelvaneSim>(options);
    kelvane->Start();
    daemon.Ini().SetShutdown("On Battery", "600", "600");
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection());
    kelvane->SetPowerState(PowerState::kOnBattery);
    ASSERT_TRUE(WaitUntil([&] { return kelvane->ShutdownPending(); }, 30s)) << daemon.Stderr();
    ASSERT_EQ(daemon.Stop(), 0);
    ASSERT_TRUE(kelvane->ShutdownPending());
    ASSERT_EQ(KelvaneCancels(), 0u);
  }
  // Whether the daemon keeps polling for a few seconds more.
  bool KeepsPollingKelvane() {
    const std::size_t polled = kelvane->Log().Requests().size();
    return WaitUntil([&] { return kelvane->Log().Requests().size() >= polled + 10; }, 30s);
  }
  bool EventLogHas(const std::string& text) const {
    return daemon.EventLogText().find(text) != std::string::npos;
  }

  quellor::test::DaemonLauncher daemon;
  std::unique_ptr<KelvaneSim> kelvane;
  std::unique_ptr<quellor::sim::Q1Sim> q1;
};

// Restarted during the outage with no shutdown of its own for it: the UPS's
// count-down may be the only thing that power-cycles the server once it has
// halted; it is cancelled only once the mains are back.
TEST_F(PendingSwitchOffGuardsE2ETest, ADaemonStartedOnBatteryCancelsOnlyWithTheMainsBack) {
  ASSERT_NO_FATAL_FAILURE(LeaveACountDownOnBattery());
  daemon.Ini().Set("On Battery", "Shutdown_Enabled", "false");
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection());
  ASSERT_TRUE(KeepsPollingKelvane()) << daemon.Stderr();
  ASSERT_TRUE(KeepsPollingKelvane()) << daemon.Stderr();
  EXPECT_EQ(KelvaneCancels(), 0u) << daemon.Stderr();
  EXPECT_TRUE(kelvane->ShutdownPending());

  kelvane->SetPowerState(PowerState::kOnLine);
  ASSERT_TRUE(WaitUntil([&] { return !kelvane->ShutdownPending(); }, 30s)) << daemon.Stderr();
  EXPECT_EQ(KelvaneCancels(), 1u);
  EXPECT_TRUE(daemon.WaitForStderr(kStaleCancelled, 10000)) << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
}

// Restarted during the outage, the daemon shuts the server down ([On
// Battery] OS 0, no UPS part) with a script that takes its time; the mains
// return meanwhile. The server halts all the same: the count-down it needs
// to be switched on again is kept.
TEST_F(PendingSwitchOffGuardsE2ETest, NoCancelWhileTheOSShutdownIsUnderWay) {
  ASSERT_NO_FATAL_FAILURE(LeaveACountDownOnBattery());
  daemon.Ini().SetShutdown("On Battery", "0", "-1");
  daemon.Dir().WriteScript(
      "osshutdown",
      "for i in $(seq 100); do [ -e \"$(dirname \"$0\")/release\" ] && break; sleep 0.2; done\n",
      0755);
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection());
  ASSERT_TRUE(daemon.WaitForStderr("OS shutdown started: ", 30000)) << daemon.Stderr();
  kelvane->SetPowerState(PowerState::kOnLine);
  ASSERT_TRUE(KeepsPollingKelvane()) << daemon.Stderr();
  ASSERT_TRUE(KeepsPollingKelvane()) << daemon.Stderr();
  daemon.Dir().Write("release", "");
  const std::optional<int> status = daemon.WaitExit(30000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(KelvaneCancels(), 0u) << daemon.Stderr();
  EXPECT_TRUE(kelvane->ShutdownPending());
}

// A Q1 UPS cannot report a count-down. Started on battery, the daemon
// orders its own switch-off ([On Battery] UPS 300, no OS part); when the
// mains return, the alarm's own abort cancels it, once: the start-up
// cancel of a switch-off left from before is not added, as the order made
// it the daemon's own.
TEST_F(PendingSwitchOffGuardsE2ETest, AnOwnOrderIsNoSwitchOffLeftFromBefore) {
  daemon.Ini().SetShutdown("On Battery", "-1", "300");
  q1 = e2e::StartQ1Ups(daemon);
  q1->SetPowerState(PowerState::kOnBattery);
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *q1));
  ASSERT_TRUE(WaitUntil([&] { return q1->LastShutdown().has_value(); }, 30s)) << daemon.Stderr();
  EXPECT_TRUE(q1->Log().Requests("C").empty());

  q1->SetPowerState(PowerState::kOnLine);
  ASSERT_TRUE(WaitUntil([&] { return !q1->Log().Requests("C").empty(); }, 30s))
      << daemon.Stderr();
  ASSERT_TRUE(e2e::KeepsPolling(*q1)) << daemon.Stderr();
  ASSERT_TRUE(e2e::KeepsPolling(*q1)) << daemon.Stderr();
  EXPECT_EQ(q1->Log().Requests("C").size(), 1u) << daemon.Stderr();
  EXPECT_FALSE(EventLogHas("left from before the start")) << daemon.EventLogText();
  EXPECT_EQ(daemon.Stop(), 0);
}

// With the mains on, a Q1 UPS is told to cancel at every start, as it
// cannot say whether a switch-off counts down: nothing is known to be
// wrong, so no warning, and the record says it was a precaution.
TEST_F(PendingSwitchOffGuardsE2ETest, TheStartUpCancelOfAQ1UPSIsAPrecaution) {
  daemon.Ini().Set("Debug", "On", "1").Set("Debug", "Level", "3");
  q1 = e2e::StartQ1Ups(daemon);
  daemon.Start();
  ASSERT_TRUE(WaitUntil([&] { return !q1->Log().Requests("C").empty(); }, 60s)) << daemon.Stderr();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return EventLogHas(
            ",Any UPS switch-off left from before the start,cancelled as a precaution\n");
      },
      30s))
      << daemon.EventLogText();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return daemon.TraceFile().find(
                   "Information: UPS switch-off cancelled as a precaution: this UPS cannot report "
                   "a switch-off counting down") != std::string::npos;
      },
      10s))
      << daemon.TraceFile();
  EXPECT_EQ(daemon.Stop(), 0);
  EXPECT_EQ(CountOf(daemon.Stderr() + daemon.TraceFile(), "Warning: UPS switch-off"), 0)
      << daemon.Stderr() << daemon.TraceFile();
  EXPECT_EQ(q1->Log().Requests("C").size(), 1u);
}

}  // namespace
