// The optional trace file, switched on by [Debug] On=1.
#include <cerrno>
#include <cstring>

#include "QuellorApp.h"
#include "TraceFile.h"

void CQuellorApp::BeginTracing(const char* fileName) {
  if (!m_Settings.IsDebugOn()) return;
  int level = m_Settings.GetDebugLevel();
  if (level < hbt::levelSuccess) level = hbt::levelSuccess;
  if (level > hbt::levelInfo) level = hbt::levelInfo;

  hbt::CDebug::ClearOutput();
  std::string path = m_strBaseDir + (fileName != nullptr ? fileName : "");
  hbt::CDebug::Trace(hbt::levelInfo, "Tracing to file [%s]\n", path.c_str());
  FILE* file = OpenTraceFile(path);
  if (file == nullptr) {
    hbt::CDebug::Trace(hbt::levelError, "Cannot open the trace file [%s]: %s\n", path.c_str(),
                       std::strerror(errno));
  }
  // A file that cannot be opened leaves no trace output.
  hbt::CDebug::SetDefaultOutput(file);
  hbt::CDebug::Trace(hbt::levelInfo, "Set Trace level to [%d]\n", level);
  hbt::CDebug::SetTraceLevel(static_cast<hbt::TraceLevel>(level));
}
