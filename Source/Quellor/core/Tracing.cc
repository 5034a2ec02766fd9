// The trace: off ([Debug] On=0) the daemon writes only what it has to tell
// its user (successes, warnings and errors), on ([Debug] On=1) the file
// "agtrace.log" at [Debug] Level, capped by [Debug] Trace File Size.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "QuellorApp.h"
#include "TraceFile.h"

namespace {

std::string& TracePath() {
  static std::string path;
  return path;
}

// A full trace file is kept once, as "<name>.1" (replacing the one kept
// before), and a new one started: the trace never holds more than two
// files' worth, and the latest lines are always there.
FILE* SetTraceFileAside() {
  const std::string& path = TracePath();
  if (std::rename(path.c_str(), (path + ".1").c_str()) != 0 && errno != ENOENT) {
    std::fprintf(stderr, "Quellor: cannot set the full trace file %s aside: %s\n", path.c_str(),
                 std::strerror(errno));
  }
  return OpenTraceFile(path);
}

}  // namespace

void CQuellorApp::BeginTracing(const char* fileName) {
  if (!m_Settings.IsDebugOn()) {
    // Detail (what each request and pass did) is for a trace someone asked
    // for; the journal of a quiet service stays quiet.
    hbt::CDebug::SetTraceLevel(hbt::levelWarn);
    return;
  }
  int level = m_Settings.GetDebugLevel();
  if (level < hbt::levelSuccess) level = hbt::levelSuccess;
  if (level > hbt::levelInfo) level = hbt::levelInfo;

  // The switch itself is told at information level, whatever came before.
  hbt::CDebug::SetTraceLevel(hbt::levelInfo);
  hbt::CDebug::ClearOutput();
  std::string path = m_strBaseDir + (fileName != nullptr ? fileName : "");
  hbt::CDebug::Trace(hbt::levelInfo, "Tracing to file [%s]\n", path.c_str());
  FILE* file = OpenTraceFile(path);
  if (file == nullptr) {
    hbt::CDebug::Trace(hbt::levelError,
                       "Cannot open the trace file [%s]: %s; the trace goes to standard error\n",
                       path.c_str(), std::strerror(errno));
  }
  // The trace that was asked for goes on where it can still be read, as it
  // does when the full file cannot be opened again.
  hbt::CDebug::SetDefaultOutput(file != nullptr ? file : stderr);
  TracePath() = path;
  constexpr unsigned long kBytesPerMB = 1024UL * 1024UL;
  hbt::CDebug::SetOutputLimit(m_Settings.GetTraceFileSizeMB() * kBytesPerMB, &SetTraceFileAside);
  hbt::CDebug::Trace(hbt::levelInfo, "Set Trace level to [%d]\n", level);
  hbt::CDebug::SetTraceLevel(static_cast<hbt::TraceLevel>(level));
}
