// A first OS shutdown that fails cancels its UPS switch-off, rightly: the
// server runs on. When a later OS shutdown then succeeds, the server halts,
// and the UPS must be counting down again to switch it off and on: the
// real daemon against both simulated UPSes, with an "osshutdown" that fails
// on its first run only (a polkit hiccup, a script briefly not executable).
// Whatever the first attempt was (another alarm's, a schedule entry's) and
// whether the UPS heard its cancel at once or later, the last power command
// the UPS got before the daemon ended is a switch-off.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "EitherUps.h"
#include "ScheduleClock.h"
#include "support/CountOf.h"
#include "support/DaemonLauncher.h"
#include "support/InOrder.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using e2e::UpsKind;
using quellor::sim::PowerState;
using quellor::sim::ReplyFault;
using quellor::test::CountOf;
using quellor::test::ExpectInOrder;
using quellor::test::WaitUntil;

constexpr char kFirstRunFails[] =
    "calls=\"$(dirname \"$0\")/osshutdown.calls\"\n"
    "echo called >> \"$calls\"\n"
    "if [ \"$(wc -l < \"$calls\")\" -ge 2 ]; then echo halting; exit 0; fi\n"
    "echo 'Failed to power off system: Access denied' >&2\n"
    "exit 1\n";
constexpr char kFailureReport[] = "The operating system was not shut down: ";
constexpr char kOrderedAgain[] = " alarm, dropped after an OS shutdown failed, is ordered again";

class FailedFirstAttemptE2ETest : public ::testing::TestWithParam<UpsKind> {
 protected:
  void SetUp() override {
    daemon.Ini().Set("Server", "Logging Interval", "0");
    ups = std::make_unique<e2e::EitherUps>(GetParam(), daemon);
    daemon.Dir().WriteScript("osshutdown", kFirstRunFails, 0755);
  }

  void StartAndWaitForConnection() {
    daemon.Start();
    ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the ", 60000)) << daemon.Stderr();
  }
  std::size_t OSShutdownRuns() const {
    return CountOf(daemon.Dir().Read("osshutdown.calls"), "called\n");
  }
  void GoOnBatteryAndWaitForTheOrder() {
    ups->SetPower(PowerState::kOnBattery);
    ASSERT_TRUE(WaitUntil([&] { return ups->SwitchOffs() == 1; }, 30s)) << daemon.Stderr();
  }
  // The second OS shutdown succeeds and the daemon ends: the UPS, told last
  // to switch off, counts down.
  void ExpectTheServerHaltsWithItsSwitchOffPending() {
    const std::optional<int> status = daemon.WaitExit(150000);
    ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
    EXPECT_EQ(*status, 0);
    ASSERT_TRUE(ups->Drain()) << "the simulated UPS does not come round";
    EXPECT_EQ(OSShutdownRuns(), 2u);
    const auto commands = ups->PowerCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_TRUE(commands.back().switchOff) << "the UPS got last:\n"
                                           << ups->Listed() << daemon.Stderr();
    EXPECT_TRUE(ups->SwitchOffPending()) << ups->Listed();
    ExpectInOrder(daemon.Stderr(),
                  {kFailureReport, kOrderedAgain, "OS shutdown started: ",
                   "ended with exit status 0; Quellor ends\n"});
  }

  quellor::test::DaemonLauncher daemon;
  std::unique_ptr<e2e::EitherUps> ups;
};

// Low Battery's OS shutdown fails 8 s or so into the outage and cancels;
// On Battery's, due later, succeeds. The UPS counts what Low Battery asked
// for, the order it got last before the cancel.
TEST_P(FailedFirstAttemptE2ETest, AnotherAlarmsShutdownAfterTheFailure) {
  daemon.Ini().SetShutdown("On Battery", "20", "300").SetShutdown("Low Battery", "0", "120");
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection());
  ASSERT_NO_FATAL_FAILURE(GoOnBatteryAndWaitForTheOrder());
  ups->SetPower(PowerState::kLowBattery);
  ASSERT_TRUE(daemon.WaitForStderr(kFailureReport, 30000)) << daemon.Stderr();
  ASSERT_TRUE(WaitUntil([&] { return ups->Cancels() > 0 && !ups->SwitchOffPending(); }, 15s))
      << ups->Listed() << daemon.Stderr();

  ASSERT_NO_FATAL_FAILURE(ExpectTheServerHaltsWithItsSwitchOffPending());
  const std::string last = ups->PowerCommands().back().text;
  if (GetParam() == UpsKind::kQ1) {
    EXPECT_EQ(last, "S02R9999");
  } else {
    ASSERT_EQ(last.rfind("PSD ", 0), 0u) << last;
    EXPECT_LE(std::stoi(last.substr(4)), 120) << last;
  }
  EXPECT_EQ(CountOf(daemon.Stderr(), kOrderedAgain), 2) << daemon.Stderr();
}

// The UPS is silent when the first shutdown fails: the cancel is owed, and
// goes out when the UPS answers again at low battery, before On Battery's
// OS shutdown.
TEST_P(FailedFirstAttemptE2ETest, ACancelThatWasOwedWhileTheUPSWasSilent) {
  daemon.Ini().SetShutdown("On Battery", "60", "300").SetShutdown("Low Battery", "0", "120");
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection());
  const auto onBattery = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(GoOnBatteryAndWaitForTheOrder());
  ups->SetReplyFault(ReplyFault::kSilent);
  ASSERT_TRUE(daemon.WaitForStderr(
      "The UPS switch-off could not be cancelled after the failed OS shutdown, and may cut the "
      "power of the running server: No UPS is connected.",
      45000))
      << daemon.Stderr();
  ups->SetPower(PowerState::kLowBattery);
  ups->SetReplyFault(ReplyFault::kNone);
  ASSERT_TRUE(WaitUntil([&] { return ups->Cancels() > 0; }, 30s))
      << ups->Listed() << daemon.Stderr();
  // The cancel went out before On Battery's own OS shutdown was due.
  ASSERT_LT(std::chrono::steady_clock::now() - onBattery, 55s);
  EXPECT_EQ(OSShutdownRuns(), 1u);

  ASSERT_NO_FATAL_FAILURE(ExpectTheServerHaltsWithItsSwitchOffPending());
}

// The first attempt is a schedule entry's (switch-off 60 s after it runs);
// On Battery's OS shutdown comes after it.
TEST_P(FailedFirstAttemptE2ETest, AScheduleEntryFailsBeforeAnAlarmsShutdown) {
  daemon.Ini().SetShutdown("On Battery", "90", "300");
  e2e::ScheduleServerShutdownAtNoon(daemon, "60");
  // The entry's minute comes at the second schedule check, a minute after
  // the connection, while the UPS is on battery; the first one, with the
  // connection, is before noon however long the start takes, up to 55 s.
  e2e::StartDaemonClockAt(daemon, -55);
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection());
  ASSERT_NO_FATAL_FAILURE(GoOnBatteryAndWaitForTheOrder());
  ASSERT_TRUE(daemon.WaitForStderr(kFailureReport, 120000)) << daemon.Stderr();
  EXPECT_TRUE(daemon.WaitForStderr("Schedule entry 0 (UPS and server shutdown, due at 12:00) runs",
                                   1000))
      << daemon.Stderr();
  ASSERT_TRUE(WaitUntil([&] { return !ups->SwitchOffPending(); }, 15s))
      << ups->Listed() << daemon.Stderr();
  EXPECT_EQ(ups->SwitchOffs(), 2u) << ups->Listed();

  ASSERT_NO_FATAL_FAILURE(ExpectTheServerHaltsWithItsSwitchOffPending());
  EXPECT_EQ(ups->SwitchOffs(), 3u) << ups->Listed();
}

INSTANTIATE_TEST_SUITE_P(Ups, FailedFirstAttemptE2ETest,
                         ::testing::Values(UpsKind::kQ1, UpsKind::kKelvane),
                         [](const ::testing::TestParamInfo<UpsKind>& info) {
                           return e2e::UpsKindName(info.param);
                         });

}  // namespace
