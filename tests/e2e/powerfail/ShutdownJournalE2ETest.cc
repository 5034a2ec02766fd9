// What the administrator reads after a power failure when the trace is off
// ([Debug] On=0, the installed settings): every step of the power path is a
// line of its own on standard error (the journal under systemd), and an OS
// shutdown that fails says so everywhere, while the daemon keeps watching.
// The real daemon against a simulated Q1 UPS; "osshutdown" is a test script
// in the daemon's directory.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>

#include "PowerFailDaemon.h"
#include "support/CountOf.h"
#include "support/InOrder.h"

namespace {

using namespace std::chrono_literals;
using quellor::sim::PowerState;
using quellor::test::CountOf;
using quellor::test::ExpectInOrder;
using quellor::test::HttpReply;
using quellor::test::WaitUntil;

class ShutdownJournalE2ETest : public powerfail::PowerFailDaemonTest {
 protected:
  // The sample settings' protection.
  void ProtectAsTheSampleSettingsDo() {
    daemon.Ini().SetShutdown("Low Battery", "0", "120");
  }
  void ExpectStillPolling() {
    EXPECT_TRUE(e2e::KeepsPolling(*sim)) << "the daemon stopped polling the UPS\n" << daemon.Stderr();
    EXPECT_FALSE(daemon.WaitExit(0).has_value()) << daemon.Stderr();
  }
};

TEST_F(ShutdownJournalE2ETest, LowBatteryShutdownIsInTheQuietJournal) {
  ProtectAsTheSampleSettingsDo();
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(WaitUntil([&] { return EventLogHas(",Alarm On Battery,added"); }, 30s))
      << daemon.Stderr();
  sim->SetPowerState(PowerState::kLowBattery);

  std::optional<int> status = daemon.WaitExit(60000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(daemon.Dir().Read("osshutdown.calls"), "called\n");
  const std::string journal = daemon.Stderr();
  const std::string script = daemon.Dir().File("osshutdown");
  ExpectInOrder(journal,
                {"Alarm Low Battery appeared: OS shutdown in 0 s, UPS switch-off in 120 s\n",
                 "UPS command to shutdown in 120 seconds.\n",
                 "OS shutdown started: " + script + " (process ",
                 "OS shutdown under way: " + script + " ended with exit status 0; Quellor ends\n"});
  // One line each, and no trace detail.
  EXPECT_EQ(CountOf(journal, "Alarm Low Battery appeared"), 1) << journal;
  EXPECT_EQ(CountOf(journal, "UPS command to shutdown"), 1) << journal;
  EXPECT_EQ(CountOf(journal, "ALARM:"), 0) << journal;
  EXPECT_EQ(CountOf(journal, "Setup: "), 0) << journal;
  const std::optional<quellor::sim::Q1Shutdown> sent = sim->LastShutdown();
  ASSERT_TRUE(sent.has_value()) << journal;
  EXPECT_EQ(sent->delayMinutes, 2);
  // Restored 9999 minutes later: in effect the UPS stays off.
  EXPECT_EQ(sent->restoreMinutes, 9999);
}

TEST_F(ShutdownJournalE2ETest, AnAlarmThatClearsInTimeSaysTheShutdownWasCalledOff) {
  daemon.Ini().SetShutdown("On Battery", "600", "720");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(daemon.WaitForStderr("UPS command to shutdown in 720 seconds.", 30000))
      << daemon.Stderr();
  sim->SetPowerState(PowerState::kOnLine);
  // The last line of the pass that sees the mains back.
  ASSERT_TRUE(daemon.WaitForStderr("UPS command to abort the shutdown.", 30000)) << daemon.Stderr();
  const std::string journal = daemon.Stderr();
  ExpectInOrder(journal, {"Alarm On Battery appeared: OS shutdown in 600 s, UPS switch-off in 720 s\n",
                          "UPS command to shutdown in 720 seconds.\n",
                          "Alarm On Battery cleared: OS shutdown skipped (the alarm cleared "
                          "before its delay)\n",
                          "UPS command to abort the shutdown.\n"});
  EXPECT_FALSE(daemon.Dir().Exists("osshutdown.calls"));
  ExpectStillPolling();
}

TEST_F(ShutdownJournalE2ETest, AFailingOsShutdownIsReportedAndTheDaemonKeepsWatching) {
  ProtectAsTheSampleSettingsDo();
  // What systemctl poweroff answers a user who may not power the machine off.
  WriteOsShutdown("echo 'Shutting down'\n"
                  "echo 'Failed to power off system via logind: Access denied' >&2\n"
                  "exit 1\n");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  sim->SetPowerState(PowerState::kLowBattery);

  const std::string script = daemon.Dir().File("osshutdown");
  const std::string report =
      "The operating system was not shut down: " + script +
      " failed (exit status 1); its last output: \"Failed to power off system via logind: Access "
      "denied\". The server is not shut down; Quellor keeps monitoring the UPS.";
  ASSERT_TRUE(daemon.WaitForStderr("Error: " + report, 60000)) << daemon.Stderr();
  ExpectInOrder(daemon.Stderr(),
                {"OS shutdown started: " + script, "osshutdown: Shutting down\n",
                 "osshutdown: Failed to power off system via logind: Access denied\n",
                 "Error: " + report});
  ASSERT_TRUE(WaitUntil(
      [&] {
        return EventLogHas(",Operating system shutdown (" + script +
                           ": exit status 1; last output: \"Failed to power off system via "
                           "logind: Access denied\"),failed");
      },
      30s))
      << daemon.EventLogText();
  ExpectStillPolling();
  // The server runs on: the switch-off the UPS was told of would cut it.
  ASSERT_TRUE(sim->LastShutdown().has_value()) << daemon.Stderr();
  EXPECT_TRUE(daemon.WaitForStderr(
      "UPS switch-off cancelled: the operating system was not shut down, and the UPS would cut "
      "the power of the running server.",
      30000))
      << daemon.Stderr();
  // (A Q1 UPS is also told to cancel at start-up: only a later one counts.)
  const auto shutdownSent = sim->Log().Requests("S").front().when;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto cancels = sim->Log().Requests("C");
        return !cancels.empty() && cancels.back().when > shutdownSent;
      },
      30s))
      << "the UPS was not told to cancel its switch-off";
  EXPECT_TRUE(WaitUntil(
      [&] { return EventLogHas(",UPS switch-off ordered for the OS shutdown,cancelled"); }, 30s))
      << daemon.EventLogText();
  const HttpReply status = AsViewer("/Contents/status.asp");
  ASSERT_EQ(status.Status, 200);
  // Among the errors, not the set-up notices: it happened while running.
  EXPECT_NE(status.Body.find("<p class=\"banner bad\">The operating system was not shut down: " +
                             script),
            std::string::npos)
      << status.Body;
  // Reported once, not on every pass.
  EXPECT_EQ(CountOf(daemon.Stderr(), report), 1) << daemon.Stderr();
}

// Two low-battery episodes, and osshutdown fails in both: the Status page
// shows the failure once, with how many times it came and when it last did.
TEST_F(ShutdownJournalE2ETest, AFailureThatComesAgainIsShownOnceWithItsCountAndLastTime) {
  ProtectAsTheSampleSettingsDo();
  WriteOsShutdown("echo 'Failed to power off system via logind: Access denied' >&2\nexit 1\n");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  const std::string report = "The operating system was not shut down: " +
                             daemon.Dir().File("osshutdown") + " failed (exit status 1)";
  for (int episode = 1; episode <= 2; ++episode) {
    SCOPED_TRACE(episode);
    sim->SetPowerState(PowerState::kLowBattery);
    ASSERT_TRUE(WaitUntil([&] { return CountOf(daemon.Stderr(), "Error: " + report) == episode; },
                          60s))
        << daemon.Stderr();
    sim->SetPowerState(PowerState::kOnLine);
    ASSERT_TRUE(WaitUntil(
        [&] { return CountOf(daemon.EventLogText(), ",Alarm Low Battery,removed") == episode; },
        60s))
        << daemon.EventLogText() << daemon.Stderr();
  }
  const HttpReply status = AsViewer("/Contents/status.asp");
  ASSERT_EQ(status.Status, 200);
  EXPECT_EQ(CountOf(status.Body, "<p class=\"banner bad\">" + report), 1) << status.Body;
  // "(2 times, the last at MM/DD/YYYY HH:MM:SS)</p>"
  const std::size_t count = status.Body.find("UPS. (2 times, the last at ");
  ASSERT_NE(count, std::string::npos) << status.Body;
  const std::string when = status.Body.substr(count + 27, 20);
  EXPECT_TRUE(std::regex_match(when, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\))")))
      << when;
}

// The script ends when the test writes "release" beside it (well inside the
// daemon's 30 s watch), with the given status.
std::string ScriptEndingOnRelease(int status) {
  return "for i in $(seq 100); do [ -e \"$(dirname \"$0\")/release\" ] && break; sleep 0.2; done\n"
         "echo 'Failed to power off system via logind: Access denied' >&2\n"
         "exit " + std::to_string(status) + "\n";
}

// The OS shutdown fails while the UPS is silent: the cancel of its
// switch-off cannot go out then, and goes out once the UPS answers again.
TEST_F(ShutdownJournalE2ETest, ACancelTheSilentUPSCouldNotTakeGoesOutWhenItAnswersAgain) {
  ProtectAsTheSampleSettingsDo();
  WriteOsShutdown(ScriptEndingOnRelease(1));
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  sim->SetPowerState(PowerState::kLowBattery);
  ASSERT_TRUE(daemon.WaitForStderr("OS shutdown started", 60000)) << daemon.Stderr();
  sim->SetReplyFault(quellor::sim::ReplyFault::kSilent);
  ASSERT_TRUE(daemon.WaitForStderr("The UPS reported that the connection to it was lost.", 60000))
      << daemon.Stderr();
  daemon.Dir().Write("release", "");
  ASSERT_TRUE(daemon.WaitForStderr(
      "The UPS switch-off could not be cancelled after the failed OS shutdown, and may cut the "
      "power of the running server: No UPS is connected.",
      60000))
      << daemon.Stderr();
  const auto shutdownSent = sim->Log().Requests("S").front().when;
  sim->SetReplyFault(quellor::sim::ReplyFault::kNone);
  ASSERT_TRUE(daemon.WaitForStderr("UPS switch-off cancelled: the operating system was not shut down",
                                   60000))
      << daemon.Stderr();
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto cancels = sim->Log().Requests("C");
        return !cancels.empty() && cancels.back().when > shutdownSent;
      },
      30s));
  EXPECT_FALSE(daemon.WaitExit(0).has_value()) << daemon.Stderr();
}

// The mains return while the system is going down: the UPS keeps its
// switch-off, so the halted server is powered up again by its cycle.
TEST_F(ShutdownJournalE2ETest, MainsBackWhileTheSystemGoesDownKeepTheSwitchOff) {
  daemon.Ini().SetShutdown("On Battery", "0", "180");
  WriteOsShutdown(ScriptEndingOnRelease(0));
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(daemon.WaitForStderr("OS shutdown started", 60000)) << daemon.Stderr();
  sim->SetPowerState(PowerState::kOnLine);
  ASSERT_TRUE(daemon.WaitForStderr("Alarm On Battery cleared", 60000)) << daemon.Stderr();
  daemon.Dir().Write("release", "");
  const std::optional<int> status = daemon.WaitExit(60000);
  ASSERT_TRUE(status.has_value()) << daemon.Stderr();
  EXPECT_EQ(*status, 0);
  const auto shutdownSent = sim->Log().Requests("S").front().when;
  for (const auto& cancel : sim->Log().Requests("C")) EXPECT_LT(cancel.when, shutdownSent);
  EXPECT_EQ(CountOf(daemon.Stderr(), "UPS command to abort the shutdown."), 0) << daemon.Stderr();
}

TEST_F(ShutdownJournalE2ETest, PowerCommandsFromTheCommandsPageNameTheUser) {
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  const HttpReply page = AsAdmin("/UPS/commands.asp?Command=Shutdown+After+Delay");
  ASSERT_EQ(page.Status, 200);
  EXPECT_NE(page.Body.find("the server (OS) is not shut down by it"), std::string::npos)
      << page.Body;

  HttpReply sent = PostAsAdmin("formPerformCommand",
                               "Command=Shutdown+After+Delay&Seconds+Until+Shutdown=60");
  EXPECT_NE(sent.Body.find("Successful"), std::string::npos) << sent.Body;
  sent = PostAsAdmin("formPerformCommand", "Command=Abort+Shutdown");
  EXPECT_NE(sent.Body.find("Successful"), std::string::npos) << sent.Body;
  sent = PostAsAdmin("formPerformCommand", "Command=General+Test");
  EXPECT_NE(sent.Body.find("Successful"), std::string::npos) << sent.Body;

  const std::string journal = daemon.Stderr();
  ExpectInOrder(journal, {"User admin sent the UPS command \"Shutdown After Delay\" (Seconds Until "
                          "Shutdown=60) from the Commands page\n",
                          "User admin sent the UPS command \"Abort Shutdown\" from the Commands "
                          "page\n"});
  EXPECT_EQ(CountOf(journal, "General Test"), 0) << journal;
}

}  // namespace
