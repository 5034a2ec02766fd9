// Every shutdown happens or says why not, against the real daemon and the
// simulated UPSes:
//  - a schedule entry whose UPS refuses the command (Kelvane "^0"), or that
//    no UPS answers (Q1) until its window ends, shuts nothing down, and says
//    so: an error naming the entry, on standard error and the Status page,
//    and a "not carried out" record;
//  - a UPS silent on battery (taken as at low battery) is owed its shutdown
//    command, and gets it with the delay left once it answers again;
//  - a UPS switch-off left counting down by a daemon that was stopped is
//    cancelled when the daemon starts again with the mains back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "KelvaneSim.h"
#include "Q1Sim.h"
#include "ScheduleClock.h"
#include "e2e/Q1Daemon.h"
#include "e2e/web/FirstStartUsers.h"
#include "e2e/web/WebClient.h"
#include "support/DaemonLauncher.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using quellor::sim::KelvaneSim;
using quellor::sim::PowerState;
using quellor::sim::Q1Sim;
using quellor::sim::ReplyFault;
using quellor::test::WaitUntil;

constexpr char kAdminPassword[] = "Admin-WhyNot-Secret-1";
constexpr char kViewerPassword[] = "Viewer-WhyNot-Secret-2";

class ShutdownOrWhyNotE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    webe2e::WriteFirstStartUsers(daemon.Dir().File("umconfig.txt"), kAdminPassword,
                                 kViewerPassword);
    daemon.WriteRecordingOsShutdown();
    daemon.Ini().Set("Server", "Logging Interval", "0");
  }
  void TearDown() override {
    if (q1) q1->Stop();
    if (kelvane) kelvane->Stop();
  }

  void StartQ1() { q1 = e2e::StartQ1Ups(daemon); }
  void StartKelvane() {
    KelvaneSim::Options options;
    options.linkPath = e2e::UseSimulatedUps(daemon, "9600", "libDravik.so");
    kelvane = std::make_unique<KelvaneSim>(options);
    kelvane->Start();
  }
  void SetPower(PowerState state) {
    if (q1) q1->SetPowerState(state);
    if (kelvane) kelvane->SetPowerState(state);
  }
  bool SwitchOffPending() const {
    return q1 ? q1->ShutdownPending() : kelvane->ShutdownPending();
  }
  bool OutputOn() const { return q1 ? q1->OutputOn() : kelvane->OutputOn(); }

  void StartAndWaitForConnection(bool writeIni = true) {
    daemon.Start(std::nullopt, writeIni);
    ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the ", 60000)) << daemon.Stderr();
  }

  bool EventLogHas(const std::string& text) const {
    return daemon.EventLogText().find(text) != std::string::npos;
  }
  bool WaitForRecord(const std::string& text) {
    return WaitUntil([&] { return EventLogHas(text); }, 30s, 20ms);
  }
  bool ShutdownCalled() const { return daemon.Dir().Exists("osshutdown.calls"); }

  // What the daily entry at 12:00 (ScheduleClock.h) leaves behind when it
  // was not carried out; the daemon keeps running and the server is not
  // shut down.
  void ExpectEntryNotCarriedOut(const std::string& reason) {
    const std::string error =
        "Error: Schedule entry 0 (UPS and server shutdown, due at 12:00) was not carried out, and "
        "the server is not shut down";
    ASSERT_TRUE(daemon.WaitForStderr(error, 150000)) << daemon.Stderr();
    EXPECT_NE(daemon.Stderr().find(error + ", as the UPS would not switch it on again: " + reason),
              std::string::npos)
        << daemon.Stderr();
    const std::string record =
        "Scheduled UPS and server shutdown (schedule entry 0),not carried out: " + reason;
    EXPECT_TRUE(WaitForRecord(record)) << daemon.EventLogText();
    EXPECT_EQ(daemon.EventLogText().find(",carried out"), std::string::npos)
        << daemon.EventLogText();
    quellor::test::HttpReply status =
        webe2e::Get(daemon.WebPort(), "/Contents/status.asp", "viewer", kViewerPassword);
    ASSERT_EQ(status.Status, 200);
    EXPECT_NE(status.Body.find("<p class=\"banner bad\">Schedule entry 0 (UPS and server shutdown"),
              std::string::npos)
        << status.Body;
    EXPECT_FALSE(daemon.WaitExit(2000).has_value()) << daemon.Stderr();
    EXPECT_FALSE(ShutdownCalled());
    EXPECT_EQ(daemon.Stop(), 0);
  }

  quellor::test::DaemonLauncher daemon;
  std::unique_ptr<Q1Sim> q1;
  std::unique_ptr<KelvaneSim> kelvane;
};

TEST_F(ShutdownOrWhyNotE2ETest, ScheduledShutdownThatTheKelvaneUPSRefusesIsReported) {
  StartKelvane();
  kelvane->RefuseSet("PSD");
  e2e::ScheduleServerShutdownAtNoon(daemon, "120");
  e2e::StartDaemonClockAt(daemon, 20);
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection());
  ExpectEntryNotCarriedOut("the UPS driver refused it");
  ASSERT_FALSE(kelvane->Log().Requests("PSD").empty());
  EXPECT_EQ(kelvane->Log().Requests("PSD").front().data, "120");
  EXPECT_FALSE(kelvane->ShutdownPending());
}

// No UPS answers from before the entry falls due until its five-minute
// window ends: it is reported as waiting, then as not carried out. (The
// daemon's clock starts at 12:03:10, so its first check, which waits a
// minute for the UPS, finds the entry due inside its window, with time to
// spare for a slow start.)
TEST_F(ShutdownOrWhyNotE2ETest, ScheduledShutdownWhileTheQ1UPSIsSilentIsReported) {
  StartQ1();
  q1->SetReplyFault(ReplyFault::kSilent);
  e2e::ScheduleServerShutdownAtNoon(daemon, "120");
  e2e::StartDaemonClockAt(daemon, 3 * 60 + 10);
  daemon.Start();
  ASSERT_TRUE(daemon.WaitForStderr(
      "Warning: Schedule entry 0 (UPS and server shutdown, due at 12:00) is due, but no UPS "
      "answers: it is carried out as soon as one answers before 12:05",
      120000))
      << daemon.Stderr();
  ExpectEntryNotCarriedOut("No UPS answered before the entry's five-minute window ended at 12:05.");
  EXPECT_TRUE(q1->Log().Requests("S").empty());
}

// On battery the UPS goes silent: it is taken as at low battery, whose
// shutdown cannot reach it. When it answers again, really low, it gets the
// command with what is left of its delay, rounded up to its minutes.
TEST_F(ShutdownOrWhyNotE2ETest, OwedUPSCommandGoesOutWhenTheUPSAnswersAgain) {
  StartQ1();
  daemon.Ini().SetShutdown("Low Battery", "120", "240");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *q1));
  SetPower(PowerState::kOnBattery);
  ASSERT_TRUE(WaitForRecord(",Alarm On Battery,added")) << daemon.EventLogText();
  q1->SetReplyFault(ReplyFault::kSilent);
  ASSERT_TRUE(daemon.WaitForStderr(
      "The UPS was not told to switch off after 240 s for the Low Battery alarm: No UPS is "
      "connected. It is told as soon as it answers again, with the delay that is left.",
      60000))
      << daemon.Stderr();
  EXPECT_TRUE(q1->Log().Requests("S").empty());

  SetPower(PowerState::kLowBattery);
  q1->SetReplyFault(ReplyFault::kNone);
  ASSERT_TRUE(WaitUntil([&] { return q1->LastShutdown().has_value(); }, 60s)) << daemon.Stderr();
  const double minutes = q1->LastShutdown()->delayMinutes;
  EXPECT_TRUE(minutes == 3 || minutes == 4) << minutes;
  EXPECT_EQ(q1->LastShutdown()->restoreMinutes, 9999);
  const std::string told = "Warning: UPS told to switch off in " +
                           std::to_string(static_cast<int>(minutes) * 60) +
                           " s for the Low Battery alarm: it answers again";
  EXPECT_TRUE(daemon.WaitForStderr(told, 10000)) << daemon.Stderr();
  EXPECT_EQ(q1->Log().Requests("S").size(), 1u);
  EXPECT_FALSE(ShutdownCalled());
  EXPECT_EQ(daemon.Stop(), 0);
}

struct RestartCase {
  const char* protocol;
  // The warning; none for a UPS that cannot report a count-down, whose
  // cancel is a precaution taken at every start.
  const char* report;
  const char* record;
};

class PendingSwitchOffE2ETest : public ShutdownOrWhyNotE2ETest,
                                public ::testing::WithParamInterface<RestartCase> {};

// [On Battery] OS 60 / UPS 180; the daemon is stopped on battery (as a
// restart does), the mains return, the daemon starts again: the UPS's
// count-down must not cut the power of the running server.
TEST_P(PendingSwitchOffE2ETest, SwitchOffLeftByAStoppedDaemonIsCancelledWithTheMainsBack) {
  const RestartCase& c = GetParam();
  if (std::string(c.protocol) == "Q1") {
    StartQ1();
  } else {
    StartKelvane();
  }
  daemon.Ini().SetShutdown("On Battery", "60", "180");
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection());
  SetPower(PowerState::kOnBattery);
  ASSERT_TRUE(WaitUntil([&] { return SwitchOffPending(); }, 30s)) << daemon.Stderr();
  ASSERT_EQ(daemon.Stop(), 0);
  EXPECT_TRUE(SwitchOffPending());
  // A Q1 UPS cannot say whether it counts down: it was told to cancel at
  // the first start too, with the mains on, before the power failed.
  const std::size_t cancels = q1 ? q1->Log().Requests("C").size() : 0;
  EXPECT_EQ(cancels, q1 ? 1u : 0u);
  SetPower(PowerState::kOnLine);

  ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection(false));
  ASSERT_TRUE(WaitUntil([&] { return !SwitchOffPending(); }, 30s)) << daemon.Stderr();
  EXPECT_TRUE(WaitForRecord(std::string(c.record) + "\n")) << daemon.EventLogText();
  if (c.report != nullptr) {
    EXPECT_TRUE(daemon.WaitForStderr(std::string("Warning: UPS switch-off cancelled: ") + c.report,
                                     10000))
        << daemon.Stderr();
  } else {
    EXPECT_EQ(daemon.Stderr().find("Warning: UPS switch-off cancelled"), std::string::npos)
        << daemon.Stderr();
  }
  if (q1) {
    EXPECT_EQ(q1->Log().Requests("C").size(), cancels + 1);
  } else {
    ASSERT_FALSE(kelvane->Log().Requests("PSD").empty());
    EXPECT_EQ(kelvane->Log().Requests("PSD").back().data, "-1");
  }
  EXPECT_TRUE(OutputOn());
  EXPECT_FALSE(ShutdownCalled());
  EXPECT_EQ(daemon.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Protocols, PendingSwitchOffE2ETest,
    ::testing::Values(RestartCase{"Q1", nullptr,
                                  "Any UPS switch-off left from before the start,cancelled as a "
                                  "precaution"},
                      RestartCase{"Kelvane", "the UPS was counting down to switch off",
                                  ",UPS switch-off left from before the start,cancelled"}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return info.param.protocol; });

}  // namespace
