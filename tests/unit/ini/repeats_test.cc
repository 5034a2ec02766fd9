// The sections and keys written again that start-up names: exactly those
// that the reads pass over, each with the line that is read instead.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "INIFile.h"
#include "INILines.h"
#include "support/FileText.h"
#include "support/ScratchDir.h"

namespace {

// A repeat as "line:section|key|readLine|copy".
std::string Described(const ini::Repeat& repeat) {
  // line, readLine and copy are numbers joined by to_string; a repeated section header has an
  // empty key between the bars.
  return std::to_string(repeat.line) + ":" + repeat.section + "|" + repeat.key + "|" +
         std::to_string(repeat.readLine) + "|" + std::to_string(repeat.copy);
}

std::vector<std::string> RepeatsIn(const std::string& content) {
  std::vector<std::string> found;
  for (const ini::Repeat& repeat : ini::FindRepeats(content)) found.push_back(Described(repeat));
  return found;
}

TEST(Repeats, EachSectionAndKeyTheReadsPassOver) {
  const struct {
    const char* what;
    const char* content;
    std::vector<std::string> expected;
  } cases[] = {
      {"nothing repeated", "[A]\nk=1\nj=2\n[B]\nk=3\n", {}},
      {"a section appended again", "[A]\nk=1\n[B]\n[A]\nk=2\n", {"4:A||1|2"}},
      {"in another case, three times", "[Low Battery]\n[low battery]\n[LOW BATTERY]\n",
       {"2:Low Battery||1|2", "3:Low Battery||1|3"}},
      {"an indented copy", "[A]\n[B]\n  [A]\nk=1\n", {"3:A||1|2"}},
      // The reads do not end a section at an indented header: what follows
      // it is read as the first copy's.
      {"an indented copy inside the first", "[A]\nk=1\n  [A]\nk=2\n", {"4:A|k|2|2"}},
      {"blanks inside the brackets make another name", "[A]\n[ A]\n", {}},
      {"a key twice, in another case and with blanks", "[A]\nKey=1\nx=0\nkey \t=2\nKEY=3\n",
       {"4:A|Key|2|2", "5:A|Key|2|3"}},
      {"the same key in two sections", "[A]\nk=1\n[B]\nk=2\n", {}},
      {"a key in an ignored copy is not named again", "[A]\nk=1\n[A]\nk=2\nk=3\n", {"3:A||1|2"}},
      {"comments, blank-led lines and lines without =", "[A]\n;k=1\n#k=1\n k=1\nk\nk=2\n", {}},
      {"a key is the text before =", "[A]\nab=1\na=2\na b=3\na b =4\na  b=5\n", {"5:A|a b|4|2"}},
      {"CR LF lines", "[A]\r\nk=1\r\nk=2\r\n", {"3:A|k|2|2"}},
      {"a line starting CR [ ends the section", "[A]\nk=1\n\r[B]\nk=2\n", {}},
  };
  // Each row compares the whole ordered list, so an extra, missing or reordered repeat fails it.
  for (const auto& c : cases) {
    EXPECT_EQ(RepeatsIn(c.content), c.expected) << c.what;
  }
}

// Both texts lose their CR LF but keep the blanks around = and the value as written.
TEST(Repeats, TheLinesAreGivenAsWritten) {
  const std::vector<ini::Repeat> found =
      ini::FindRepeats("[On Battery]\r\nShutdown_OS_Delay = 10min\r\nShutdown_OS_Delay=30\r\n");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].readText, "Shutdown_OS_Delay = 10min");
  EXPECT_EQ(found[0].text, "Shutdown_OS_Delay=30");
}

// What is named as read is what the reads give.
TEST(Repeats, TheOneNamedIsTheOneRead) {
  // The reads and FindRepeats are run on one file, so what is named as read must agree with
  // GetString.
  quellor::test::ScratchDir dir("quellor-repeats");
  const std::string path = dir.File("Quellor.ini");
  quellor::test::WriteFile(path,
                           "[Low Battery]\nShutdown_OS_Delay=0\nShutdown_OS_Delay=60\n"
                           "[Low Battery]\nShutdown_UPS_Delay=200\n");
  CINIFile ini(path.c_str());
  // The first of the two Shutdown_OS_Delay lines is read, giving 0.
  EXPECT_EQ(ini.GetString("Low Battery", "Shutdown_OS_Delay", "d"), "0");
  // The key that appears only in the second [Low Battery] copy is never found by the reads.
  EXPECT_EQ(ini.GetString("Low Battery", "Shutdown_UPS_Delay", "d"), "d");
  const std::vector<ini::Repeat> found = ini::FindRepeats(quellor::test::ReadFile(path));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].readText, "Shutdown_OS_Delay=0");
  EXPECT_EQ(found[1].readLine, 1u);
}

}  // namespace
