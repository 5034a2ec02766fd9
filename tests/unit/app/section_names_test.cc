// The name that start-up suggests for a section header it does not know.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SystemSections.h"

namespace {

// Suggestions cover a wrong or missing letter, a swapped pair, a missing space, a trailing space
// and a different letter case. Names no mistype explains, and the empty string, give an empty
// suggestion.
TEST(NearestSectionName, SuggestsOnlyANameThatAMistypeExplains) {
  std::vector<std::string> known = FixedSystemSections();
  known.insert(known.end(), StandardAlarmSections().begin(), StandardAlarmSections().end());
  struct Case {
    const char* written;
    const char* suggested;
  } cases[] = {
      {"Low Batery", "Low Battery"},
      {"low battery ", "Low Battery"},
      {"LowBattery", "Low Battery"},
      {"On Batetry", "On Battery"},
      {"APl", "API"},
      {"Web Sever", "Web Server"},
      {"Shedule", "Schedule"},
      {"Comm", "Comms"},
      {"My Notes", ""},
      {"XYZ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestSectionName(c.written, known), c.suggested) << c.written;
  }
}

}  // namespace
