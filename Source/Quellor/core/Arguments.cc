// The command line as the application object takes it.
#include <cstdio>
#include <cstdlib>

#include "CommandLine.h"
#include "QuellorApp.h"

void CQuellorApp::ParseArguments(int argc, char** argv) {
  std::optional<SCommandLine> line = ParseCommandLine(argc, argv, hbt::GetCwd());
  if (!line) {
    PrintUsage(stderr);
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
  }
  m_strProgramPath = line->ProgramPath;
  m_strBaseDir = line->BaseDir;
  m_strINIFile = line->INIFile;
  m_bDaemon = line->Daemon;
  m_Settings = CQuellorSettings(m_strINIFile, m_strBaseDir);
}
