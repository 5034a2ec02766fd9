// A rewrite of the settings file must leave the old or the new contents
// whatever happens to the writer: killed at any moment, or out of space.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "INIFile.h"
#include "INIFileStore.h"
#include "support/FileText.h"
#include "support/ScratchDir.h"

namespace {

using quellor::test::NamesIn;
using quellor::test::ReadFile;
using quellor::test::ScratchDir;
using quellor::test::WaitForSecondName;
using quellor::test::WriteFile;

// Some megabytes, so that a rewrite takes long enough to be killed inside.
std::string LargeSettings() {
  std::string content;
  for (int i = 0; i < 40000; ++i) {
    content += "[Section " + std::to_string(i) + "]\n";
    content += "Key=value number " + std::to_string(i) + "\n";
    content += "Other=a longer text that makes the file larger, line " + std::to_string(i) + "\n";
  }
  return content;
}

// Kills and reaps the writer on every way out of a round, failed
// assertions included: it would otherwise loop on for ever.
class Writer {
 public:
  explicit Writer(pid_t pid) : m_pid(pid) {}
  ~Writer() {
    if (m_pid > 0) Kill();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // The wait status of the killed writer.
  int Kill() {
    int status = 0;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = 0;
    return status;
  }

 private:
  pid_t m_pid;
};

TEST(IniCrashTest, KilledWriterLeavesTheOldOrTheNewFile) {
  ScratchDir dir{"quellor-ini"};
  const std::string path = dir.File("Quellor.ini");
  WriteFile(path, LargeSettings());
  auto start = std::chrono::steady_clock::now();
  CINIFile(path.c_str()).WriteString("Section 20000", "Flip", "AAAA");
  const std::string contentA = ReadFile(path);
  CINIFile(path.c_str()).WriteString("Section 20000", "Flip", "BBBB");
  const std::string contentB = ReadFile(path);
  // Kill moments spread over a few rewrites, however fast this machine is.
  const auto oneRewrite = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - start) / 2;
  ASSERT_NE(contentA, contentB);
  ASSERT_GT(contentA.size(), 3u * 1024 * 1024);

  std::mt19937 random(12345);
  std::uniform_int_distribution<long> delayUs(0, 3 * oneRewrite.count());
  std::uniform_int_distribution<long> shortDelayUs(0, 5000);
  int sawA = 0, sawB = 0, killedInsideARewrite = 0;
  const int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A test stopped by its time limit must not leave a writer behind.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (unsigned n = 0;; ++n) {
        CINIFile(path.c_str()).WriteString("Section 20000", "Flip", n % 2 == 0 ? "AAAA" : "BBBB");
      }
    }
    Writer writer(child);
    if (round % 2 == 0) {
      // Until the kill, a reader beside the writer must see whole versions.
      auto killAt = std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs(random));
      while (std::chrono::steady_clock::now() < killAt) {
        const std::string seen = ReadFile(path);
        ASSERT_TRUE(seen == contentA || seen == contentB)
            << "round " << round << ": a reader saw " << seen.size() << " bytes of neither version";
      }
    } else {
      // Aim at the riskiest moments: while the new contents are written,
      // synced and renamed.
      ASSERT_TRUE(WaitForSecondName(dir.Path())) << "the rewrite does not go through a temporary file";
      std::this_thread::sleep_for(std::chrono::microseconds(shortDelayUs(random)));
    }
    int status = writer.Kill();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::string now = ReadFile(path);
    ASSERT_TRUE(now == contentA || now == contentB)
        << "round " << round << ": the file holds " << now.size() << " bytes of neither version";
    std::string flip = CINIFile(path.c_str()).GetString("Section 20000", "Flip", "");
    EXPECT_TRUE(flip == "AAAA" || flip == "BBBB") << flip;
    (now == contentA ? sawA : sawB)++;
    // The clean-up the daemon does at start-up.
    if (!ini::RemoveRewriteLeftovers(path).empty()) ++killedInsideARewrite;
    ASSERT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"Quellor.ini"})
        << "round " << round << ": something survived the clean-up";
  }
  std::printf("one rewrite %lld us; after %d kills: old/new A %d, B %d; killed while a "
              "temporary file existed %d times\n",
              static_cast<long long>(oneRewrite.count()), kRounds, sawA, sawB, killedInsideARewrite);
  // Half the rounds kill once a temporary file exists; without enough kills
  // inside a rewrite the rounds show nothing.
  EXPECT_GE(killedInsideARewrite, kRounds / 4);
}

// A full disk, made by the limit on file size: the rewrite fails part way
// through the temporary file.
TEST(IniCrashTest, WriteThatRunsOutOfSpaceLeavesTheFileAsItWas) {
  ScratchDir dir{"quellor-ini"};
  const std::string path = dir.File("Quellor.ini");
  const std::string before = LargeSettings();
  WriteFile(path, before);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CINIFile ini(path.c_str());
    ini.WriteString("Section 1", "Key", "changed");
    ini.DeleteSection("Section 2");
    ::_exit(ini.GetString("Section 1", "Key", "") == "value number 1" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write showed in a read";
  EXPECT_TRUE(ReadFile(path) == before);
  EXPECT_EQ(NamesIn(dir.Path()).size(), 1u) << "a temporary file was left behind";
}

}  // namespace
