// Scratch directories, a settable clock and record lines for the log tests.
#ifndef QUELLOR_TESTS_LOGS_LOGTESTUTIL_H
#define QUELLOR_TESTS_LOGS_LOGTESTUTIL_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DBDateTime.h"

namespace logtest {

// Each object makes its own fresh directory under /tmp and removes it, with everything in it, when
// destroyed.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp replaces the trailing XXXXXX of this array in place, so the array must be writable
    // and end in exactly those six letters.
    char pattern[] = "/tmp/quellor-logs-XXXXXX";
    const char* made = mkdtemp(pattern);
    // If mkdtemp fails, the path stays empty: the destructor then removes nothing, and File gives
    // "/name" at the root.
    path_ = made ? made : "";
  }
  ~ScratchDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// True for a file or a directory alike, since it asks only whether stat succeeds.
inline bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline long SizeOf(const std::string& path) {
  struct stat st;
  // Gives -1 when the path cannot be stat'ed, so a missing file can be told apart from an empty
  // one.
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A file that cannot be opened reads as an empty string.
inline std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline void AppendText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

// Only lines ended by '\n' are returned, so a trailing part without one is dropped: "a\n\nb" gives
// {"a", ""}.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Local-time stamp text of a moment.
inline std::string Stamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  // Gives the form "2024/01/01 00:00:00", 19 characters, which fits the 32-byte buffer.
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
  return text;
}

// A local time as a moment.
inline std::time_t At(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // With tm_isdst at -1, mktime itself decides whether daylight saving time applies to this local
  // time.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The clock every log operation reads, while an object of this class lives.
class FakeClock {
 public:
  explicit FakeClock(std::time_t now) {
    now_ = now;
    DBDateTime::SetTimeSource(&FakeClock::Now);
  }
  ~FakeClock() { DBDateTime::SetTimeSource(nullptr); }
  static void Set(std::time_t now) { now_ = now; }
  static void Advance(long seconds) { now_ += seconds; }
  static std::time_t Now() { return now_; }

 private:
  // The value is shared by every FakeClock, so two live clocks see the same time, and the first
  // one destroyed passes nullptr to SetTimeSource for both.
  static inline std::time_t now_ = 0;
};

// Sets TZ for the life of the object.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // The old value is copied, because the pointer from getenv may no longer be valid after
    // setenv.
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    // tzset makes localtime_r and mktime use the new TZ right away.
    tzset();
  }
  ~ZoneGuard() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace logtest

#endif
