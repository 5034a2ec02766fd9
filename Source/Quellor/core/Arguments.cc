// The command line as the application object takes it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "CommandLine.h"
#include "QuellorApp.h"

namespace {

// Any length: the program directory is made absolute from it.
std::string WorkingDirectory() {
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? std::string() : cwd.string();
}

}  // namespace

void CQuellorApp::ParseArguments(int argc, char** argv) {
  const char* searchPath = std::getenv("PATH");
  std::optional<SCommandLine> line =
      ParseCommandLine(argc, argv, WorkingDirectory(), searchPath != nullptr ? searchPath : "");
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
