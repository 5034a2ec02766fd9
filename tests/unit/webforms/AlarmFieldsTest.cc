// The Alarm actions page's checks: each delay text that is not a whole
// number in its range is named, actions on with nothing to run are
// refused, and the delays that pass are written as their number.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AlarmFields.h"

namespace {

using webform::SFormField;

// Runs the alarm checks with a lookup into the stored values; a key not stored reads as an empty
// string, standing for what the form left out.
std::vector<std::string> Check(std::vector<SFormField>& fields,
                               const std::map<std::string, std::string>& stored = {}) {
  return webform::CheckAlarmFields(fields, [&](const std::string& key) {
    auto found = stored.find(key);
    return found != stored.end() ? found->second : std::string();
  });
}

// Delays must be whole numbers from -1 to 2147483647: 2147483648, one past the top, is refused,
// and -1 passes for the shutdown delays but is refused for Broadcast_Delay; a null stored value
// means the case must be refused.
TEST(AlarmFieldsTest, DelayTextsThatAreNotWholeNumbersAreRefusedByName) {
  const struct {
    const char* field;
    const char* text;
    const char* stored;  // null: refused
  } cases[] = {
      {"Shutdown_OS_Delay", "10min", nullptr},
      {"Shutdown_OS_Delay", "abc", nullptr},
      {"Shutdown_OS_Delay", "-5", nullptr},
      {"Shutdown_UPS_Delay", "1e3", nullptr},
      {"Shutdown_UPS_Delay", "2147483647", "2147483647"},
      {"Shutdown_UPS_Delay", "2147483648", nullptr},
      {"Shutdown_OS_Delay", " 30", "30"},
      {"Shutdown_OS_Delay", "-1", "-1"},
      {"Shutdown_OS_Delay", "", nullptr},
      {"Broadcast_Delay", "-1", nullptr},
      {"Paging_Delay", "0", "0"},
      {"SendEmail_Delay", "5s", nullptr},
      {"SystemCommand_Delay", "12.5", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.text);
    std::vector<SFormField> fields = {{"Logging_Enabled", "true"}, {c.field, c.text}};
    const std::vector<std::string> errors = Check(fields);
    if (c.stored != nullptr) {
      // The streamed front() is only built when the expectation fails, that is when errors is not
      // empty.
      EXPECT_TRUE(errors.empty()) << errors.front();
      // A passed delay is written back as its number, so " 30" is stored as "30".
      EXPECT_EQ(fields[1].value, c.stored);
      continue;
    }
    ASSERT_EQ(errors.size(), 1u);
    // rfind at position 0 is a starts-with test: the error names the field before its label in
    // parentheses, and then quotes the refused text.
    EXPECT_EQ(errors[0].rfind(std::string("Error:  ") + c.field + " (\"", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(std::string("not \"") + c.text + "\""), std::string::npos)
        << errors[0];
  }
  std::vector<SFormField> os = {{"Shutdown_OS_Delay", "10min"}};
  EXPECT_EQ(Check(os).front(),
            "Error:  Shutdown_OS_Delay (\"Shutdown: Operating system after\") must be a whole "
            "number of seconds from -1 to 2147483647 (-1: this part is off), not \"10min\".");
}

TEST(AlarmFieldsTest, AnActionOnWithNothingToRunIsRefused) {
  std::vector<SFormField> command = {{"SystemCommand_Enabled", "true"},
                                     {"SystemCommand_CommandPathAdd", ""}};
  EXPECT_EQ(Check(command),
            std::vector<std::string>{
                "Error:  The system command is on, but no command is set, neither for the "
                "alarm appearing nor for it clearing: nothing would run at the alarm. Fill "
                "that in, or turn the action off."});
  // What the form leaves out is taken as stored.
  std::vector<SFormField> mail = {{"SendEmail_Enabled", "true"}};
  // A stored recipient is enough for an enabled mail action although the form did not post one;
  // with nothing stored, one error is returned.
  EXPECT_EQ(Check(mail, {{"SendEmail_Recipient2", "root@example.org"}}).size(), 0u);
  EXPECT_EQ(Check(mail).size(), 1u);
  // A posted field overrides the stored one.
  std::vector<SFormField> cleared = {{"SendEmail_Enabled", "true"}, {"SendEmail_Recipient2", ""}};
  // A posted empty recipient wins over the stored one and gets the action refused.
  EXPECT_EQ(Check(cleared, {{"SendEmail_Recipient2", "root@example.org"}}).size(), 1u);
  std::vector<SFormField> off = {{"Paging_Enabled", "false"}};
  // An action posted as off needs nothing to run.
  EXPECT_TRUE(Check(off).empty());
}

}  // namespace
