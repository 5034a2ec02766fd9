// The section headers that the start-up check of section names reads: the
// same names, and the same lines, as the reads take for sections.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "INILines.h"

namespace {

TEST(SectionHeaders, NamesAndLineNumbersAsTheReadsSeeThem) {
  const std::string content =
      "; [Commented]\n"
      "[Comms]\n"
      "Port=/dev/ttyS0\n"
      "  [Low Batery]  ; indented, with a comment\n"
      "[Web Server\n"
      "[ API]\r\n"
      "[]\n"
      "Key=[Value]\n"
      "[Last]";
  const std::vector<ini::SectionHeader> headers = ini::FindSectionHeaders(content);
  const std::vector<std::pair<std::size_t, std::string>> expected = {
      {2, "Comms"}, {4, "Low Batery"}, {6, " API"}, {7, ""}, {9, "Last"},
  };
  ASSERT_EQ(headers.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(headers[i].number, expected[i].first) << i;
    EXPECT_EQ(headers[i].name, expected[i].second) << i;
  }
}

}  // namespace
