// What the log and schedule pages show: page numbers, one page of records
// from a real log ring on disk, the cells of a record and the values of a
// schedule line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "DeviceHistory.h"
#include "LogPage.h"
#include "support/ScratchDir.h"
#include "unit/logs/LogReading.h"

namespace {

using quellor::test::ScratchDir;

TEST(LogPage, PageNumbers) {
  struct Case {
    double first, perPage, count;
    const char* text;
  } cases[] = {
      {11, 10, 25, "2/3"}, {1, 10, 0, "1/0"},
      {21, 10, 25, "3/3"}, {1, 10, 10, "1/1"},
      {1, 10, -5, "1/0"},  {1, 0, 25, "0/0"},
      {1, -10, 25, "0/0"}, {1e300, 1e-300, 1, "2147483647/2147483647"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, weblog::PageNumberText(c.first, c.perPage, c.count))
        << c.first << " " << c.perPage << " " << c.count;
  }
}

TEST(LogPage, Bounds) {
  DBDateTime bound;
  ASSERT_TRUE(weblog::MakeBeginBound("", bound));
  EXPECT_EQ("1970/01/01 00:00:00", bound.Text());
  ASSERT_TRUE(weblog::MakeBeginBound("07/14/2003", bound));
  EXPECT_EQ("2003/07/14", bound.Text());
  ASSERT_TRUE(weblog::MakeEndBound("", bound));
  EXPECT_EQ(DBDateTime::kStampLength, bound.Text().size());
  for (const char* bad : {"7/4/2003", "13/01/2003", "2003/07/14"}) {
    EXPECT_FALSE(weblog::MakeBeginBound(bad, bound)) << bad;
    EXPECT_FALSE(weblog::MakeEndBound(bad, bound)) << bad;
  }
}

TEST(LogPage, RecordCells) {
  std::list<std::string> event = {"2003/07/14 08:05:09", "Alarm On Battery", "added"};
  EXPECT_EQ((std::vector<std::string>{"07/14/2003", " 08:05:09", "Alarm On Battery", "added"}),
            weblog::RecordCells(event));
  std::list<std::string> data = {"2003/07/14 08:05:09", "{230}", "{{1}{2}}", "{", "{}"};
  EXPECT_EQ((std::vector<std::string>{"07/14/2003", " 08:05:09", "230", "{1}{2}", "{", ""}),
            weblog::RecordCells(data));
  std::list<std::string> shortStamp = {"2003/07", "x"};
  EXPECT_EQ((std::vector<std::string>{"", "", "x"}), weblog::RecordCells(shortStamp));
  std::list<std::string> dateOnly = {"2003/07/14 ", "x"};
  EXPECT_EQ((std::vector<std::string>{"07/14/2003", "", "x"}), weblog::RecordCells(dateOnly));
}

TEST(LogPage, ScheduleLine) {
  SSchedule daily;
  daily.enabled = true;
  daily.type = 1;
  daily.action = 1;
  daily.when.tm_wday = 8;
  daily.when.tm_hour = 6;
  daily.restartDelay = 60;
  daily.restartDelayUnits = 2;
  EXPECT_EQ((std::vector<std::string>{"0", "Every Day", "06:00", "Restart", "60", "Seconds",
                                      "false", "0", "60 Seconds"}),
            weblog::ScheduleLineValues(0, daily));
  SSchedule weekly = daily;
  weekly.when.tm_wday = 1;
  weekly.action = 0;
  weekly.when.tm_min = 30;
  weekly.restartDelayUnits = 0;
  weekly.os = true;
  weekly.osDelay = 90;
  // A shutdown has no restart to show.
  EXPECT_EQ((std::vector<std::string>{"3", "Every Monday", "06:30", "Shutdown", "60", "Hours",
                                      "true", "90", ""}),
            weblog::ScheduleLineValues(3, weekly));
  weekly.when.tm_wday = 7;
  EXPECT_EQ("Every Weekday", weblog::ScheduleLineValues(3, weekly)[1]);
  SSchedule once = daily;
  once.type = 0;
  once.when.tm_year = 130;
  once.when.tm_mon = 6;
  once.when.tm_mday = 4;
  EXPECT_EQ("07/04/2030", weblog::ScheduleLineValues(1, once)[1]);
}

// A data log whose files hold records with known stamps.
class LogWalk : public ::testing::Test {
 protected:
  // count records from second `start` of a day, one per second.
  static std::string Records(const char* day, int start, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "%s 08:%02d:%02d,{%d}\n", day, (start + i) / 60,
                    (start + i) % 60, start + i);
      text += line;
    }
    return text;
  }

  static std::string Numbered(const char* day, int start, int count) {
    return logtest::NumberedRecords(day, start, count);
  }

  // The second fields of the rows the page shows.
  std::vector<std::string> Page(int first, int perPage, int last) {
    return Page(log, first, perPage, last);
  }
  static std::vector<std::string> Page(CDeviceHistory& log, int first, int perPage, int last) {
    DBDateTime begin, end;
    EXPECT_TRUE(weblog::MakeBeginBound("", begin));
    EXPECT_TRUE(weblog::MakeEndBound("", end));
    std::vector<std::string> rows;
    weblog::WalkLogPage(
        log, begin, end, first, perPage, last,
        [&](const std::list<std::string>& fields) { rows.push_back(*std::next(fields.begin())); });
    return rows;
  }

  static std::vector<std::string> Numbers(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("{" + std::to_string(i) + "}");
    return out;
  }

  ScratchDir dir{"webforms-log"};
  CDeviceHistory log{dir.Path().c_str(), "Data", 0, 0, 10};
};

TEST_F(LogWalk, OnePageAcrossFiles) {
  dir.Write("Data000.txt", Records("2003/07/14", 1, 12));
  dir.Write("Data001.txt", Records("2003/07/15", 13, 18));
  EXPECT_EQ(Numbers(11, 20), Page(11, 10, 25));
  EXPECT_EQ(Numbers(11, 15), Page(11, 10, 15));
  EXPECT_EQ(Numbers(1, 10), Page(1, 10, 30));
  EXPECT_EQ(Numbers(21, 30), Page(21, 10, 30));
  EXPECT_TRUE(Page(31, 10, 40).empty());
  // A page asked for beyond the int range still ends.
  EXPECT_EQ(Numbers(30, 30), Page(30, 2147483647, 2147483647));
}

TEST_F(LogWalk, InvalidStampEndsItsFileOnly) {
  dir.Write("Data000.txt",
            Records("2003/07/14", 1, 5) + "not a stamp,{x}\n" + Records("2003/07/14", 50, 3));
  dir.Write("Data001.txt", Records("2003/07/15", 6, 5));
  EXPECT_EQ(Numbers(1, 10), Page(1, 20, 20));
}

// Thousands of records a file: the pages far from the start are found
// through the files' index, and must hold the records a walk from the
// first record numbers there.
TEST_F(LogWalk, PagesDeepInALongRingHoldTheRecordsOfTheirNumbers) {
  dir.Write("Data000.txt", Numbered("2003/07/14", 1, 2000));
  dir.Write("Data001.txt", Numbered("2003/07/14", 2001, 2000));
  dir.Write("Data002.txt", Numbered("2003/07/14", 4001, 1500));
  const struct {
    int first, perPage;
  } pages[] = {{1, 20}, {2741, 20}, {1991, 20}, {3995, 30}, {5481, 20}, {5491, 20}, {5501, 20}};
  for (int pass = 0; pass < 2; ++pass) {   // the index built, then in use
    for (const auto& page : pages) {
      EXPECT_EQ(Numbers(page.first, std::min(page.first + page.perPage - 1, 5500)),
                Page(page.first, page.perPage, 5500))
          << page.first;
    }
  }
  // Rows stop at the last record number the page was given.
  EXPECT_EQ(Numbers(2741, 2750), Page(2741, 20, 2750));
}

TEST_F(LogWalk, DamagedLineDeepInAFileEndsThatFileOnly) {
  dir.Write("Data000.txt", Numbered("2003/07/14", 1, 1500) + "not a stamp,{x}\n" +
                               Numbered("2003/07/14", 1501, 700));
  dir.Write("Data001.txt", Numbered("2003/07/15", 1501, 1200));
  // Records after the damaged line are not shown; the next file's records
  // take their numbers.
  EXPECT_EQ(Numbers(1490, 1509), Page(1490, 20, 2700));
  EXPECT_EQ(Numbers(2681, 2700), Page(2681, 20, 2700));
  // A record out of order inside a long run ends its file's records as well.
  dir.Write("Data000.txt", Numbered("2003/07/14", 1, 1500) + Numbered("2003/07/13", 1, 1) +
                               Numbered("2003/07/14", 1501, 700));
  CDeviceHistory ranged(dir.Path().c_str(), "Data", 0, 0, 10);
  DBDateTime begin("2003/07/14"), end("2003/07/15");
  std::vector<std::string> rows;
  weblog::WalkLogPage(ranged, begin, end, 1495, 10, 3000, [&](const std::list<std::string>& f) {
    rows.push_back(*std::next(f.begin()));
  });
  EXPECT_EQ(Numbers(1495, 1504), rows);
}

TEST_F(LogWalk, PagesFollowAFileThatGrowsOrIsRewritten) {
  dir.Write("Data000.txt", Numbered("2003/07/14", 1, 1800));
  EXPECT_EQ(Numbers(1791, 1800), Page(1791, 10, 1800));
  // Appended records are found at their numbers.
  std::FILE* file = std::fopen((dir.Path() + "/Data000.txt").c_str(), "a");
  ASSERT_NE(nullptr, file);
  std::fputs(Numbered("2003/07/14", 1801, 1000).c_str(), file);
  std::fclose(file);
  EXPECT_EQ(Numbers(2791, 2800), Page(2791, 10, 2800));
  // A file written anew, longer than before: nothing of its old lines counts.
  dir.Write("Data000.txt", Numbered("2003/07/14", 3, 3500));
  EXPECT_EQ(Numbers(3001, 3010), Page(2999, 10, 3500));
}

}  // namespace
