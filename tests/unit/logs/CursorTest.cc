/*
 * Checks Cursor, a position in an ordered list of log files under a directory path. The tests
 * cover validity, stepping to the next file without wrapping, and rotating the list so the
 * following file comes first. They also cover copying and the offset within the current file,
 * which each change of file resets to zero.
 */
#include "Cursor.h"

#include <gtest/gtest.h>

namespace {

std::list<std::string> Names(const Cursor& c) { return c.GetFileList(); }

TEST(Cursor, ValidExactlyWithAPath) {
  EXPECT_FALSE(Cursor().IsValid());
  EXPECT_FALSE(Cursor("").IsValid());
  EXPECT_FALSE(Cursor(nullptr).IsValid());
  EXPECT_TRUE(Cursor("/logs").IsValid());
}

// Stepping past the last file leaves the cursor at the end, where the name reads empty and further
// steps stay put.
TEST(Cursor, NextFileWalksToTheEndWithoutWrapping) {
  Cursor c("/logs");
  c.SetFileList({"A", "B"});
  c.SetPos(42);
  EXPECT_EQ(c.GetFileName(), "A");
  EXPECT_EQ(c.NextFile(), "B");
  EXPECT_EQ(c.GetPos(), 0);
  EXPECT_EQ(c.NextFile(), "");
  EXPECT_TRUE(c.IsEndFileList());
  EXPECT_EQ(c.NextFile(), "");
}

// From B in A, B, C the rotation starts at C and wraps around. From the last file it wraps to A,
// so the list comes back unchanged.
TEST(Cursor, SetNextFileAsFirstRotatesTheRing) {
  Cursor c("/logs");
  c.SetFileList({"A", "B", "C"});
  c.NextFile();
  c.SetPos(7);
  Cursor r = c.SetNextFileAsFirst();
  EXPECT_EQ(Names(r), (std::list<std::string>{"C", "A", "B"}));
  EXPECT_EQ(r.GetFileName(), "C");
  EXPECT_EQ(r.GetPos(), 0);

  Cursor one("/logs");
  one.SetFileList({"A"});
  one.SetPos(9);
  Cursor s = one.SetNextFileAsFirst();
  EXPECT_EQ(s.GetFileName(), "A");
  EXPECT_EQ(s.GetPos(), 0);

  Cursor last("/logs");
  last.SetFileList({"A", "B", "C"});
  last.NextFile();
  last.NextFile();
  EXPECT_EQ(Names(last.SetNextFileAsFirst()), (std::list<std::string>{"A", "B", "C"}));
}

TEST(Cursor, CopyKeepsTheCurrentFileIncludingTheEnd) {
  Cursor c("/logs");
  c.SetFileList({"A", "B", "C"});
  c.NextFile();
  c.SetPos(5);
  Cursor copy(c);
  EXPECT_EQ(copy.GetFileName(), "B");
  EXPECT_EQ(copy.GetPos(), 5);
  c.NextFile();
  c.NextFile();
  Cursor atEnd;
  atEnd = c;
  EXPECT_TRUE(atEnd.IsEndFileList());
  EXPECT_TRUE(atEnd.IsValid());
}

TEST(Cursor, NegativeOffsetReadsAsZero) {
  Cursor c("/logs");
  c.SetPos(-1);
  EXPECT_EQ(c.GetPos(), 0);
}

}  // namespace
