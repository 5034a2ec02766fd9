// The trace output sent to a file for the life of the object, at the given
// threshold; afterwards trace goes to standard error again at the threshold
// it had before. Without a path the file is a temporary one of its own,
// removed at the end.
#ifndef QUELLOR_TESTS_SUPPORT_TRACECAPTURE_H
#define QUELLOR_TESTS_SUPPORT_TRACECAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "HBT.h"
#include "support/FileText.h"

namespace quellor {
namespace test {

class TraceCapture {
 public:
  explicit TraceCapture(const std::string& path = "", hbt::TraceLevel level = hbt::levelInfo)
      : m_path(path.empty() ? TemporaryFile() : path),
        m_ownsFile(path.empty()),
        m_previousLevel(hbt::CDebug::GetTraceLevel()) {
    hbt::CDebug::SetTraceLevel(level);
    // The trace owns the stream from here on and closes it when replaced.
    hbt::CDebug::SetDefaultOutput(std::fopen(m_path.c_str(), "w"));
  }
  ~TraceCapture() {
    hbt::CDebug::SetDefaultOutput(stderr);
    hbt::CDebug::SetTraceLevel(m_previousLevel);
    if (m_ownsFile) std::remove(m_path.c_str());
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // What was traced so far (each trace line is flushed as it is written).
  std::string Text() const { return ReadFile(m_path); }

 private:
  static std::string TemporaryFile() {
    char pattern[] = "/tmp/quellor-trace.XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) std::abort();
    ::close(fd);
    return pattern;
  }

  std::string m_path;
  bool m_ownsFile;
  hbt::TraceLevel m_previousLevel;
};

}  // namespace test
}  // namespace quellor

#endif
