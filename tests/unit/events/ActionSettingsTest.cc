// How the texts of an alarm section's settings are read: delays as whole
// numbers or their key's default, switches as "true" or off, and actions
// that are on with nothing to run.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ActionSettings.h"

namespace {

using actionsettings::DelayText;
using actionsettings::FindAlarmDelayKey;
using actionsettings::ReadDelay;

// The rows use three keys with different defaults. Shutdown_OS_Delay falls back to 0 and accepts
// -1, Shutdown_UPS_Delay falls back to -1, and SendEmail_Delay falls back to 0 but rejects -1 as
// out of range. Blanks around the number and a trailing carriage return are trimmed, and one
// leading plus is allowed. Text of blanks only counts as absent. 2147483647 is still whole, and
// one more is out of range rather than wrapped.
TEST(ActionSettingsTest, DelayTextsAreWholeNumbersOrReadAsTheKeysDefault) {
  const actionsettings::SDelayKey& os = *FindAlarmDelayKey("Shutdown_OS_Delay");
  const actionsettings::SDelayKey& ups = *FindAlarmDelayKey("Shutdown_UPS_Delay");
  const actionsettings::SDelayKey& mail = *FindAlarmDelayKey("SendEmail_Delay");
  // For every kind but kWhole, the expected seconds are the key's default. For example, "abc"
  // reads as 0 under the OS key but as -1 under the UPS key.
  const struct {
    const actionsettings::SDelayKey* key;
    const char* text;
    DelayText kind;
    int seconds;
  } cases[] = {
      {&os, "10min", DelayText::kNotWhole, 0},
      {&os, "abc", DelayText::kNotWhole, 0},
      {&os, "-5", DelayText::kOutOfRange, 0},
      {&os, "1e3", DelayText::kNotWhole, 0},
      {&os, "2147483647", DelayText::kWhole, 2147483647},
      {&os, "2147483648", DelayText::kOutOfRange, 0},
      {&os, " 30", DelayText::kWhole, 30},
      {&os, "30 \r", DelayText::kWhole, 30},
      {&os, "+30", DelayText::kWhole, 30},
      {&os, "-1", DelayText::kWhole, -1},
      {&os, "", DelayText::kAbsent, 0},
      {&os, "  ", DelayText::kAbsent, 0},
      {&ups, "abc", DelayText::kNotWhole, -1},
      {&ups, "-5", DelayText::kOutOfRange, -1},
      {&ups, "", DelayText::kAbsent, -1},
      {&ups, "120", DelayText::kWhole, 120},
      {&mail, "-1", DelayText::kOutOfRange, 0},
      {&mail, "3 0", DelayText::kNotWhole, 0},
      {&mail, "0x10", DelayText::kNotWhole, 0},
      {&mail, "+-3", DelayText::kNotWhole, 0},
  };
  for (const auto& c : cases) {
    // Naming key and text in the trace tells a failing row apart from the others in the loop.
    SCOPED_TRACE(std::string(c.key->key) + "=" + c.text);
    const actionsettings::SDelayReading reading = ReadDelay(c.text, *c.key);
    EXPECT_EQ(reading.kind, c.kind);
    EXPECT_EQ(reading.seconds, c.seconds);
  }
}

// DelayReadingNote is empty for a text that is read as written. When a text is not read as
// written, the note quotes it, says why, and says what the key's default then does. For example,
// "-5" under the UPS key is below its least value, -1, so it is read as -1 and the UPS is not told
// to switch off.
TEST(ActionSettingsTest, ANoteSaysWhatADelayTextIsReadAs) {
  const actionsettings::SDelayKey& os = *FindAlarmDelayKey("Shutdown_OS_Delay");
  EXPECT_EQ(actionsettings::DelayReadingNote(os, "10min"),
            "\"10min\" is not a whole number of seconds; it is read as 0, as if it were not "
            "set: the operating system is shut down as soon as the alarm is seen");
  EXPECT_EQ(actionsettings::DelayReadingNote(*FindAlarmDelayKey("Shutdown_UPS_Delay"), "-5"),
            "\"-5\" is below -1, the least this delay can be; it is read as -1, as if it were "
            "not set: the UPS is not told to switch off");
  EXPECT_EQ(actionsettings::DelayReadingNote(os, "600"), "");
  EXPECT_EQ(actionsettings::DelayReadingNote(os, ""), "");
  // Left empty under an action switched on: named, with what it is read as.
  EXPECT_EQ(actionsettings::DelayReadingNote(os, "", true),
            "\"\" is empty; it is read as 0, as if it were not set: the operating system is "
            "shut down as soon as the alarm is seen");
  // A lone blank counts as empty here, just as it read as kAbsent in ReadDelay.
  EXPECT_EQ(actionsettings::DelayReadingNote(*FindAlarmDelayKey("Shutdown_UPS_Delay"), " ", true),
            "\" \" is empty; it is read as -1, as if it were not set: the UPS is not told to "
            "switch off");
  EXPECT_EQ(actionsettings::DelayReadingNote(os, "600", true), "");
  // The OS delay belongs to the shutdown action, so its switch is Shutdown_Enabled and not a key
  // built from the delay's whole name.
  EXPECT_STREQ(actionsettings::EnabledKeyOf(os), "Shutdown_Enabled");
  EXPECT_STREQ(actionsettings::EnabledKeyOf(*FindAlarmDelayKey("SystemCommand_Delay")),
               "SystemCommand_Enabled");
  // A section key that is no delay is not found.
  EXPECT_EQ(FindAlarmDelayKey("Shutdown_OS_Message"), nullptr);
}

// Only the exact lower-case words and the empty text pass, with at most one trailing carriage
// return. A trailing blank, other casing, "1" and "on" are all rejected.
TEST(ActionSettingsTest, SwitchesAreTrueFalseOrAbsent) {
  for (const char* known : {"true", "false", "", "true\r"}) {
    EXPECT_TRUE(actionsettings::IsSwitchText(known)) << known;
  }
  for (const char* other : {"True", "yes", "1", "on", "true ", "FALSE"}) {
    EXPECT_FALSE(actionsettings::IsSwitchText(other)) << other;
  }
}

// FindIdleActions lists each action switched on with "true" whose keys give it nothing to do. A
// command path, recipient, pager number or agent address at any index counts as something to do. A
// blank value, a sender address alone or a community name alone does not. A shutdown with no
// delays is not idle, because its OS delay defaults to 0. A shutdown with OS delay -1 and the UPS
// delay unset does nothing, so it is listed.
TEST(ActionSettingsTest, ActionsOnWithNothingToRunAreFound) {
  typedef std::map<std::string, std::string> Section;
  const struct {
    Section section;
    const char* idle;  // empty: none
  } cases[] = {
      {{{"SystemCommand_Enabled", "true"}}, "SystemCommand_Enabled"},
      {{{"SystemCommand_Enabled", "true"}, {"SystemCommand_CommandPathRemove", "/bin/true"}}, ""},
      {{{"SystemCommand_Enabled", "True"}}, ""},
      {{{"SendEmail_Enabled", "true"}, {"SendEmail_SenderAddress", "ups@example.org"}},
       "SendEmail_Enabled"},
      {{{"SendEmail_Enabled", "true"}, {"SendEmail_Recipient9", "root@example.org"}}, ""},
      {{{"Paging_Enabled", "true"}, {"Paging_PagerNumber0", " "}}, "Paging_Enabled"},
      {{{"Paging_Enabled", "true"}, {"Paging_PagerNumber4", "5551234"}}, ""},
      {{{"SNMPTrap_Enabled", "true"}, {"SNMPTrap_CommunityName0", "public"}}, "SNMPTrap_Enabled"},
      {{{"SNMPTrap_Enabled", "true"}, {"SNMPTrap_AgentAddress3", "127.0.0.1"}}, ""},
      {{{"Shutdown_Enabled", "true"}, {"Shutdown_OS_Delay", "-1"}}, "Shutdown_Enabled"},
      {{{"Shutdown_Enabled", "true"}, {"Shutdown_OS_Delay", "-1"}, {"Shutdown_UPS_Delay", "300"}},
       ""},
      {{{"Shutdown_Enabled", "true"}}, ""},
      {{{"Broadcast_Enabled", "true"}}, ""},
  };
  for (const auto& c : cases) {
    // The lookup treats a missing key like a key holding the empty string.
    const auto value = [&](const std::string& key) {
      auto found = c.section.find(key);
      return found != c.section.end() ? found->second : std::string();
    };
    const std::vector<actionsettings::SIdleAction> idle = actionsettings::FindIdleActions(value);
    // Each case has at least one key, and the first in sorted order labels the trace.
    SCOPED_TRACE(c.section.begin()->first + "=" + c.section.begin()->second);
    if (*c.idle == '\0') {
      // gtest builds the message only when the check fails, so front() is reached only when an
      // entry was listed, and it then shows why.
      EXPECT_TRUE(idle.empty()) << idle.front().problem;
    } else {
      // ASSERT ends the case before front() could be called on an empty list.
      ASSERT_EQ(idle.size(), 1u);
      EXPECT_STREQ(idle.front().enabledKey, c.idle);
    }
  }
}

}  // namespace
