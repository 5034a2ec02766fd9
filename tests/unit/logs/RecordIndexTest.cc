// Counts and skips through the files' record index: on long files, damaged
// lines, appends and rewrites they must equal a walk over every record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "DeviceHistory.h"
#include "LargestAllocation.h"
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

// A file rewritten in place behind a live log, at the same size, with one
// line damaged in its third block: the count stops at the damaged line,
// as a walk over the records would.
TEST_F(IndexedCount, AFileRewrittenInPlaceAtTheSameSizeIsCountedAnew) {
  const std::string path = dir.File("Data000.txt");
  std::string text = NumberedRecords("2003/07/14", 0, 2000);
  Write(path, text);
  CDeviceHistory log(dir.path().c_str(), "Data", 0, 0, 1);
  const DBDateTime from("2003/07/14"), to("2003/07/14");
  ASSERT_EQ(2000, log.GetRecordCount(from, to));
  struct stat before;
  ASSERT_EQ(0, stat(path.c_str(), &before));

  const std::size_t damaged = NumberedRecords("2003/07/14", 0, 1100).size();
  text[damaged] = 'x';   // record 1100 loses its stamp
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(text.size()), pwrite(fd, text.data(), text.size(), 0));
  // Written later than the indexed file, as a rewrite behind the log is
  // (not within the same tick of the file system's clock).
  const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
  ASSERT_EQ(0, futimens(fd, later));
  close(fd);

  EXPECT_EQ(1100, log.GetRecordCount(from, to));
  EXPECT_EQ(1100, CountByReading(log, from, to));
}

// What a power cut may leave at a file's end: a long run of zeros, a line
// without an end. It is read through in pieces, and so is a long line that
// does end, after which the records are indexed as ever.
TEST(RecordIndex, ReadsALongLineOrOneWithoutAnEndInBoundedMemory) {
  if (!logtest::LargestAllocation::Available()) GTEST_SKIP() << "needs the sanitizer's hooks";
  ScratchDir dir;
  const std::string path = dir.File("Data000.txt");
  const std::string records = NumberedRecords("2003/07/14", 1, 600);
  const std::string zeros(24 << 20, '\0');
  const struct {
    const char* name;
    std::string text;
    long indexed;     // bytes of complete lines
    long lastRecords;  // where the 600 records after the long line start
  } cases[] = {
      {"no end", records + zeros, static_cast<long>(records.size()), 0},
      {"an end", records + zeros + "\n" + records,
       static_cast<long>(2 * records.size() + zeros.size() + 1),
       static_cast<long>(records.size() + zeros.size() + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(path, c.text);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CRecordIndex index;
    logtest::LargestAllocation largest;
    ASSERT_TRUE(index.Update(fd));
    EXPECT_LT(largest.Bytes(), std::size_t{4} << 20);
    EXPECT_EQ(c.indexed, index.IndexedBytes());
    long pos = c.lastRecords;
    EXPECT_EQ(600, index.SkipRecordsInRange(fd, pos, DBDateTime("2003/07/14"),
                                            DBDateTime("2003/07/14"), 100000));
    close(fd);
  }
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
