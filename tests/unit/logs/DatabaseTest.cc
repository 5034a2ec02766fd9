/*
 * Unit tests of the rotating, timestamped log. Appended records become "stamp,field,..." lines in
 * a ring of numbered files in one folder. The tests check rotation, purges by size and age, range
 * searches, queries and export against the bytes on disk. Most tests write files directly with the
 * helpers, then open a CDeviceHistory over the scratch folder; one opens a CDatabase in a forked
 * child. They drive the log and read the files back. Files written before Open are seen when the
 * log is built, and its size, age and file-count limits already act on them there.
 */
#include "Database.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "DeviceHistory.h"
#include "HBT.h"
#include "LogTestUtil.h"

using logtest::At;
using logtest::Exists;
using logtest::FakeClock;
using logtest::Lines;
using logtest::Read;
using logtest::ScratchDir;
using logtest::SizeOf;
using logtest::Write;
using logtest::ZoneGuard;

namespace {

// The fixture pins the zone to UTC and the fake clock to 2024/06/15 12:00:00, so stamps written by
// Append are predictable; tests move time with FakeClock::Set and Advance.
class DatabaseTest : public ::testing::Test {
 protected:
  // zone_ is declared before clock_, so it is built first and At here is evaluated with the zone
  // already set to UTC.
  DatabaseTest() : zone_("UTC"), clock_(At(2024, 6, 15, 12, 0, 0)) {}

  std::string File(int index, const char* prefix = "Log") {
    char name[64];
    // Three zero-padded digits: File(7, "Meg_S") names "Meg_S007.txt" in the scratch folder.
    std::snprintf(name, sizeof name, "%s%03d.txt", prefix, index);
    return dir_.File(name);
  }
  // sizeMB is the whole ring's limit and each file gets an equal share: Open(1, 0, 10) gives
  // 1,000,000 / 10 = 100,000 bytes a file. A size of 0 means no limit.
  std::unique_ptr<CDeviceHistory> Open(unsigned sizeMB, unsigned days, unsigned files,
                                       const char* prefix = "Log") {
    return std::make_unique<CDeviceHistory>(dir_.path().c_str(), prefix, sizeMB, days, files);
  }
  // Records "stamp,{i}" for each moment.
  static std::string Records(std::time_t from, int count, long step, int firstValue = 0) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += logtest::Stamp(from + i * step) + ",{" + std::to_string(firstValue + i) + "}\n";
    return text;
  }
  static bool AppendValue(CDatabase& log, const std::string& value, std::size_t width = 0) {
    std::list<std::string> fields{value};
    // The filler field makes the two fields together exactly width characters, so every line of a
    // loop has the same length whatever its counter: "{7}" with width 980 adds 977 'p's. With no
    // width, or one not above the value's length, only the value is written.
    if (width > value.size()) fields.push_back(std::string(width - value.size(), 'p'));
    return log.Append(fields);
  }
  int CountAll(CDatabase& log) {
    // The date-only upper bound takes in the whole of 2099/12/31, so this range covers every stamp
    // the tests write.
    return log.GetRecordCount(DBDateTime("1970/01/01 00:00:00"), DBDateTime("2099/12/31"));
  }

  ZoneGuard zone_;
  FakeClock clock_;
  // Each test gets its own folder, so files from one test never reach another.
  ScratchDir dir_;
};

TEST_F(DatabaseTest, FirstRecordCreatesFile000AndKeepsEveryColumn) {
  // Files are a share of no limit, so the first append creates 000 and nothing else.
  auto log = Open(0, 0, 10);
  std::list<std::string> fields{"{230}", "", "a,b\nc"};
  ASSERT_TRUE(log->Append(fields));
  // An empty field is written as "{}", and the comma and newline inside a field become spaces, so
  // the record stays one line with three columns after the stamp.
  EXPECT_EQ(Read(File(0)), "2024/06/15 12:00:00,{230},{},a b c\n");
  EXPECT_FALSE(Exists(File(1)));
}

// A link planted in the log folder under the name of the log's file: the
// record is not written, the file it points at stays as it was, and the
// refusal names the file.
TEST_F(DatabaseTest, ALinkPlantedInTheFolderIsNeverFollowed) {
  ScratchDir elsewhere;
  const std::string target = elsewhere.File("passwd");
  Write(target, "root:x:0:0\n");
  ASSERT_EQ(::symlink(target.c_str(), File(0).c_str()), 0);
  char* traced = nullptr;
  std::size_t tracedSize = 0;
  // Trace output goes to a memory stream so the refusal message can be searched afterwards;
  // open_memstream allocates traced, which is freed once it has been copied.
  hbt::CDebug::SetDefaultOutput(open_memstream(&traced, &tracedSize));
  {
    auto log = Open(0, 0, 10);
    std::list<std::string> fields{"{230}"};
    EXPECT_FALSE(log->Append(fields));
    // A second append is refused as well, and the purge below must leave the link's target alone
    // too.
    EXPECT_FALSE(log->Append(fields));
    log->PurgeAll();
  }
  // Output goes back to stderr before traced is read, so no later trace lands in the memory
  // stream.
  hbt::CDebug::SetDefaultOutput(stderr);
  const std::string trace(traced, tracedSize);
  free(traced);
  EXPECT_EQ(Read(target), "root:x:0:0\n");
  EXPECT_NE(trace.find("T1:The log file " + File(0) + " is a symbolic link; it is not opened"),
            std::string::npos)
      << trace;
}

TEST_F(DatabaseTest, WithoutADirectoryAppendFails) {
  // Neither an empty folder name nor a folder that does not exist can take a record.
  CDeviceHistory log("", "Log", 0, 0, 10);
  std::list<std::string> fields{"{1}"};
  EXPECT_FALSE(log.Append(fields));
  CDeviceHistory missing((dir_.path() + "/nope").c_str(), "Log", 0, 0, 10);
  EXPECT_FALSE(missing.Append(fields));
}

TEST_F(DatabaseTest, FileRotatesAfterPassingItsShareOfTheLimit) {
  auto log = Open(1, 0, 10);  // 100,000 bytes a file
  EXPECT_EQ(log->GetFileSizeLimit(), 100000u);
  int appended = 0;
  // The loop ends when a record lands in 001; the bound of 200 appends stops a log that never
  // rotates from looping forever.
  while (!Exists(File(1))) {
    ASSERT_TRUE(AppendValue(*log, "{" + std::to_string(appended++) + "}", 980));
    FakeClock::Advance(1);
    ASSERT_LT(appended, 200);
  }
  // File 000 rotates only after passing its share, and then by less than one record of about a
  // thousand bytes.
  EXPECT_GT(SizeOf(File(0)), 100000);
  EXPECT_LE(SizeOf(File(0)), 100000 + 1001);
  // The record after the crossing is the only one in 001.
  EXPECT_EQ(Lines(Read(File(1))).size(), 1u);
  EXPECT_EQ(CountAll(*log), appended);
}

TEST_F(DatabaseTest, RingWrapsToFile000AndTruncatesIt) {
  // Records of about 10,000 bytes fill a 333,333-byte file in about 34 appends.
  auto log = Open(1, 0, 3);  // 333,333 bytes a file
  int appended = 0;
  // SizeOf is negative for a missing file: the loop goes on until all three files exist and 000
  // has been emptied by the wrap and holds one record again.
  while (SizeOf(File(0)) < 0 || SizeOf(File(2)) < 0 || SizeOf(File(0)) > 20000) {
    ASSERT_TRUE(AppendValue(*log, "{" + std::to_string(appended++) + "}", 9980));
    // Each record gets its own minute, so newest and oldest are told apart by stamp.
    FakeClock::Advance(60);
    ASSERT_LT(appended, 200);
  }
  EXPECT_EQ(Lines(Read(File(0))).size(), 1u);
  EXPECT_EQ(log->FindNewestFile().GetFileName(), File(0));
  EXPECT_EQ(log->FindOldestFile().GetFileName(), File(1));
  // The oldest file lost nothing but its place: its records still count.
  EXPECT_EQ(CountAll(*log), static_cast<int>(Lines(Read(File(1))).size() +
                                             Lines(Read(File(2))).size() + 1));
}

// Records longer than the 256-byte slack: a file the writer filled under the
// same limit passes it by one record and must survive a restart.
TEST_F(DatabaseTest, RestartKeepsFilesFilledUnderTheSameLimit) {
  const struct {
    std::size_t width;
    int records;
  } cases[] = {{9000, 80}, {60000, 14}};
  for (const auto& c : cases) {
    // A log with no size limit empties the files left by the previous case without deleting any.
    ASSERT_TRUE(Open(0, 0, 3)->PurgeAll());
    auto log = Open(1, 0, 3);
    for (int i = 0; i < c.records; ++i) {
      ASSERT_TRUE(AppendValue(*log, "{r}", c.width));
      FakeClock::Advance(60);
    }
    ASSERT_GT(SizeOf(File(0)), 333333 + 256);
    log.reset();
    auto again = Open(1, 0, 3);
    EXPECT_EQ(CountAll(*again), c.records) << c.width;
    // SetMaxLogSize(1) over three files sets the same 333,333-byte share as the writer had, so no
    // file may be emptied.
    auto smaller = Open(0, 0, 3);
    EXPECT_TRUE(smaller->SetMaxLogSize(1));
    EXPECT_EQ(CountAll(*smaller), c.records) << c.width;
  }
}

// A write cut by a power failure may leave part of a record that took the
// file past its share: the file's whole records are still there at the
// restart.
TEST_F(DatabaseTest, RestartKeepsAFileWhoseCutLastRecordCrossedItsShare) {
  auto log = Open(1, 0, 10);   // shares of 100,000 bytes
  int records = 0;
  // Records of about 70 bytes bring 000 to within 100 bytes of its 100,000-byte share without
  // passing it.
  while (SizeOf(File(0)) < 100000 - 100) {
    ASSERT_TRUE(AppendValue(*log, "{r}", 50));
    ++records;
  }
  log.reset();
  // The cut record has no line end and carries the file thousands of bytes past its share.
  logtest::AppendText(File(0), logtest::Stamp(At(2024, 6, 15)) + ",{cut}," + std::string(5000, 'p'));
  auto again = Open(1, 0, 10);
  EXPECT_EQ(CountAll(*again), records);
}

TEST_F(DatabaseTest, NewLimitEmptiesOnlyFilesPastTheirShareBy256Bytes) {
  // Records with a step of 0 give the same 24-byte line each time.
  std::string line = Records(At(2024, 6, 1), 1, 0);  // 24 bytes
  std::string small, big;
  while (small.size() + line.size() <= 100256) small += line;
  big = small + line;  // more than 100,256 bytes
  Write(File(0), small);
  Write(File(1), big);
  auto log = Open(0, 0, 10);
  // Ten files share 1 MB, 100,000 bytes each: 000 is kept as it is and 001 is emptied.
  EXPECT_TRUE(log->SetMaxLogSize(1));
  EXPECT_EQ(SizeOf(File(0)), static_cast<long>(small.size()));
  EXPECT_EQ(SizeOf(File(1)), 0);
}

// A size limit of 0 means no limit, never a reason to delete: switching an
// existing ring to "no limit" keeps all of it and the newest file just grows.
TEST_F(DatabaseTest, NoSizeLimitKeepsTheRingAndGrowsTheNewestFile) {
  Write(File(0), Records(At(2024, 6, 10), 10, 60));
  Write(File(1), Records(At(2024, 6, 11), 10, 60));
  Write(File(2), Records(At(2024, 6, 9), 10, 60));
  auto log = Open(0, 0, 3);
  EXPECT_EQ(log->GetFileSizeLimit(), 0u);
  // Fifty records of about 5,000 bytes go into 001, the file with the latest stamps, which grows
  // to 10 + 50 lines while neither other file is deleted.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(AppendValue(*log, "{x}", 5000));
  EXPECT_TRUE(Exists(File(0)));
  EXPECT_TRUE(Exists(File(2)));
  EXPECT_EQ(Lines(Read(File(1))).size(), 60u);
  EXPECT_EQ(CountAll(*log), 80);
}

TEST_F(DatabaseTest, FreshLogWithoutSizeLimitIsOneGrowingFile) {
  auto log = Open(0, 0, 10);
  // About 1.5 MB in 000 with no rotation at all.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(AppendValue(*log, "{x}", 5000));
  EXPECT_GT(SizeOf(File(0)), 1000000);
  EXPECT_FALSE(Exists(File(1)));
}

TEST_F(DatabaseTest, NegativeSizeLimitIsRefused) {
  Write(File(0), Records(At(2024, 6, 10), 10, 60));
  Write(File(1), Records(At(2024, 6, 11), 10, 60));
  // A refused limit leaves the log without one; neither file is emptied.
  auto log = Open(UINT_MAX, 0, 10);  // "-1" read as unsigned
  EXPECT_EQ(log->GetFileSizeLimit(), 0u);
  EXPECT_EQ(CountAll(*log), 20);
  EXPECT_TRUE(log->SetMaxLogSize(1));
  EXPECT_FALSE(log->SetMaxLogSize(UINT_MAX));
  // The top bit set, a negative number if read as a signed int, is refused as well; the limit of
  // 100,000 set just before stays.
  EXPECT_FALSE(log->SetMaxLogSize(0x80000000u));
  EXPECT_EQ(log->GetFileSizeLimit(), 100000u);
  EXPECT_EQ(CountAll(*log), 20);
}

// Megabytes to bytes in 32 bits would make 4295 MB a limit of 32,704 bytes.
TEST_F(DatabaseTest, SizeLimitArithmeticDoesNotWrap) {
  std::string text = Records(At(2024, 6, 15, 8), 2000, 1);
  Write(File(0), text);
  // With one file the share is the whole 4,295,000,000 bytes, above 2^32, so the file of 2,000
  // records is far below it.
  auto log = Open(4295, 0, 1);
  EXPECT_EQ(log->GetFileSizeLimit(), 4295000000u);
  ASSERT_TRUE(AppendValue(*log, "{x}"));
  // The append lands in 000 without any purge: 2,000 + 1 lines.
  EXPECT_EQ(Lines(Read(File(0))).size(), 2001u);
  auto big = Open(4294967, 0, 10);
  // 4,294,967 MB over 10 files is 429,496,700,000 bytes a file, which needs more than 32 bits.
  EXPECT_EQ(big->GetFileSizeLimit(), 429496700000u);
}

TEST_F(DatabaseTest, NewPrefixKeepsFilesThatAlreadyCarryIt) {
  Write(File(0, "Meg_S"), Records(At(2024, 6, 10), 5, 60));
  Write(File(1, "Meg_S"), Records(At(2024, 6, 11), 5, 60));
  // The gap at 002 is left on purpose; 003 must still be read.
  Write(File(3, "Meg_S"), Records(At(2024, 6, 12), 5, 60));
  auto log = Open(1, 0, 10, "Log");
  ASSERT_TRUE(AppendValue(*log, "{old}"));
  EXPECT_TRUE(log->SetNamePrefix("Meg_S"));
  // Setting the prefix already in use is refused.
  EXPECT_FALSE(log->SetNamePrefix("Meg_S"));
  EXPECT_TRUE(Exists(File(0, "Meg_S")));
  EXPECT_TRUE(Exists(File(3, "Meg_S")));
  EXPECT_TRUE(Exists(File(0, "Log")));
  // After the switch only the Meg_S files count, 5 + 5 + 5 including 003 beyond the gap; the
  // record in Log000 stays on disk but is no longer read.
  EXPECT_EQ(CountAll(*log), 15);
  ASSERT_TRUE(AppendValue(*log, "{new}"));
  EXPECT_EQ(CountAll(*log), 16);
}

TEST_F(DatabaseTest, FewerFilesRemovesTheHigherIndexesUpToTheFirstGap) {
  for (int i = 0; i < 10; ++i)
    if (i != 6) Write(File(i), Records(At(2024, 6, 1 + i), 1, 60));
  // With three files, 003 to 005 are removed and removal stops at the gap, so 007 to 009 stay.
  auto log = Open(1, 0, 3);
  for (int i : {0, 1, 2}) EXPECT_TRUE(Exists(File(i))) << i;
  for (int i : {3, 4, 5}) EXPECT_FALSE(Exists(File(i))) << i;
  for (int i : {7, 8, 9}) EXPECT_TRUE(Exists(File(i))) << i;
}

TEST_F(DatabaseTest, AgeLimitKeepsTodayAndTheDaysBefore) {
  Write(File(0), Records(At(2024, 6, 10, 0), 60, 3600));  // 06/10 00:00 .. 06/12 11:00
  Write(File(1), Records(At(2024, 6, 12, 12), 73, 3600)); // 06/12 12:00 .. 06/15 12:00
  // Three days at 2024/06/15 12:00 keep 06/13 00:00 onward, today and the two days before: 000
  // lies wholly before the cut and is emptied, 001 is rewritten from its first record of 06/13.
  auto log = Open(1, 3, 2);
  EXPECT_EQ(Read(File(0)), "");
  std::vector<std::string> kept = Lines(Read(File(1)));
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.front().substr(0, 19), "2024/06/13 00:00:00");
  EXPECT_EQ(kept.back().substr(0, 19), "2024/06/15 12:00:00");
  // One day keeps only today's records.
  EXPECT_TRUE(log->SetMaxNumberOfDays(1));
  EXPECT_EQ(Lines(Read(File(1))).front().substr(0, 10), "2024/06/15");
}

TEST_F(DatabaseTest, CrossingMidnightPurgesOnTheNextAppend) {
  FakeClock::Set(At(2024, 6, 15, 23, 59, 0));
  auto log = Open(0, 1, 10);
  ASSERT_TRUE(AppendValue(*log, "{late}"));
  FakeClock::Set(At(2024, 6, 16, 0, 1, 0));
  // The first append after midnight purges 06/15 before writing, so only the new record is left.
  ASSERT_TRUE(AppendValue(*log, "{early}"));
  EXPECT_EQ(Read(File(0)), "2024/06/16 00:01:00,{early}\n");
}

// An age limit that cannot be computed must not purge "everything but now".
TEST_F(DatabaseTest, AgeLimitBefore1970OrNegativeIsRefused) {
  Write(File(0), Records(At(2000, 1, 1), 10, 86400));
  // An unusable age limit given at construction purges nothing.
  auto log = Open(0, UINT_MAX, 10);
  EXPECT_EQ(CountAll(*log), 10);
  EXPECT_FALSE(log->SetMaxNumberOfDays(UINT_MAX));
  // 30,000 days before 2024/06/15 fall before 1970 and are refused.
  EXPECT_FALSE(log->SetMaxNumberOfDays(30000));
  EXPECT_EQ(CountAll(*log), 10);
  ASSERT_TRUE(AppendValue(*log, "{x}"));
  EXPECT_EQ(CountAll(*log), 11);
  EXPECT_TRUE(log->SetMaxNumberOfDays(9000));  // back to 2000/01/xx
  EXPECT_GT(CountAll(*log), 1);
  // A DBDateTime built from an empty string is not a cut; the purge fails and nothing is removed.
  EXPECT_FALSE(log->PurgeBefore(DBDateTime("")));
  EXPECT_GT(CountAll(*log), 1);
}

// File 000 ends inside the range; file 001 begins within it. The range's
// first records stand in file 000 and must not be skipped.
TEST_F(DatabaseTest, RangeStartingInAnEarlierFileIsFoundWhole) {
  // Values 0 to 5 in 000, 100 to 105 in 001, ten minutes apart.
  Write(File(0), Records(At(2024, 6, 14, 10, 0), 6, 600, 0));   // 10:00 .. 10:50
  Write(File(1), Records(At(2024, 6, 14, 11, 0), 6, 600, 100)); // 11:00 .. 11:50
  auto log = Open(1, 0, 2);
  Cursor c = log->FindFirst("2024/06/14 10:30:00", "2024/06/14 11:30:00");
  ASSERT_TRUE(c.IsValid());
  EXPECT_EQ(c.GetFileName(), File(0));
  // 10:30, 10:40 and 10:50 from 000 plus 11:00 to 11:30 from 001: 3 + 4 = 7.
  EXPECT_EQ(log->GetRecordCount(DBDateTime("2024/06/14 10:30:00"),
                                DBDateTime("2024/06/14 11:30:00")),
            7);
  std::string out;
  // Result 0 is success; out lists {{stamp}{column 1}} for each record inside a pair of outer
  // braces.
  EXPECT_EQ(log->Query(1, "2024/06/14 10:45:00", "2024/06/14 11:05:00", out), 0);
  EXPECT_EQ(out, "{{{2024/06/14 10:50:00}{5}}{{2024/06/14 11:00:00}{100}}}");

  // Wholly inside file 000, which a later file follows.
  EXPECT_EQ(log->GetRecordCount(DBDateTime("2024/06/14 10:15:00"),
                                DBDateTime("2024/06/14 10:35:00")),
            2);
  // Wholly inside the newest file.
  EXPECT_EQ(log->GetRecordCount(DBDateTime("2024/06/14 11:15:00"),
                                DBDateTime("2024/06/14 11:35:00")),
            2);
  // Between the records of file 000 and beyond the last.
  EXPECT_EQ(log->GetRecordCount(DBDateTime("2024/06/14 10:51:00"),
                                DBDateTime("2024/06/14 10:59:00")),
            0);
  EXPECT_FALSE(log->FindFirst("2024/06/14 12:00:00", "2024/06/14 13:00:00").IsValid());
}

TEST_F(DatabaseTest, QueryResultsAndErrors) {
  Write(File(0), "2003/07/14 08:00:00,{230},{1}\n2003/07/14 08:15:00,{231},{2}\n"
                 "2003/07/14 08:30:00,{232}\n");
  auto log = Open(0, 0, 10);
  std::string out = "untouched";
  // Result 1 is a bad range, a from after to here, or a date that cannot be read (month 13); out
  // is then not touched.
  EXPECT_EQ(log->Query(1, "2003/07/14 09:00", "2003/07/14 08:00", out), 1);
  EXPECT_EQ(log->Query(1, "2003/13/01", "2003/07/14", out), 1);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(log->Query(1, "2003/07/14 08:00:00", "2003/07/14 08:15:00", out), 0);
  EXPECT_EQ(out, "{{{2003/07/14 08:00:00}{230}}{{2003/07/14 08:15:00}{231}}}");
  EXPECT_EQ(log->Query(2, "2003/07/14 08:00", "2003/07/14 08:15", out), 0);
  // Result 3: no record has a third column.
  EXPECT_EQ(log->Query(3, "2003/07/14 08:00", "2003/07/14 08:15", out), 3);
  // The third record has no second column; out then holds the entries read before it, without the
  // outer braces.
  EXPECT_EQ(log->Query(2, "2003/07/14", "2003/07/14", out), 3);
  EXPECT_EQ(out, "{{2003/07/14 08:00:00}{1}}{{2003/07/14 08:15:00}{2}}");
  EXPECT_EQ(log->Query(1, "2004/01/01", "2004/12/31", out), 0);
  // A range with no records gives a pair of empty braces.
  EXPECT_EQ(out, "{}");
  EXPECT_EQ(log->Query(0, "2003/07/14 08:30", "2003/07/14 08:30", out), 0);
  // Column 0 is the record's stamp.
  EXPECT_EQ(out, "{{{2003/07/14 08:30:00}{2003/07/14 08:30:00}}}");
}

TEST_F(DatabaseTest, QueryReportsADamagedRecordInTheRange) {
  Write(File(0), "2003/07/14 08:00:00,{230}\n2003/07/14 08:15:00,{231}\n"
                 "2003/07/14 08:20:00,{232}\n2003/07/14 08:25:00,{233}\n"
                 "2003/07/14 08:30:00,{234}\n2003/07/14 08:45:00,{235}\n");
  // Damage the third record's stamp in place.
  std::string text = Read(File(0));
  // "2x" makes the stamp of the 08:20 record unreadable while the file keeps its length.
  text.replace(text.find("2003/07/14 08:20:00"), 19, "2003/07/14 08:2x:00");
  Write(File(0), text);
  auto log = Open(0, 0, 10);
  std::string out;
  // Result 2: the damaged record inside the range stops the query, and out holds only what came
  // before it.
  EXPECT_EQ(log->Query(1, "2003/07/14 08:10", "2003/07/14 08:40", out), 2);
  EXPECT_EQ(out, "{{2003/07/14 08:15:00}{231}}");
  EXPECT_EQ(log->Query(1, "2003/07/14 08:25", "2003/07/14 08:40", out), 0)
      << "a damaged record just before the range is not in it";
  EXPECT_EQ(out, "{{{2003/07/14 08:25:00}{233}}{{2003/07/14 08:30:00}{234}}}");
}

TEST_F(DatabaseTest, ExportHeaderHasTheColumnsOfTheRecords) {
  Write(File(0), "2003/07/14 08:00:00,{230},{1}\n2003/07/14 08:15:00,{231},{2}\n");
  Write(File(1), "2003/07/15 08:00:00,{232},{3}\nbroken line\n2003/07/15 08:15:00,{233},{}\n"
                 "2003/07/15 08:30");
  auto log = Open(1, 0, 2);
  std::list<std::string> columns{"Date", "Time", "Input Voltage", "Load"};
  std::string exported = dir_.File("export.csv");
  // The stamp is split into Date and Time, the header comes from columns, and the broken line and
  // the cut last line are left out.
  ASSERT_TRUE(log->Export(exported.c_str(), columns));
  EXPECT_EQ(Read(exported),
            "Date,Time,Input Voltage,Load\n"
            "2003/07/14,08:00:00,{230},{1}\n2003/07/14,08:15:00,{231},{2}\n"
            "2003/07/15,08:00:00,{232},{3}\n2003/07/15,08:15:00,{233},{}\n");
  std::list<std::string> fields;
  for (const std::string& line : Lines(Read(exported)))
    EXPECT_EQ(CFileTool::ParseFields((line + "\n").c_str(), fields, ",\n"), 4) << line;
  EXPECT_FALSE(log->Export((dir_.path() + "/missing/x.csv").c_str(), columns));
  EXPECT_FALSE(log->Export(nullptr, columns));
}

TEST_F(DatabaseTest, ExportOfAnEmptyLogIsAnEmptyFile) {
  auto log = Open(0, 0, 10);
  std::list<std::string> columns{"Date", "Time"};
  std::string exported = dir_.File("export.csv");
  ASSERT_TRUE(log->Export(exported.c_str(), columns));
  // With no records there is no header either.
  EXPECT_EQ(Read(exported), "");
}

TEST_F(DatabaseTest, PurgeAll) {
  Write(File(0), "");
  Write(File(1), "");
  auto log = Open(1, 0, 3);
  EXPECT_TRUE(log->PurgeAll());
  // The ring has three files, but only existing ones are emptied.
  EXPECT_FALSE(Exists(File(2))) << "files are not created by a purge";
  Write(File(0), Records(At(2024, 6, 1), 5, 60));
  Write(File(1), Records(At(2024, 6, 2), 5, 60));
  // Files written behind the log's back are emptied too; they stay on disk with size 0.
  EXPECT_TRUE(log->PurgeAll());
  EXPECT_EQ(SizeOf(File(0)), 0);
  EXPECT_EQ(SizeOf(File(1)), 0);
  EXPECT_EQ(CountAll(*log), 0);
  ASSERT_TRUE(AppendValue(*log, "{x}"));
  EXPECT_EQ(CountAll(*log), 1);
}

TEST_F(DatabaseTest, PurgeBeforeRewritesTheFileHoldingTheCut) {
  // Hourly values 0 to 47 in 000 and 100 to 147 in 001.
  Write(File(0), Records(At(2024, 6, 1, 0), 48, 3600, 0));    // 06/01 .. 06/02
  Write(File(1), Records(At(2024, 6, 3, 0), 48, 3600, 100));  // 06/03 .. 06/04
  auto log = Open(1, 0, 2);
  // The cut falls inside 000, 36 hours after its first record, so 000 is rewritten starting at
  // value 36.
  EXPECT_TRUE(log->PurgeBefore(DBDateTime("2024/06/02 12:00:00")));
  EXPECT_EQ(Lines(Read(File(0))).front(), "2024/06/02 12:00:00,{36}");
  EXPECT_EQ(CountAll(*log), 12 + 48);
  EXPECT_TRUE(log->PurgeBefore(DBDateTime("2024/06/03 05:00:00")));
  EXPECT_EQ(Read(File(0)), "");
  // 000 lies wholly before the cut and is emptied; 001 loses its five records from 00:00 to 04:00,
  // leaving 43.
  EXPECT_EQ(CountAll(*log), 43);
}

TEST_F(DatabaseTest, FailedPurgeLeavesTheLogAsItWas) {
  // About 27 bytes a record; the cut at 06/02 00:00 leaves 560 of them, far more than the 4,096
  // bytes the child may write.
  std::string first = Records(At(2024, 6, 1, 0), 2000, 60, 0);
  Write(File(0), first);
  std::string second = Records(At(2024, 6, 3, 0), 100, 60, 5000);
  Write(File(1), second);
  std::string path = dir_.path();
  pid_t pid = fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &rl);
    CDatabase log(path.c_str(), "Log", 1, 0, 2);
    // _exit leaves the child without running the test framework's teardown; the exit status
    // carries the purge's result.
    _exit(log.PurgeBefore(DBDateTime("2024/06/02 00:00:00")) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the purge must report its failure";
  EXPECT_EQ(Read(File(0)), first);
  EXPECT_EQ(Read(File(1)), second);
}

// Records of a day as they stand in the files, whatever the ring's order.
int RecordsOnDisk(const std::vector<std::string>& files, const std::string& day) {
  int count = 0;
  for (const std::string& file : files)
    for (const std::string& line : Lines(Read(file)))
      if (line.compare(0, day.size(), day) == 0) ++count;
  return count;
}

// The clock steps back a year while the ring is in use. Every record
// written afterwards must stay in the log: the writer may not go on
// emptying the same file on every append. Files begun after the step are
// found by range searches again.
TEST_F(DatabaseTest, ClockSteppedBackDoesNotPinTheWriter) {
  FakeClock::Set(At(2025, 6, 1));
  auto log = Open(1, 0, 3);  // 333,333 bytes a file
  // 100 records of about 9,020 bytes fill about 900,000 bytes, 2.7 files of 333,333.
  for (int i = 0; i < 100; ++i) {  // about 2.7 files
    ASSERT_TRUE(AppendValue(*log, "{a}", 9000));
    FakeClock::Advance(60);
  }
  FakeClock::Set(At(2024, 6, 1));
  for (int i = 1; i <= 60; ++i) {
    ASSERT_TRUE(AppendValue(*log, "{b}", 9000));
    FakeClock::Advance(60);
    // Each append must raise the day's count by exactly one, so no record written after the step
    // is removed.
    ASSERT_EQ(RecordsOnDisk({File(0), File(1), File(2)}, "2024/06/01"), i) << "append " << i;
  }
  Cursor newest = log->FindNewestFile();
  std::vector<std::string> lines = Lines(Read(newest.GetFileName()));
  ASSERT_EQ(lines.front().compare(0, 10, "2024/06/01"), 0);
  // The date-only upper bound takes in all of 2024/06/01: a search from the newest file's first
  // stamp must find every line of that file.
  EXPECT_EQ(log->GetRecordCount(DBDateTime(lines.front().substr(0, 19).c_str()),
                                DBDateTime("2024/06/01")),
            static_cast<int>(lines.size()));
}

// A file was begun while the clock was years ahead; after the clock is put
// right the ring goes on without losing each new record, and the future
// file does not hide the records after it.
TEST_F(DatabaseTest, FileBegunUnderAWrongFutureDateDoesNotPinTheWriter) {
  std::string filler(9000, 'p');
  std::string full;
  // The loop stops once full has passed 333,333 bytes, so 000 is already over its share and the
  // first append must go elsewhere.
  for (int i = 0; full.size() <= 333333; ++i)
    full += logtest::Stamp(At(2024, 6, 1) + i * 60) + ",{a}," + filler + "\n";
  Write(File(0), full);
  Write(File(1), logtest::Stamp(At(2037, 1, 1)) + ",{future}\n");
  Write(File(2), "");
  FakeClock::Set(At(2024, 6, 2));
  auto log = Open(1, 0, 3);
  for (int i = 1; i <= 60; ++i) {
    ASSERT_TRUE(AppendValue(*log, "{b}", 9000));
    FakeClock::Advance(60);
    ASSERT_EQ(RecordsOnDisk({File(0), File(1), File(2)}, "2024/06/02"), i) << "append " << i;
    // Each new record must also be found by a range search, not only be on disk.
    ASSERT_EQ(log->GetRecordCount(DBDateTime("2024/06/02"), DBDateTime("2024/06/02")), i)
        << "append " << i;
  }
}

TEST_F(DatabaseTest, FutureFileDoesNotHideLaterFilesFromSearches) {
  Write(File(0), Records(At(2024, 6, 1, 0), 10, 60, 0));
  Write(File(1), Records(At(2037, 1, 1, 0), 10, 60, 100));
  Write(File(2), Records(At(2024, 6, 2, 0), 10, 60, 200));
  FakeClock::Set(At(2024, 6, 2, 1));
  auto log = Open(1, 0, 3);
  // The file stamped 2037 is not taken as the newest; 002, with the latest stamps not after the
  // clock, is.
  EXPECT_EQ(log->FindNewestFile().GetFileName(), File(2));
  EXPECT_EQ(log->GetRecordCount(DBDateTime("2024/06/02"), DBDateTime("2024/06/02")), 10);
  std::string out;
  EXPECT_EQ(log->Query(1, "2024/06/02 00:08:00", "2024/06/02 00:09:00", out), 0);
  EXPECT_EQ(out, "{{{2024/06/02 00:08:00}{208}}{{2024/06/02 00:09:00}{209}}}");
}

// Rotations in the same second, across the wrap from the last file to 000.
TEST_F(DatabaseTest, RotationWithinOneSecondMovesOn) {
  auto log = Open(1, 0, 2);  // 500,000 bytes a file
  int appended = 0;
  // 140 records of about 9,020 bytes: about 56 fill 000, about 56 fill 001, and the rest go into
  // 000 again after the wrap, all in one second.
  for (; appended < 140; ++appended) ASSERT_TRUE(AppendValue(*log, "{s}", 9000));
  // The clock never moved: 000, 001 and 000 again were begun in this second.
  EXPECT_EQ(CountAll(*log), static_cast<int>(Lines(Read(File(0))).size() +
                                             Lines(Read(File(1))).size()));
  EXPECT_GT(Lines(Read(File(0))).size(), 10u);
  EXPECT_GT(Lines(Read(File(1))).size(), 50u);
}

}  // namespace
