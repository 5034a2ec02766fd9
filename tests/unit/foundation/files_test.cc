/*
 * Tests the platform naming helpers, hbt::CreateDirectory and hbt::GetCwd on POSIX.
 * CreateDirectory is checked for the mode it gives, for paths that already exist and for failures.
 * GetCwd is checked against the real working directory and against a path longer than it can
 * return. CwdTest puts the process-wide working directory back after each test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "HBT.h"
#include "ScratchFiles.h"

namespace {

namespace fs = std::filesystem;
using foundation_test::ScratchDir;

TEST(FilesTest, PlatformNames) {
  EXPECT_STREQ(hbt::GetDirectorySeparator(), "/");
  EXPECT_STREQ(hbt::GetDLLExtension(), "so");
  // The path comes back unchanged, spaces included.
  EXPECT_EQ(hbt::GetShortName("/a/long name/x.log"), "/a/long name/x.log");
}

TEST(CreateDirectoryTest, CreatesWithGroupAccessOnly) {
  ScratchDir scratch;
  const std::string path = scratch.File("logs");
  // umask can only be read by setting it, so the old mask is put straight back.
  const mode_t mask = ::umask(0);
  ::umask(mask);

  ASSERT_TRUE(hbt::CreateDirectory(path.c_str()));
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mode requested is 0770, less whatever the umask removes.
  EXPECT_EQ(info.st_mode & 0777, 0770u & ~mask);
}

TEST(CreateDirectoryTest, ExistingDirectoryAndLinkToOneAreAccepted) {
  ScratchDir scratch;
  const std::string dir = scratch.File("data");
  fs::create_directory(dir);
  fs::create_directory_symlink(dir, scratch.File("link"));
  EXPECT_TRUE(hbt::CreateDirectory(dir.c_str()));
  EXPECT_TRUE(hbt::CreateDirectory(scratch.File("link").c_str()));
}

TEST(CreateDirectoryTest, OtherFailuresGiveFalse) {
  ScratchDir scratch;
  const std::string file = scratch.File("plain");
  std::ofstream(file) << "x";
  EXPECT_FALSE(hbt::CreateDirectory(file.c_str()));
  EXPECT_TRUE(fs::is_regular_file(file));
  // A missing parent is not created, so this fails too.
  EXPECT_FALSE(hbt::CreateDirectory(scratch.File("missing/child").c_str()));
  EXPECT_FALSE(hbt::CreateDirectory(nullptr));
}

// The working directory belongs to the whole process, so it is restored even when a test fails.
class CwdTest : public ::testing::Test {
 protected:
  void SetUp() override { m_saved = fs::current_path(); }
  void TearDown() override { fs::current_path(m_saved); }
  fs::path m_saved;
};

TEST_F(CwdTest, GivesTheWorkingDirectory) {
  ScratchDir scratch;
  fs::current_path(scratch.Path());
  EXPECT_EQ(hbt::GetCwd(), fs::current_path().string());
}

TEST_F(CwdTest, EmptyWhenLongerThanItsBuffer) {
  ScratchDir scratch;
  fs::path deep = scratch.Path();
  while (deep.string().size() < 300) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  fs::current_path(deep);
  EXPECT_EQ(hbt::GetCwd(), "");
}

}  // namespace
