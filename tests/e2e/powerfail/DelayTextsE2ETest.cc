// Delay texts that are not plain whole numbers, against the real daemon and
// a simulated Q1 UPS: through the settings file (what the start-up says and
// what a power failure then does) and through the Alarm actions and
// Schedules pages (refused by name, nothing saved, or saved as the number);
// and the Alarm actions page's refusal of an action with nothing to run.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "PowerFailDaemon.h"

namespace {

using namespace std::chrono_literals;
using quellor::sim::PowerState;
using quellor::test::HttpReply;
using quellor::test::WaitUntil;

struct DelayTextCase {
  const char* name;  // for the test's name
  const char* text;
  // Start-up: the words after `Shutdown_OS_Delay="<text>" is `, empty when
  // the text is read as written.
  const char* startUpSays;
  // The UPS command the same text as Shutdown_UPS_Delay sends, empty for
  // none; and whether the OS shutdown starts at once.
  const char* upsCommand;
  bool osShutdownAtOnce;
};

const DelayTextCase kCases[] = {
    {"Minutes", "10min", "not a whole number of seconds; it is read as 0", "", true},
    {"Letters", "abc", "not a whole number of seconds; it is read as 0", "", true},
    {"Negative", "-5", "below -1, the least this delay can be; it is read as 0", "", true},
    {"Exponent", "1e3", "not a whole number of seconds; it is read as 0", "", true},
    // 68 years for the OS; the UPS is given the longest it can count.
    {"Largest", "2147483647", "", "S99R9999", false},
    {"LeadingBlank", " 30", "", "S.5R9999", false},
};

class DelayTextsE2ETest : public powerfail::PowerFailDaemonTest,
                          public ::testing::WithParamInterface<DelayTextCase> {
 protected:
  bool StderrHas(const std::string& text) const {
    return daemon.Stderr().find(text) != std::string::npos;
  }
};

// Both delays of [On Battery] hold the text; then the mains fail.
TEST_P(DelayTextsE2ETest, ThroughTheSettingsFile) {
  const DelayTextCase& c = GetParam();
  daemon.Ini().SetShutdown("On Battery", c.text, c.text);
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  const std::string osKey = std::string("[On Battery] Shutdown_OS_Delay=\"") + c.text + "\" is ";
  const std::string upsKey = std::string("[On Battery] Shutdown_UPS_Delay=\"") + c.text + "\" is ";
  if (*c.startUpSays != '\0') {
    EXPECT_TRUE(StderrHas(osKey + c.startUpSays + ", as if it were not set: the operating system "
                                                  "is shut down as soon as the alarm is seen"))
        << daemon.Stderr();
    EXPECT_TRUE(StderrHas(upsKey)) << daemon.Stderr();
    EXPECT_TRUE(StderrHas("as if it were not set: the UPS is not told to switch off"))
        << daemon.Stderr();
  } else {
    EXPECT_FALSE(StderrHas(osKey)) << daemon.Stderr();
    EXPECT_FALSE(StderrHas(upsKey)) << daemon.Stderr();
  }

  sim->SetPowerState(PowerState::kOnBattery);
  if (c.osShutdownAtOnce) {
    // The UPS command would go out on the alarm's first pass, the OS
    // shutdown on its second: once the daemon has ended, neither can change.
    ASSERT_TRUE(WaitUntil([&] { return ShutdownCalled(); }, 30s)) << daemon.Stderr();
    ASSERT_TRUE(daemon.WaitExit(30000).has_value()) << daemon.Stderr();
    EXPECT_EQ(ShutdownRequests(), "");
    EXPECT_TRUE(sim->OutputOn());
    return;
  }
  ASSERT_TRUE(WaitUntil([&] { return !ShutdownRequests().empty(); }, 30s)) << daemon.Stderr();
  EXPECT_EQ(ShutdownRequests(), std::string(c.upsCommand) + "\n");
  if (std::string(c.text) == "2147483647") {
    ASSERT_TRUE(daemon.WaitForStderr("The UPS cannot count down 2147483647 s", 10000))
        << daemon.Stderr();
    EXPECT_TRUE(StderrHas("it was told to switch off after 5940 s, the longest it can"));
    EXPECT_FALSE(ShutdownCalled());
    EXPECT_EQ(daemon.Stop(), 0);
    return;
  }
  // 30 s after the alarm, as written.
  ASSERT_TRUE(WaitUntil([&] { return ShutdownCalled(); }, 90s)) << daemon.Stderr();
  ASSERT_TRUE(daemon.WaitExit(30000).has_value()) << daemon.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Texts, DelayTextsE2ETest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DelayTextCase>& info) {
                           return std::string(info.param.name);
                         });

// Form fields as a browser sends them: a blank is "%20".
std::string Encoded(const std::string& text) {
  std::string out;
  for (char ch : text) out += ch == ' ' ? std::string("%20") : std::string(1, ch);
  return out;
}

class DelayFieldsE2ETest : public powerfail::PowerFailDaemonTest {};

TEST_F(DelayFieldsE2ETest, ThroughTheAlarmActionsAndSchedulesPages) {
  daemon.Ini().SetShutdown("On Battery", "600", "720");
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(30000)) << daemon.Stderr();

  for (const DelayTextCase& c : kCases) {
    const std::string text = c.text;
    const bool accepted = *c.startUpSays == '\0';
    const std::string stored = accepted ? std::to_string(std::stoll(text)) : "";
    for (const char* field : {"Shutdown_OS_Delay", "Shutdown_UPS_Delay", "Broadcast_Delay"}) {
      SCOPED_TRACE(std::string(field) + "=" + text);
      const std::string before = daemon.Dir().Read("Quellor.ini");
      HttpReply saved = PostAsAdmin("formSetIniSettings",
                                    "KeyName=On+Battery&Shutdown_Enabled=true&Broadcast_Enabled="
                                    "false&" + std::string(field) + "=" + Encoded(text));
      ASSERT_EQ(saved.Status, 200);
      const std::string after = daemon.Dir().Read("Quellor.ini");
      if (!accepted) {
        EXPECT_NE(saved.Body.find(std::string("Error:  ") + field + " ("), std::string::npos)
            << saved.Body;
        EXPECT_NE(saved.Body.find("not &quot;" + text + "&quot;"), std::string::npos)
            << saved.Body;
        EXPECT_NE(saved.Body.find("Nothing was saved"), std::string::npos) << saved.Body;
        EXPECT_EQ(saved.Body.find("Successful"), std::string::npos) << saved.Body;
        EXPECT_EQ(after, before);
        continue;
      }
      EXPECT_NE(saved.Body.find("Successful"), std::string::npos) << saved.Body;
      EXPECT_NE(after.find(std::string(field) + "=" + stored + "\n"), std::string::npos) << after;
    }
    // The largest OS delay is stored as written, the UPS's as well: put the
    // section back for the next text.
    PostAsAdmin("formSetIniSettings",
                "KeyName=On+Battery&Shutdown_OS_Delay=600&Shutdown_UPS_Delay=720");

    SCOPED_TRACE(std::string("ShutdownDelay=") + text);
    const std::string before = daemon.Dir().Read("Quellor.ini");
    HttpReply schedule = PostAsAdmin(
        "formEditSchedule", "Event=-1&TYPE=1&DOW=8&Time=04%3A05&Action=0&ResartDelayUnits=2"
                            "&OSShutdown=1&ShutdownDelay=" + Encoded(text));
    ASSERT_EQ(schedule.Status, 200);
    if (!accepted) {
      EXPECT_NE(schedule.Body.find("Error: Invalid ShutdownDelay!"), std::string::npos)
          << schedule.Body;
      EXPECT_NE(schedule.Body.find("not &quot;" + text + "&quot;"), std::string::npos)
          << schedule.Body;
      EXPECT_EQ(daemon.Dir().Read("Quellor.ini"), before);
      continue;
    }
    EXPECT_NE(schedule.Body.find("Successful"), std::string::npos) << schedule.Body;
    EXPECT_NE(daemon.Dir().Read("Quellor.ini").find("OS_Delay_0=" + stored + "\n"),
              std::string::npos);
    // 30 s leaves the server too little time to halt; the largest does not.
    EXPECT_EQ(schedule.Body.find("the UPS will cut the power just 30 s after") !=
                  std::string::npos,
              stored == "30")
        << schedule.Body;
    PostAsAdmin("formDeleteSchedule", "Event=0");
  }
  EXPECT_EQ(daemon.Stop(), 0);
}

// An action switched on with nothing to run would be saved "Successful"
// and do nothing at the alarm.
TEST_F(DelayFieldsE2ETest, AnActionOnWithNothingToRunIsRefused) {
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(30000)) << daemon.Stderr();
  const struct {
    const char* fields;
    const char* says;  // empty: saved
  } cases[] = {
      {"SystemCommand_Enabled=true&SystemCommand_CommandPathAdd=&SystemCommand_CommandPathRemove=",
       "Error:  The system command is on, but no command is set"},
      {"SendEmail_Enabled=true&SendEmail_Recipient0=", "Error:  E-mail is on, but no recipient is set"},
      {"Paging_Enabled=true", "Error:  Paging is on, but no pager number is set"},
      {"SNMPTrap_Enabled=true&SNMPTrap_CommunityName0=public",
       "Error:  SNMP traps are on, but no manager address is set"},
      {"Shutdown_Enabled=true&Shutdown_OS_Delay=-1&Shutdown_UPS_Delay=-1",
       "Error:  The shutdown is on, but it shuts nothing down"},
      {"SystemCommand_Enabled=true&SystemCommand_CommandPathAdd=%2Fbin%2Ftrue", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    const std::string before = daemon.Dir().Read("Quellor.ini");
    HttpReply saved = PostAsAdmin("formSetIniSettings", std::string("KeyName=On+Battery&") + c.fields);
    ASSERT_EQ(saved.Status, 200);
    if (*c.says == '\0') {
      EXPECT_NE(saved.Body.find("Successful"), std::string::npos) << saved.Body;
      EXPECT_NE(daemon.Dir().Read("Quellor.ini").find("SystemCommand_CommandPathAdd=/bin/true\n"),
                std::string::npos);
      continue;
    }
    EXPECT_NE(saved.Body.find(c.says), std::string::npos) << saved.Body;
    EXPECT_NE(saved.Body.find("nothing would run at the alarm"), std::string::npos) << saved.Body;
    EXPECT_EQ(saved.Body.find("Successful"), std::string::npos) << saved.Body;
    EXPECT_EQ(daemon.Dir().Read("Quellor.ini"), before);
  }
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
