/*
 * Unit tests of CFileTool, which reads, searches and writes one log file through a caller's
 * buffer, and of the Cursor naming a file list and a byte offset. Tests write files directly,
 * build a cursor with At and call Init before reading or searching; Open serves stamp lookups and
 * writes. Write failures are forced in a forked child whose files may not grow past a limit, then
 * the file is checked to be unchanged. The last test checks FindFirst against a linear scan of
 * 40,000 generated records.
 */
#include "FileTool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <dirent.h>

#include <random>

#include "LogTestUtil.h"

using logtest::Read;
using logtest::ScratchDir;
using logtest::Write;

namespace {

std::vector<std::string> Fields(const char* line) {
  // The seed value shows whether ParseFields replaced the list: empty input leaves it as it was,
  // while a blank line clears it.
  std::list<std::string> fields{"untouched"};
  CFileTool::ParseFields(line, fields, ",\n");
  return {fields.begin(), fields.end()};
}

TEST(ParseFields, KeepsEmptyFieldsSoColumnsNeverShift) {
  EXPECT_EQ(Fields("a,,b\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Fields("s,{1},\n"), (std::vector<std::string>{"s", "{1}", ""}));
  EXPECT_EQ(Fields("a,b"), (std::vector<std::string>{"a"})) << "the unterminated piece is dropped";
  EXPECT_EQ(Fields("\n"), std::vector<std::string>{}) << "a blank line is no record";
  EXPECT_EQ(Fields(""), (std::vector<std::string>{"untouched"}));
  std::list<std::string> fields{"x"};
  // With an empty or null separator set nothing is parsed and the list is kept.
  EXPECT_EQ(CFileTool::ParseFields("a,b\n", fields, ""), 0);
  EXPECT_EQ(CFileTool::ParseFields("a,b\n", fields, nullptr), 0);
  EXPECT_EQ(fields.size(), 1u);
}

class FileToolTest : public ::testing::Test {
 protected:
  std::string Path(const char* name = "log000.txt") { return dir_.File(name); }
  // A cursor over the single file path, at byte pos.
  Cursor At(const std::string& path, long pos = 0) {
    Cursor c(dir_.path().c_str());
    c.SetFileList({path});
    c.SetPos(pos);
    return c;
  }
  ScratchDir dir_;
  // 512 bytes, less than the long records in the tests, which must still come back whole.
  char buffer_[512];
};

TEST_F(FileToolTest, ReadsLinesAndSkipsAnUnterminatedLastLine) {
  Write(Path(), "2003/07/14 08:00:00,{1}\n2003/07/14 08:01:00,{2}\n2003/07/14 08:02");
  CFileTool tool(buffer_, sizeof buffer_, "r");
  Cursor c = At(Path());
  ASSERT_TRUE(tool.Init(c));
  EXPECT_STREQ(tool.GetLine(c), "2003/07/14 08:00:00,{1}\n");
  EXPECT_STREQ(tool.GetLine(c), "2003/07/14 08:01:00,{2}\n");
  // A cut last line reads as "" without moving the cursor, so a later read from the same position
  // finds the whole line once it is completed.
  long before = c.GetPos();
  EXPECT_STREQ(tool.GetLine(c), "");
  EXPECT_EQ(c.GetPos(), before);
  // Completed later, the line is read.
  logtest::AppendText(Path(), ":00,{3}\n");
  EXPECT_STREQ(tool.GetLine(c), "2003/07/14 08:02:00,{3}\n");
}

// A record longer than the shared buffer is still one record: reading it in
// pieces would turn its tail into a record of its own and shift its columns.
TEST_F(FileToolTest, LongLinesComeBackWhole) {
  std::string longRecord = "2003/07/14 08:00:00," + std::string(600, 'x') + "\n";
  std::string huge = "2003/07/14 08:01:00," + std::string(200000, 'y') + "\n";
  Write(Path(), longRecord + huge + "2003/07/14 08:02:00,{z}\n");
  CFileTool tool(buffer_, sizeof buffer_, "r");
  Cursor c = At(Path());
  ASSERT_TRUE(tool.Init(c));
  // 600 and 200,000 characters against a 512-byte buffer.
  EXPECT_EQ(std::string(tool.GetLine(c)), longRecord);
  EXPECT_EQ(std::string(tool.GetLine(c)), huge);
  EXPECT_STREQ(tool.GetLine(c), "2003/07/14 08:02:00,{z}\n");
}

TEST_F(FileToolTest, FirstAndLastStamps) {
  Write(Path(), "2003/07/14 08:00:00,a\ngarbage\n2003/07/15 09:00:00,b\nbroken,c\n2003/07/16 10:");
  CFileTool tool(buffer_, sizeof buffer_, "r");
  ASSERT_TRUE(tool.Open(Path().c_str()));
  DBDateTime d("");
  EXPECT_TRUE(tool.GetFileDateTime(d));
  EXPECT_STREQ(d.c_str(), "2003/07/14 08:00:00");
  // The last stamp comes from the last complete line with a valid stamp, skipping "broken,c" and
  // the cut "2003/07/16 10:".
  EXPECT_TRUE(tool.GetLastDateTime(d));
  EXPECT_STREQ(d.c_str(), "2003/07/15 09:00:00");
  // The file is rewritten under the open tool, and the stamps are read again from it.
  Write(Path(), "2003/07/14 08:00:00,a\n2003/07/14 09:00:00," + std::string(100000, 'x') + "\n");
  EXPECT_TRUE(tool.GetLastDateTime(d)) << "a last record longer than any read-ahead";
  EXPECT_STREQ(d.c_str(), "2003/07/14 09:00:00");
  // 19 for the stamp, 1 for the comma, 100,000 for the value and 1 for the line end.
  EXPECT_EQ(tool.GetLastLineLength(), 100021);
  Write(Path(), "not a stamp,x\n");
  // A file with no valid stamp gives false and leaves d as it was.
  EXPECT_FALSE(tool.GetFileDateTime(d));
  EXPECT_STREQ(d.c_str(), "2003/07/14 09:00:00");
}

TEST_F(FileToolTest, FindFirstEdgeCases) {
  // Each line is 22 bytes, so the records start at 0, 22 and 44.
  Write(Path(), "2003/07/14 08:00:00,a\n2003/07/14 09:00:00,b\n2003/07/14 10:00:00,c\n");
  CFileTool tool(buffer_, sizeof buffer_, "r");
  Cursor start = At(Path());
  ASSERT_TRUE(tool.Init(start));

  // 09:00 is the first record not below 08:30, and it is not above 12:00.
  Cursor r = tool.FindFirst(start, "2003/07/14 08:30:00", "2003/07/14 12:00:00");
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.GetPos(), 22);

  r = tool.FindFirst(start, "2003/07/15", "2003/07/16");
  EXPECT_TRUE(r.IsValid()) << "all records below from: the start cursor itself";
  EXPECT_EQ(r.GetPos(), 0);

  r = tool.FindFirst(start, "2003/07/14 08:30:00", "2003/07/14 08:45:00");
  EXPECT_FALSE(r.IsValid()) << "the first record not below from lies above to";

  r = tool.FindFirst(start, "2003/07/14", "2003/07/14");
  EXPECT_EQ(r.GetPos(), 0) << "date-only bounds take in the whole day";

  // A damaged record has no time: it is passed over, not taken as the match.
  Write(Path(), "2003/07/14 08:00:00,a\nbroken,b\n2003/07/14 10:00:00,c\n");
  start = At(Path());
  ASSERT_TRUE(tool.Init(start));
  r = tool.FindFirst(start, "2003/07/14 09:00:00", "2003/07/14 10:30:00");
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.GetPos(), 31);
  EXPECT_FALSE(tool.FindFirst(start, "2003/07/14 09:00:00", "2003/07/14 09:30:00").IsValid());
}

TEST_F(FileToolTest, RecordCountStopsAtAnInvalidStamp) {
  Write(Path(), "2003/07/14 08:00:00,a\n2003/07/14 09:00:00,b\nbroken,x\n2003/07/14 10:00:00,c\n");
  CFileTool tool(buffer_, sizeof buffer_, "r");
  Cursor c = At(Path());
  ASSERT_TRUE(tool.Init(c));
  // 08:00 and 09:00 are counted, and the damaged record ends the count before 10:00.
  EXPECT_EQ(tool.GetRecordCount(c, DBDateTime("2003/07/14"), DBDateTime("2003/07/14")), 2);
  // A fresh cursor for each count.
  c = At(Path());
  EXPECT_EQ(tool.GetRecordCount(c, DBDateTime("2003/07/14 08:30:00"), DBDateTime("2003/07/14")), 1);
  c = At(Path());
  EXPECT_EQ(tool.GetRecordCount(c, DBDateTime("2003/07/14 09:30:00"), DBDateTime("2003/07/14")), 1)
      << "the damaged record before the range is passed over";
}

TEST_F(FileToolTest, ClearFileOnAToolThatNeverOpenedTruncatesTheNamedFile) {
  CFileTool tool(buffer_, sizeof buffer_, "r");
  // The file does not exist yet, so Open fails.
  EXPECT_FALSE(tool.Open(Path().c_str()));
  Write(Path(), "2003/07/14 08:00:00,a\n");
  // ClearFile reports false, yet the file named in the failed Open is emptied.
  EXPECT_FALSE(tool.ClearFile());
  EXPECT_EQ(logtest::SizeOf(Path()), 0);
}

TEST_F(FileToolTest, AppendDropsAnUnterminatedTailFirst) {
  Write(Path(), "2003/07/14 08:00:00,{1}\n2003/07/14 08:01:00,{2");
  CFileTool writer(buffer_, sizeof buffer_, "a+");
  ASSERT_TRUE(writer.Open(Path().c_str()));
  // The cut record "{2" is dropped before the new line is written, so no record is joined to a
  // fragment.
  EXPECT_TRUE(writer.Append("2003/07/14 08:02:00,{3}\n"));
  EXPECT_EQ(Read(Path()), "2003/07/14 08:00:00,{1}\n2003/07/14 08:02:00,{3}\n");
  Write(Path(), "no line end at all");
  EXPECT_TRUE(writer.Append("2003/07/14 08:03:00,{4}\n"));
  // A file with no line end at all is one cut line and is dropped whole.
  EXPECT_EQ(Read(Path()), "2003/07/14 08:03:00,{4}\n");
}

// Runs body in a child whose files may not grow past `limit` bytes; the
// child's exit status is body's result.
template <typename Body>
bool InChildWithFileSizeLimit(rlim_t limit, Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // child.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal counts as failure as well.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // The names "." and ".." are left out, so a folder holding one file gives one name.
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

TEST_F(FileToolTest, AppendThatCannotWriteTheWholeLineLeavesNoPartOfIt) {
  std::string first = "2003/07/14 08:00:00,{1}\n";
  Write(Path(), first);
  std::string line = "2003/07/14 08:01:00," + std::string(100, 'v') + "\n";
  std::string path = Path();
  // The limit is 24 + 50 = 74 bytes, and the new line of 121 bytes cannot fit.
  bool appended = InChildWithFileSizeLimit(first.size() + 50, [&] {
    char buffer[512];
    CFileTool writer(buffer, sizeof buffer, "a+");
    return writer.Open(path.c_str()) && writer.Append(line.c_str());
  });
  EXPECT_FALSE(appended);
  EXPECT_EQ(Read(Path()), first);
}

TEST_F(FileToolTest, RewriteFromCurPosKeepsTheRestAndTheFileMode) {
  Write(Path(), "2003/07/14 08:00:00,a\n2003/07/14 09:00:00,b\n2003/07/14 10:00:00,c\n");
  chmod(Path().c_str(), 0640);
  CFileTool writer(buffer_, sizeof buffer_, "a+");
  // Offset 22 is the start of the second record.
  Cursor c = At(Path(), 22);
  ASSERT_TRUE(writer.Init(c));
  EXPECT_TRUE(writer.RewriteFromCurPos());
  EXPECT_EQ(Read(Path()), "2003/07/14 09:00:00,b\n2003/07/14 10:00:00,c\n");
  struct stat st;
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Only the log file is in the folder: whatever the rewrite used is gone.
  EXPECT_EQ(DirEntries(dir_.path()).size(), 1u);
  // The tool goes on with the new file.
  EXPECT_TRUE(writer.Append("2003/07/14 11:00:00,d\n"));
  EXPECT_EQ(Read(Path()),
            "2003/07/14 09:00:00,b\n2003/07/14 10:00:00,c\n2003/07/14 11:00:00,d\n");
}

TEST_F(FileToolTest, FailedRewriteLeavesTheFileAsItWas) {
  std::string content;
  // About 27 bytes a record, 2,000 of them, far beyond the child's 4,096 bytes.
  for (int i = 0; i < 2000; ++i) content += "2003/07/14 08:00:00,{" + std::to_string(i) + "}\n";
  Write(Path(), content);
  std::string path = Path();
  bool rewritten = InChildWithFileSizeLimit(4096, [&] {
    char buffer[512];
    CFileTool writer(buffer, sizeof buffer, "a+");
    Cursor c(path.c_str());
    c.SetFileList({path});
    c.SetPos(26);
    return writer.Init(c) && writer.RewriteFromCurPos();
  });
  EXPECT_FALSE(rewritten);
  EXPECT_EQ(Read(Path()), content);
  EXPECT_EQ(DirEntries(dir_.path()).size(), 1u) << "no temporary file is left behind";
}

TEST_F(FileToolTest, NextFileDateTime) {
  Write(Path("log000.txt"), "2003/07/14 08:00:00,a\n");
  Write(Path("log001.txt"), "2003/07/15 08:00:00,b\n");
  CFileTool tool(buffer_, sizeof buffer_, "r");
  Cursor c(dir_.path().c_str());
  c.SetFileList({Path("log000.txt"), Path("log001.txt")});
  DBDateTime d("");
  // The stamp of the first record in the file after the cursor's current one.
  EXPECT_TRUE(tool.GetNextFileDateTime(c, d));
  EXPECT_STREQ(d.c_str(), "2003/07/15 08:00:00");
  c.SetFileList({Path("log000.txt")});
  // With no file after the current one there is no next stamp.
  EXPECT_FALSE(tool.GetNextFileDateTime(c, d));
}

// The bisecting search must give exactly what reading every record gives.
TEST_F(FileToolTest, SearchEqualsAFullScanOnGeneratedFiles) {
  // A fixed seed makes every run generate the same file and trials.
  std::mt19937 rng(12345);
  std::vector<std::string> stamps;
  std::vector<long> offsets;
  std::string content;
  std::time_t t = logtest::At(2020, 1, 1, 0, 0, 0);
  {
    logtest::ZoneGuard zone("UTC");
    for (int i = 0; i < 40000; ++i) {
      // Gaps of 0 to 400 seconds, so runs of equal stamps occur.
      t += std::uniform_int_distribution<int>(0, 400)(rng);  // equal stamps too
      stamps.push_back(logtest::Stamp(t));
      offsets.push_back(static_cast<long>(content.size()));
      std::string value(std::uniform_int_distribution<int>(1, 300)(rng), 'v');
      content += stamps.back() + ",{" + value + "}\n";
    }
  }
  Write(Path(), content);
  CFileTool tool(buffer_, sizeof buffer_, "r");
  Cursor start = At(Path());
  ASSERT_TRUE(tool.Init(start));

  auto bound = [&](int i, int cut) {
    std::string s = stamps[static_cast<std::size_t>(i)];
    return s.substr(0, static_cast<std::size_t>(cut));
  };
  // Bounds cut to 19, 16, 13, 10 or 7 characters: the whole stamp, then minute, hour, day and
  // month, such as "2020/01/01 00" for 13.
  const int cuts[] = {19, 16, 13, 10, 7};
  for (int trial = 0; trial < 2000; ++trial) {
    int n = static_cast<int>(stamps.size());
    // One trial in five starts at a random record instead of the first.
    int startRecord = trial % 5 == 0 ? std::uniform_int_distribution<int>(0, n - 1)(rng) : 0;
    int a = std::uniform_int_distribution<int>(0, n - 1)(rng);
    int b = std::uniform_int_distribution<int>(a, n - 1)(rng);
    std::string from = bound(a, cuts[trial % 5]);
    std::string to = bound(b, cuts[(trial / 5) % 5]);
    // A from before every stamp and a to after every stamp test both ends of the file.
    if (trial % 7 == 0) from = "2019/12/31";
    if (trial % 11 == 0) to = "2099/01/01";

    // Reference: the first record at or after the start not below from.
    auto compare = [](const std::string& stamp, const std::string& bound) {
      // Only bound.size() characters are compared, so a cut bound matches its whole minute, hour,
      // day or month on both ends.
      return stamp.compare(0, bound.size(), bound);
    };
    long expectedPos = -1;
    bool expectedValid = true;
    for (int i = startRecord; i < n; ++i) {
      const std::string& s = stamps[static_cast<std::size_t>(i)];
      if (compare(s, from) < 0) continue;
      // The first record not below from lies above to, so nothing matches.
      if (compare(s, to) > 0) expectedValid = false;
      else expectedPos = offsets[static_cast<std::size_t>(i)];
      break;
    }
    Cursor from_start = At(Path(), offsets[static_cast<std::size_t>(startRecord)]);
    Cursor r = tool.FindFirst(from_start, from.c_str(), to.c_str());
    ASSERT_EQ(r.IsValid(), expectedValid) << from << " .. " << to;
    if (expectedPos >= 0) {
      ASSERT_EQ(r.GetPos(), expectedPos) << from << " .. " << to;
    }
    // Every record from the start lies below from: FindFirst gives back the start cursor itself.
    if (expectedValid && expectedPos < 0) {
      ASSERT_EQ(r.GetPos(), from_start.GetPos());
    }
  }
}

}  // namespace
