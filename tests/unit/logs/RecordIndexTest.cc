// Counts and skips through the files' record index: on long files, damaged
// lines, appends and rewrites they must equal a walk over every record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "DeviceHistory.h"
#include "LogReading.h"
#include "LogTestUtil.h"
#include "RecordIndex.h"

using logtest::AppendText;
using logtest::ScratchDir;
using logtest::Write;

namespace {

using logtest::CountByReading;
using logtest::NumberedRecords;

class IndexedCount : public ::testing::Test {
 protected:
  void ExpectCountsAsRead(const char* what) {
    const std::pair<const char*, const char*> ranges[] = {
        {"2003/07/14", "2003/07/16"},      {"2003/07/14 00:10", "2003/07/14 00:50"},
        {"2003/07/14 00:00:07", "2003/07/15 00:20:00"}, {"2003/07/15", "2003/07/15"},
        {"2003/07/13", "2003/07/14 00:08:31"}, {"", ""}};
    for (int pass = 0; pass < 2; ++pass) {   // index built, then in use
      for (const auto& range : ranges) {
        CDeviceHistory log(dir.path().c_str(), "Data", 0, 0, 3);
        EXPECT_EQ(CountByReading(log, DBDateTime(range.first), DBDateTime(range.second)),
                  log.GetRecordCount(DBDateTime(range.first), DBDateTime(range.second)))
            << what << ": " << range.first << " .. " << range.second;
      }
    }
  }
  ScratchDir dir;
};

TEST_F(IndexedCount, LongFilesCountAsRead) {
  Write(dir.File("Data000.txt"), NumberedRecords("2003/07/14", 1, 3000));
  Write(dir.File("Data001.txt"), NumberedRecords("2003/07/15", 1, 2500));
  ExpectCountsAsRead("plain");
  CDeviceHistory log(dir.path().c_str(), "Data", 0, 0, 3);
  EXPECT_EQ(5500, log.GetRecordCount(DBDateTime("2003/07/14"), DBDateTime("2003/07/15")));
}

TEST_F(IndexedCount, DamagedAndMisplacedLinesEndTheRunWhereTheyStand) {
  // At a block's first line, in its middle and at its last line; a stamp cut
  // short; a record out of order; a line of separators.
  const char* day = "2003/07/14";
  std::string text = NumberedRecords(day, 1, 512) + "garbage\n" + NumberedRecords(day, 513, 300) +
                     "2003/07/14 00:13,{short}\n" + NumberedRecords(day, 813, 210) +
                     NumberedRecords("2003/07/13", 5, 1) + NumberedRecords(day, 1023, 700) +
                     ",,\n" + NumberedRecords(day, 1723, 900);
  Write(dir.File("Data000.txt"), text);
  Write(dir.File("Data001.txt"), NumberedRecords("2003/07/15", 1, 1100) + "x\n");
  ExpectCountsAsRead("damaged");
}

TEST_F(IndexedCount, AppendedAndRewrittenFilesAreCountedAnew) {
  Write(dir.File("Data000.txt"), NumberedRecords("2003/07/14", 1, 1000));
  CDeviceHistory log(dir.path().c_str(), "Data", 0, 0, 1);
  EXPECT_EQ(1000, log.GetRecordCount(DBDateTime("2003/07/14"), DBDateTime("2003/07/14")));
  AppendText(dir.File("Data000.txt"), NumberedRecords("2003/07/14", 1001, 800) + "2003/07/14 01:");
  EXPECT_EQ(1800, log.GetRecordCount(DBDateTime("2003/07/14"), DBDateTime("2003/07/14")));
  // Written anew, longer than before, in place.
  Write(dir.File("Data000.txt"), NumberedRecords("2003/07/14", 1, 300) + "garbage\n" +
                                     NumberedRecords("2003/07/14", 301, 2000));
  EXPECT_EQ(300, log.GetRecordCount(DBDateTime("2003/07/14"), DBDateTime("2003/07/14")));
  // Replaced by another file under the same name.
  std::string other = dir.File("other.txt");
  Write(other, NumberedRecords("2003/07/14", 1, 2100));
  ASSERT_EQ(0, std::rename(other.c_str(), dir.File("Data000.txt").c_str()));
  CDeviceHistory fresh(dir.path().c_str(), "Data", 0, 0, 1);
  EXPECT_EQ(2100, fresh.GetRecordCount(DBDateTime("2003/07/14"), DBDateTime("2003/07/14")));
}

TEST(RecordIndex, SkipsAtMostTheLimitAndOnlyFromLineStarts) {
  ScratchDir dir;
  const std::string path = dir.File("Data000.txt");
  Write(path, NumberedRecords("2003/07/14", 1, 2000) + "2003/07/14 09:");
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  CRecordIndex index;
  DBDateTime from("2003/07/14"), to("2003/07/14");
  long pos = 0;
  EXPECT_EQ(1500, index.SkipRecordsInRange(fd, pos, from, to, 1500));
  EXPECT_EQ(static_cast<long>(NumberedRecords("2003/07/14", 1, 1500).size()), pos);
  // The rest, but not the unterminated tail.
  EXPECT_EQ(500, index.SkipRecordsInRange(fd, pos, from, to, 100000));
  EXPECT_EQ(static_cast<long>(NumberedRecords("2003/07/14", 1, 2000).size()), pos);
  EXPECT_EQ(0, index.SkipRecordsInRange(fd, pos, from, to, 100000));
  // Inside a line: nothing.
  long inside = 5;
  EXPECT_EQ(0, index.SkipRecordsInRange(fd, inside, from, to, 10));
  EXPECT_EQ(5, inside);
  // Up to the first record past the range.
  pos = 0;
  EXPECT_EQ(1199,
            index.SkipRecordsInRange(fd, pos, from, DBDateTime("2003/07/14 00:19:59"), 100000));
  close(fd);
}

}  // namespace
