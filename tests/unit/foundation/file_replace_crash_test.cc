// A replacement killed with SIGKILL at any moment leaves the whole old file
// or the whole new one, and the owner's start-up clean-up leaves no
// temporary file behind.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Unix/FileReplace.h"
#include "support/FileText.h"
#include "support/ScratchDir.h"

namespace {

using quellor::test::NamesIn;
using quellor::test::ReadFile;
using quellor::test::ScratchDir;
using quellor::test::WaitForSecondName;
using quellor::test::WriteFile;

// Some megabytes, so that one replacement takes long enough to be killed
// inside; the versions differ at both ends, so a stub of either shows.
std::string Version(char mark) {
  std::string text(1, mark);
  for (int i = 0; i < 60000; ++i) text += "line " + std::to_string(i) + " of a larger file\n";
  text += mark;
  return text;
}

hbt::SReplaceOptions Private() {
  hbt::SReplaceOptions options;
  options.Mode = 0600;
  return options;
}

[[noreturn]] void ReplaceForEver(const std::string& path, const std::string& first,
                                 const std::string& second) {
  // A test stopped by its time limit must not leave a writer behind.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string error;
  for (unsigned n = 0;; ++n) {
    if (!hbt::ReplaceFile(path, Private(), n % 2 == 0 ? first : second, &error)) ::_exit(2);
  }
}

TEST(FileReplaceCrashTest, KilledAtRandomMomentsLeavesTheOldOrTheNewFile) {
  ScratchDir dir{"quellor-replace"};
  const std::string path = dir.File("db.txt");
  const std::string a = Version('A');
  const std::string b = Version('B');
  WriteFile(path, a);
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(hbt::ReplaceFile(path, Private(), b, &error)) << error;
  ASSERT_TRUE(hbt::ReplaceFile(path, Private(), a, &error)) << error;
  const auto oneReplacement = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - start) / 2;

  std::mt19937 random(20261214);
  // Kill moments spread over a few replacements, however fast this machine is.
  std::uniform_int_distribution<long> delayUs(0, 4 * oneReplacement.count() + 2000);
  std::uniform_int_distribution<long> shortDelayUs(0, oneReplacement.count() / 2);
  const int kRounds = 30;
  int sawOld = 0, sawNew = 0, leftTemporaries = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The writer starts with the version the file does not hold, so that a
    // kill inside its first replacement can tell the old from the new.
    const std::string old = ReadFile(path);
    const std::string& other = old == a ? b : a;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ReplaceForEver(path, other, old);
    if (round % 2 == 0) {
      ::usleep(static_cast<useconds_t>(delayUs(random)));
    } else {
      // On a busy machine the writer may not have run at all by then: half
      // the rounds aim at a replacement under way.
      ASSERT_TRUE(WaitForSecondName(dir.Path())) << "the replacement does not go through a temporary file";
      ::usleep(static_cast<useconds_t>(shortDelayUs(random)));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "round " << round << ": the writer stopped by itself (a replacement failed)";

    const std::string now = ReadFile(path);
    ASSERT_TRUE(now == a || now == b)
        << "round " << round << ": the file holds " << now.size() << " bytes of neither version";
    (now == old ? sawOld : sawNew)++;
    leftTemporaries += static_cast<int>(hbt::RemoveReplacementLeftovers(path).size());
    ASSERT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"db.txt"})
        << "round " << round << ": something survived the clean-up";
  }
  std::printf("one replacement %lld us; after %d kills: old %d, new %d; temporary files "
              "left %d\n",
              static_cast<long long>(oneReplacement.count()), kRounds, sawOld, sawNew,
              leftTemporaries);
  // Without kills inside a replacement the test shows nothing.
  EXPECT_GE(leftTemporaries, kRounds / 6);
}

}  // namespace
