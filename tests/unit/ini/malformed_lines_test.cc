// Which settings lines the start-up report calls malformed: those that the
// reads pass over although they look like something meant.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "INILines.h"

namespace {

struct Case {
  const char* line;
  bool malformed;
};

TEST(MalformedLines, EachKindOfLine) {
  const std::vector<Case> cases = {
      {"[Web Server]", false},
      {"  [API]  ; trailing words", false},
      {"[Web Server", true},
      {"Port=8080", false},
      {"Baud Rate = 2400", false},
      {"Initial Admin Password=", false},
      {"Port 26889", true},
      {"=8080", true},
      {"  Port=8080", true},  // the reads want the key in the first column
      {"; a comment", false},
      {"# a comment", false},
      {"   ", false},
      {"", false},
      {"\r", false},
      {"Port=8080\r", false},
      {"garbage", true},
  };
  for (const Case& c : cases) {
    std::vector<ini::MalformedLine> found = ini::FindMalformedLines(std::string(c.line) + "\n");
    EXPECT_EQ(found.size(), c.malformed ? 1u : 0u) << "[" << c.line << "]";
  }
}

TEST(MalformedLines, NumbersCountEveryLineAndTextsLoseTheirLineEnd) {
  const std::string content =
      "[Comms]\n"
      "Baud Rate=fast\n"
      "\n"
      "[Web Server\r\n"
      "Port=8080\n"
      "[API]\n"
      "Port 26889";  // the last line has no line feed
  std::vector<ini::MalformedLine> found = ini::FindMalformedLines(content);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].number, 4u);
  EXPECT_EQ(found[0].text, "[Web Server");
  EXPECT_EQ(found[1].number, 7u);
  EXPECT_EQ(found[1].text, "Port 26889");
}

}  // namespace
