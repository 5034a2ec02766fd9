// A writer killed at random moments, during appends and rotations, leaves a
// ring that still reads: every complete line is a whole record, at most the
// last line of a file is cut short, readers skip it and the next append
// drops it. Where the kill lands decides only whether a rotation is still
// owed; the next append performs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "DeviceHistory.h"
#include "LogTestUtil.h"

using logtest::Lines;
using logtest::Read;
using logtest::ScratchDir;

namespace {

constexpr unsigned kFiles = 3;
// Each file's share of the 1 MB the writer is given.
constexpr long kShare = 1000000 / kFiles;

std::string FileName(const ScratchDir& dir, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "Log%03d.txt", index);
  return dir.File(name);
}

// Appends records of 1 to 30 KB for ever: a file of the 333 KB share
// rotates every twenty appends or so.
[[noreturn]] void Writer(const std::string& path, unsigned seed) {
  std::mt19937 rng(seed);
  CDeviceHistory log(path.c_str(), "Log", 1, 0, kFiles);
  for (long i = 0;; ++i) {
    std::list<std::string> fields{"{" + std::to_string(i) + "}",
                                  std::string(std::uniform_int_distribution<int>(1000, 30000)(rng), 'f')};
    if (!log.Append(fields)) _exit(3);
  }
}

class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int KillAndReap() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

// Every complete line of every file is a whole record; returns their number.
int CheckFiles(const ScratchDir& dir) {
  int records = 0;
  for (int i = 0; i < static_cast<int>(kFiles); ++i) {
    for (const std::string& line : Lines(Read(FileName(dir, i)))) {
      std::list<std::string> fields;
      EXPECT_EQ(CFileTool::ParseFields((line + "\n").c_str(), fields, ",\n"), 3)
          << "file " << i << ": " << line.substr(0, 40);
      EXPECT_TRUE(DBDateTime::IsValidText(line.c_str(), 19)) << line.substr(0, 40);
      EXPECT_EQ(line[19], ',');
      ++records;
    }
  }
  return records;
}

// The file the next append empties before it writes: the one after the
// newest when the newest is past its share; "" when no rotation is owed.
std::string FileTheNextAppendEmpties(CDeviceHistory& log) {
  Cursor c = log.FindNewestFile();
  if (logtest::SizeOf(c.GetFileName()) <= kShare) return "";
  c.NextFile();
  return c.GetFileName();
}

TEST(LogCrash, KilledWriterLeavesARingThatStillReads) {
  ScratchDir dir;
  std::mt19937 rng(20240615);
  for (int round = 0; round < 40; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) Writer(dir.path(), static_cast<unsigned>(round));
    ChildGuard child(pid);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(500, 40000)(rng)));
    int status = child.KillAndReap();
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own, status " << status;

    if (round % 5 == 4) {
      // What a write torn by a power cut leaves: a line without its end.
      CDeviceHistory log(dir.path().c_str(), "Log", 1, 0, kFiles);
      logtest::AppendText(log.FindNewestFile().GetFileName(), "2024/06/15 12:00:00,{torn},fff");
    }

    int onDisk = CheckFiles(dir);
    CDeviceHistory log(dir.path().c_str(), "Log", 1, 0, kFiles);
    EXPECT_EQ(log.GetRecordCount(DBDateTime("1970/01/01 00:00:00"), DBDateTime("2099/12/31")),
              onDisk)
        << "round " << round;
    if (::testing::Test::HasFailure()) {
      for (int i = 0; i < static_cast<int>(kFiles); ++i) {
        std::string text = Read(FileName(dir, i));
        std::vector<std::string> lines = Lines(text);
        // -1 bytes: the file is not there at all.
        std::fprintf(stderr, "file %d: %ld bytes, %zu lines, first %s, last %s, tail %s\n", i,
                     logtest::SizeOf(FileName(dir, i)), lines.size(), lines.empty() ? "-" : lines.front().substr(0, 25).c_str(),
                     lines.empty() ? "-" : lines.back().substr(0, 25).c_str(),
                     text.substr(text.size() > 30 ? text.size() - 30 : 0).c_str());
      }
      std::fprintf(stderr, "newest %s\n", log.FindNewestFile().GetFileName().c_str());
      return;
    }
    std::string out;
    EXPECT_EQ(log.Query(1, "1970/01/01 00:00:00", "2099/12/31", out), 0) << "round " << round;
    EXPECT_EQ(out.find("torn"), std::string::npos);
  }

  // The ring takes new records after all this, and the torn line is gone.
  CDeviceHistory log(dir.path().c_str(), "Log", 1, 0, kFiles);
  const int before = CheckFiles(dir);
  const std::string emptied = FileTheNextAppendEmpties(log);
  const int lost = emptied.empty() ? 0 : static_cast<int>(Lines(Read(emptied)).size());
  std::list<std::string> fields{"{last}", "f"};
  ASSERT_TRUE(log.Append(fields));
  EXPECT_EQ(CheckFiles(dir), before + 1 - lost) << "rotation owed: " << !emptied.empty();
  std::string newest = Read(log.FindNewestFile().GetFileName());
  ASSERT_FALSE(newest.empty());
  EXPECT_EQ(newest.back(), '\n');
  EXPECT_NE(newest.find("{last}"), std::string::npos);
}

}  // namespace
