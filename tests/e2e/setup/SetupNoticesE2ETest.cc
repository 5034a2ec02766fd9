// The set-up notices of the real daemon, on a simulated Q1 UPS, as an
// administrator meets them: a section or key written twice is named at
// start-up with the one that is read, and the pages write to that one; a
// notice goes once the Alarm actions page has put its cause right; a
// notice about a missing osshutdown goes within a minute of its return.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <string>

#include "e2e/powerfail/PowerFailDaemon.h"
#include "support/CountOf.h"

namespace {

using namespace std::chrono_literals;
using quellor::sim::PowerState;
using quellor::test::CountOf;
using quellor::test::HttpReply;
using quellor::test::WaitUntil;

// The number (from 1) of the nth line of the text that holds the fragment.
std::size_t LineOf(const std::string& text, const std::string& fragment, int nth = 1) {
  std::size_t at = std::string::npos;
  for (int i = 0; i < nth; ++i) at = text.find(fragment, at == std::string::npos ? 0 : at + 1);
  EXPECT_NE(at, std::string::npos) << fragment;
  return static_cast<std::size_t>(CountOf(text.substr(0, at), "\n")) + 1;
}

std::string Unescaped(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::string(entity).size(), plain);
    }
  }
  return text;
}

class SetupNoticesE2ETest : public powerfail::PowerFailDaemonTest {
 protected:
  // Starts the daemon on the settings file as given, and waits until it
  // polls the UPS.
  void StartWith(const std::string& ini) {
    daemon.Dir().Write("Quellor.ini", ini);
    daemon.Start(std::nullopt, /*writeIni=*/false);
    ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the MegaTech protocol", 60000))
        << daemon.Stderr();
    ASSERT_TRUE(e2e::KeepsPolling(*sim)) << daemon.Stderr();
  }

  std::string StatusPage() {
    const HttpReply status = AsViewer("/Contents/status.asp");
    EXPECT_EQ(status.Status, 200);
    return Unescaped(status.Body);
  }

  // Saves the Alarm actions page of the section as a browser does: every
  // field of the form with the value the page shows, but for the changes.
  HttpReply SaveAlarmActions(const std::string& section,
                             const std::map<std::string, std::string>& changes) {
    const HttpReply page = AsAdmin("/Admin/alarms.asp?KeyName=" + webe2e::FormEncode(section));
    EXPECT_EQ(page.Status, 200);
    std::map<std::string, std::string> fields;
    const std::regex input(R"re(<input[^>]*\bname="([^"]*)"[^>]*\bvalue="([^"]*)")re");
    for (std::sregex_iterator it(page.Body.begin(), page.Body.end(), input), end; it != end; ++it) {
      fields[(*it)[1]] = Unescaped((*it)[2]);
    }
    // The page's script shows "true" as on and anything else as off.
    const std::regex onOff(R"re(<select name="([^"]*)" class="onoff" data-value="([^"]*)")re");
    for (std::sregex_iterator it(page.Body.begin(), page.Body.end(), onOff), end; it != end; ++it) {
      fields[(*it)[1]] = (*it)[2] == "true" ? "true" : "false";
    }
    fields["Paging_Port"] = "";
    EXPECT_EQ(fields["KeyName"], section) << page.Body;
    for (const auto& [name, value] : changes) fields[name] = value;
    std::string body;
    for (const auto& [name, value] : fields) {
      body += (body.empty() ? "" : "&") + name + "=" + webe2e::FormEncode(value);
    }
    return PostAsAdmin("formSetIniSettings", body);
  }
};

// An administrator appends a [Low Battery] that is already there, and a
// section holds a key twice: start-up names both with the line that is
// read, the Status page shows them, and the Alarm actions page changes the
// value that is read, which the next low battery then uses.
TEST_F(SetupNoticesE2ETest, ASectionAndAKeyWrittenTwiceAreNamedAndThePagesWriteTheOneRead) {
  daemon.Ini().SetShutdown("Low Battery", "0", "120");
  const std::string ini = daemon.Ini().Text() +
                          "Shutdown_UPS_Delay=300\n"
                          "[Low Battery]\n"
                          "Shutdown_OS_Delay=30\n"
                          "Shutdown_UPS_Delay=200\n";
  ASSERT_NO_FATAL_FAILURE(StartWith(ini));

  const std::string path = daemon.IniPath();
  const std::string sectionNotice =
      "[Low Battery] is written again; only the first, at line " +
      std::to_string(LineOf(ini, "[Low Battery]")) +
      ", is read, so this one is ignored with all its settings. Move the settings that are meant "
      "into the first";
  const std::string keyRead = "Shutdown_UPS_Delay is written before in this section, at line " +
                              std::to_string(LineOf(ini, "Shutdown_UPS_Delay=120")) +
                              " (Shutdown_UPS_Delay=120), and only the first is read. Remove the "
                              "line that is not meant";
  const std::string stderrText = daemon.Stderr();
  EXPECT_EQ(CountOf(stderrText, "Warning: " + path + ", line " +
                                    std::to_string(LineOf(ini, "[Low Battery]", 2)) + ": " +
                                    sectionNotice + "\n"),
            1)
      << stderrText;
  EXPECT_EQ(CountOf(stderrText, "Warning: " + path + ", line " +
                                    std::to_string(LineOf(ini, "Shutdown_UPS_Delay=300")) +
                                    ": [Low Battery] Shutdown_UPS_Delay=300 is ignored: " + keyRead +
                                    "\n"),
            1)
      << stderrText;
  std::string status = StatusPage();
  EXPECT_EQ(CountOf(status, sectionNotice), 1) << status;
  EXPECT_EQ(CountOf(status, keyRead), 1) << status;

  const HttpReply saved = SaveAlarmActions("Low Battery", {{"Shutdown_UPS_Delay", "180"}});
  ASSERT_EQ(saved.Status, 200);
  EXPECT_NE(saved.Body.find("Successful"), std::string::npos) << saved.Body;
  // The line that is read took the new value; the ignored ones stay as the
  // administrator wrote them, and are still named.
  const std::string after = daemon.Dir().Read("Quellor.ini");
  EXPECT_EQ(CountOf(after, "Shutdown_UPS_Delay=180\nShutdown_UPS_Delay=300\n"), 1) << after;
  EXPECT_EQ(CountOf(after, "[Low Battery]\nShutdown_OS_Delay=30\nShutdown_UPS_Delay=200\n"), 1)
      << after;
  status = StatusPage();
  EXPECT_NE(status.find("(Shutdown_UPS_Delay=180), and only the first is read"), std::string::npos)
      << status;
  EXPECT_EQ(CountOf(status, "[Low Battery] is written again"), 1) << status;
  // Named once on standard error, whatever the rewrite did to the lines.
  EXPECT_EQ(CountOf(daemon.Stderr(), "[Low Battery] is written again"), 1) << daemon.Stderr();
  EXPECT_EQ(CountOf(daemon.Stderr(), "Shutdown_UPS_Delay=300 is ignored"), 1) << daemon.Stderr();

  // What the page saved is what the daemon does: 3 minutes, not 120 s,
  // 200 s or 300 s; the OS at once, not after 30 s.
  sim->SetPowerState(PowerState::kLowBattery);
  ASSERT_TRUE(WaitUntil([&] { return ShutdownCalled(); }, 60s)) << daemon.Stderr();
  ASSERT_TRUE(daemon.WaitExit(30000).has_value()) << daemon.Stderr();
  const std::optional<quellor::sim::Q1Shutdown> sent = sim->LastShutdown();
  ASSERT_TRUE(sent.has_value()) << daemon.Stderr();
  EXPECT_EQ(sent->delayMinutes, 3);
}

// The administrator's mistakes of the first start, put right on the Alarm
// actions page: the Status page stops stating them at once.
TEST_F(SetupNoticesE2ETest, NoticesGoOnceTheAlarmActionsPageHasPutTheirCauseRight) {
  daemon.Ini()
      .Set("On Battery", "Shutdown_Enabled", "True")
      .Set("On Battery", "Shutdown_OS_Delay", "10min")
      .Set("On Battery", "Shutdown_UPS_Delay", "720");
  ASSERT_NO_FATAL_FAILURE(StartWith(daemon.Ini().Text()));
  const std::string notices[] = {
      "[On Battery] Shutdown_Enabled=\"True\" is neither true nor false; it is read as false",
      "[On Battery] Shutdown_OS_Delay=\"10min\" is not a whole number of seconds; it is read as 0",
      "nothing will shut this server down",
  };
  std::string status = StatusPage();
  for (const std::string& notice : notices) {
    EXPECT_EQ(CountOf(daemon.Stderr(), notice), 1) << notice << "\n" << daemon.Stderr();
    EXPECT_EQ(CountOf(status, notice), 1) << notice << "\n" << status;
  }

  const HttpReply saved = SaveAlarmActions(
      "On Battery", {{"Shutdown_Enabled", "true"}, {"Shutdown_OS_Delay", "600"}});
  ASSERT_EQ(saved.Status, 200);
  EXPECT_NE(saved.Body.find("Successful"), std::string::npos) << saved.Body;
  const std::string after = daemon.Dir().Read("Quellor.ini");
  EXPECT_NE(after.find("Shutdown_Enabled=true\n"), std::string::npos) << after;
  EXPECT_NE(after.find("Shutdown_OS_Delay=600\n"), std::string::npos) << after;

  status = StatusPage();
  for (const std::string& notice : notices) {
    EXPECT_EQ(status.find(notice), std::string::npos) << notice << "\n" << status;
  }
  // The journal says that they have gone.
  EXPECT_EQ(CountOf(daemon.Stderr(), "Set-up notice withdrawn, its cause has gone: "), 3)
      << daemon.Stderr();

  // The daemon does what the page now says: the UPS is told 720 s (12
  // minutes), the OS is not shut down at once.
  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(WaitUntil([&] { return sim->LastShutdown().has_value(); }, 30s)) << daemon.Stderr();
  EXPECT_EQ(sim->LastShutdown()->delayMinutes, 12);
  EXPECT_FALSE(ShutdownCalled());
  EXPECT_EQ(daemon.Stop(), 0);
}

// A notice about a file is not left to the next start: within a minute of
// the file's return the Status page no longer shows it.
TEST_F(SetupNoticesE2ETest, ANoticeAboutAMissingOsShutdownGoesWithinAMinuteOfItsReturn) {
  daemon.Ini().SetShutdown("Low Battery", "0", "120");
  const std::string script = daemon.Dir().File("osshutdown");
  ::unlink(script.c_str());
  ASSERT_NO_FATAL_FAILURE(StartWith(daemon.Ini().Text()));
  const std::string notice = "cannot be run (No such file or directory)";
  ASSERT_NE(StatusPage().find(script + " " + notice), std::string::npos);

  daemon.WriteRecordingOsShutdown();
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return StatusPage().find(notice) == std::string::npos; }, 100s, 1s))
      << daemon.Stderr();
  // The review comes a minute after the change; the rest is the time a
  // loaded machine may take for a pass and a page, far short of the next
  // start or a second review.
  EXPECT_LE(std::chrono::steady_clock::now() - back, 80s);
  EXPECT_EQ(CountOf(daemon.Stderr(), "Set-up notice withdrawn, its cause has gone: [Low Battery]"),
            1)
      << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
