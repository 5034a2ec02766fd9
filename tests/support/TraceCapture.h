// The trace output sent to a file for the life of the object, at the given
// threshold; afterwards trace goes to standard error again at the threshold
// it had before.
#ifndef QUELLOR_TESTS_SUPPORT_TRACECAPTURE_H
#define QUELLOR_TESTS_SUPPORT_TRACECAPTURE_H

#include <cstdio>
#include <string>

#include "HBT.h"
#include "support/FileText.h"

namespace quellor {
namespace test {

class TraceCapture {
 public:
  explicit TraceCapture(const std::string& path, hbt::TraceLevel level = hbt::levelInfo)
      : m_path(path), m_previousLevel(hbt::CDebug::GetTraceLevel()) {
    hbt::CDebug::SetTraceLevel(level);
    hbt::CDebug::SetDefaultOutput(std::fopen(path.c_str(), "w"));
  }
  ~TraceCapture() {
    hbt::CDebug::SetDefaultOutput(stderr);
    hbt::CDebug::SetTraceLevel(m_previousLevel);
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // What was traced so far (each trace line is flushed as it is written).
  std::string Text() const { return ReadFile(m_path); }

 private:
  std::string m_path;
  hbt::TraceLevel m_previousLevel;
};

}  // namespace test
}  // namespace quellor

#endif
