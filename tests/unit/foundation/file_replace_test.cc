// Whole-file replacement: modes, links, refusals, failures and the clean-up
// of what an interrupted replacement leaves.
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Unix/FileDescriptor.h"
#include "Unix/FileReplace.h"
#include "support/FileText.h"
#include "support/ScratchDir.h"

namespace {

using quellor::test::NamesIn;
using quellor::test::ReadFile;
using quellor::test::ScratchDir;
using quellor::test::WriteFile;

// lstat reports a link itself, not its target. A missing path gives 0, so both S_ISREG and
// S_ISFIFO are false for it.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Options are left at their defaults apart from the mode.
hbt::SReplaceOptions WithMode(mode_t mode) {
  hbt::SReplaceOptions options;
  options.Mode = mode;
  return options;
}

TEST(FileReplaceTest, NewContentsGetTheCallersModeWhateverTheUmask) {
  ScratchDir dir{"quellor-replace"};
  const std::string path = dir.File("db.txt");
  WriteFile(path, "old\n");
  ::chmod(path.c_str(), 0644);
  // A umask of 077 would strip the group and other bits from 0640 and 0664. The exact modes
  // expected below show that the replacement sets them regardless of the umask.
  const mode_t old = ::umask(077);
  struct Case {
    mode_t mode;
  } cases[] = {{0600}, {0640}, {0664}};
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(hbt::ReplaceFile(path, WithMode(c.mode), "new\n", &error)) << error;
    EXPECT_EQ(ModeOf(path) & 07777, c.mode);
    EXPECT_EQ(ReadFile(path), "new\n");
  }
  ::umask(old);
  // A single name left means the replacement left no temporary file behind.
  EXPECT_EQ(NamesIn(dir.Path()).size(), 1u);
}

TEST(FileReplaceTest, ALinkAtTheTargetIsReplacedNotFollowed) {
  ScratchDir dir{"quellor-replace"};
  const std::string outside = dir.File("outside");
  WriteFile(outside, "precious\n");
  const std::string path = dir.File("db.txt");
  ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
  std::string error;
  ASSERT_TRUE(hbt::ReplaceFile(path, WithMode(0600), "new\n", &error)) << error;
  // The link was replaced by a regular file, and its former target keeps its old text.
  EXPECT_TRUE(S_ISREG(ModeOf(path)));
  EXPECT_EQ(ReadFile(path), "new\n");
  EXPECT_EQ(ReadFile(outside), "precious\n");
}

TEST(FileReplaceTest, ATargetThatIsNeitherAFileNorALinkIsRefused) {
  ScratchDir dir{"quellor-replace"};
  const std::string path = dir.File("db.txt");
  // A FIFO at the target must be refused and left as it is, with no temporary file.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(hbt::ReplaceFile(path, WithMode(0600), "new\n", &error));
  EXPECT_NE(error.find("Not a regular file: " + path), std::string::npos) << error;
  EXPECT_TRUE(S_ISFIFO(ModeOf(path)));
  EXPECT_EQ(NamesIn(dir.Path()).size(), 1u);
}

TEST(FileReplaceTest, ADirectoryThatCannotTakeTheFileGivesTheSystemsReason) {
  ScratchDir dir{"quellor-replace"};
  // The parent directory does not exist, so creating the temporary file fails with ENOENT, whose
  // text the message carries.
  const std::string path = dir.File("missing/db.txt");
  std::string error;
  EXPECT_FALSE(hbt::ReplaceFile(path, WithMode(0600), "new\n", &error));
  EXPECT_NE(error.find("Cannot create a temporary file for " + path + ": No such file"),
            std::string::npos)
      << error;
}

TEST(FileReplaceTest, AFailingWriterLeavesTheTargetAndNoTemporaryFile) {
  ScratchDir dir{"quellor-replace"};
  const std::string path = dir.File("db.txt");
  WriteFile(path, "old\n");
  std::string error;
  // The writer writes part of the data, then reports failure with ENOSPC in errno. The error
  // message carries that errno's text.
  const auto failing = [](int fd) {
    hbt::WriteAll(fd, "half", 4);
    errno = ENOSPC;
    return false;
  };
  EXPECT_FALSE(hbt::ReplaceFile(path, WithMode(0600), failing, &error));
  EXPECT_NE(error.find("Cannot write"), std::string::npos) << error;
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  // The target keeps its old contents, and the half-written temporary file is gone.
  EXPECT_EQ(ReadFile(path), "old\n");
  EXPECT_EQ(NamesIn(dir.Path()).size(), 1u);
}

// A real full disk, made by the limit on file size, in a child of its own.
TEST(FileReplaceTest, RunningOutOfSpaceLeavesTheTargetAsItWas) {
  ScratchDir dir{"quellor-replace"};
  const std::string path = dir.File("db.txt");
  WriteFile(path, "old\n");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    // 65536 bytes against a 4096-byte file size limit.
    const bool replaced = hbt::ReplaceFile(path, WithMode(0600), std::string(65536, 'x'), &error);
    ::_exit(!replaced && error.find("File too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not reported with its reason";
  EXPECT_EQ(ReadFile(path), "old\n");
  EXPECT_EQ(NamesIn(dir.Path()).size(), 1u);
}

TEST(FileReplaceTest, CopyFileTailCopiesFromTheOffsetToTheEnd) {
  ScratchDir dir{"quellor-replace"};
  const std::string source = dir.File("source");
  std::string big(200000, 'a');
  big += "tail\n";
  WriteFile(source, big);
  hbt::FileDescriptor in(::open(source.c_str(), O_RDONLY));
  ASSERT_TRUE(in.IsOpen());
  const std::string path = dir.File("db.txt");
  std::string error;
  // The source is 200000 + 5 bytes, so copying from offset 199998 yields the last 7: "aatail\n".
  const auto copy = [&in](int fd) { return hbt::CopyFileTail(in.Get(), 199998, fd); };
  ASSERT_TRUE(hbt::ReplaceFile(path, WithMode(0600), copy, &error)) << error;
  EXPECT_EQ(ReadFile(path), "aatail\n");
}

TEST(FileReplaceTest, LeftoverCleanUpRemovesOnlyThisFilesTemporaries) {
  ScratchDir dir{"quellor-replace"};
  const std::string path = dir.File("db.txt");
  WriteFile(path, "current\n");
  // Leftovers are a dot, the target's name, a dot and exactly six letters or digits.
  const char* leftovers[] = {".db.txt.a1B2c3", ".db.txt.XXXXXX", ".db.txt.000000"};
  // Each of these breaks that pattern: no leading dot, five or seven characters, a hyphen, another
  // base name, or a suffix that is not six characters.
  const char* kept[] = {"db.txt.a1B2c3", ".db.txt.a1B2c",  ".db.txt.a1B2c34", ".db.txt.a1-2c3",
                        ".other.a1B2c3", ".db.txt.bad",    "db.txt.bad"};
  for (const char* name : leftovers) WriteFile(dir.File(name), "partial");
  for (const char* name : kept) WriteFile(dir.File(name), "someone else's");
  // A link or a directory of the same pattern is not ours to remove.
  ASSERT_EQ(::symlink(path.c_str(), dir.File(".db.txt.LnK000").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.File(".db.txt.Dir000").c_str(), 0700), 0);

  // Returns the full paths of the removed files, in no order the test relies on, hence the
  // sorting.
  std::vector<std::string> removed = hbt::RemoveReplacementLeftovers(path);
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> expected;
  for (const char* name : leftovers) expected.push_back(dir.File(name));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  for (const char* name : leftovers) EXPECT_FALSE(dir.Exists(name)) << name;
  for (const char* name : kept) EXPECT_EQ(dir.Read(name), "someone else's") << name;
  EXPECT_TRUE(dir.Exists(".db.txt.LnK000"));
  EXPECT_TRUE(dir.Exists(".db.txt.Dir000"));
  EXPECT_EQ(ReadFile(path), "current\n");
}

TEST(FileReplaceTest, WriteAllReportsTheSystemsReason) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  hbt::FileDescriptor readEnd(pipeEnds[0]);
  hbt::FileDescriptor writeEnd(pipeEnds[1]);
  EXPECT_TRUE(hbt::WriteAll(writeEnd.Get(), "abc", 3));
  char got[4] = {0};
  EXPECT_EQ(::read(readEnd.Get(), got, 3), 3);
  EXPECT_STREQ(got, "abc");
  // With the read end closed and SIGPIPE ignored, the next write fails with EPIPE instead of
  // ending the process.
  readEnd.Reset();
  std::signal(SIGPIPE, SIG_IGN);
  errno = 0;
  EXPECT_FALSE(hbt::WriteAll(writeEnd.Get(), "abc", 3));
  EXPECT_EQ(errno, EPIPE);
  EXPECT_TRUE(writeEnd.Close());
  EXPECT_FALSE(writeEnd.IsOpen());
}

}  // namespace
