#include "CommandLine.h"

#include <strings.h>

namespace {

bool IsDaemonWord(const char* arg) { return arg != nullptr && ::strcasecmp(arg, "daemon") == 0; }

bool IsConfigOption(const char* arg) {
  return arg != nullptr && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'c' || arg[1] == 'C');
}

}  // namespace

std::optional<SCommandLine> ParseCommandLine(int argc, const char* const* argv,
                                             const std::string& cwd) {
  SCommandLine line;
  std::string argv0 = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
  std::string::size_type slash = argv0.rfind('/');
  if (slash != std::string::npos) {
    line.ProgramPath = argv0;
    line.BaseDir = argv0.substr(0, slash);
  }
  if (line.BaseDir.empty()) line.BaseDir = cwd;
  line.BaseDir += "/";
  line.INIFile = line.BaseDir + "Quellor.ini";

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (IsDaemonWord(arg)) {
      line.Daemon = true;
    } else if (IsConfigOption(arg)) {
      if (i + 1 >= argc || argv[i + 1] == nullptr) return std::nullopt;
      line.INIFile = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return line;
}

bool HasDaemonWord(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    if (IsDaemonWord(argv[i])) return true;
  }
  return false;
}

void PrintUsage(FILE* out) {
  std::fputs("Usage:   Quellor [options]\n", out);
  std::fputs("Options: -c file  Initialization file, defaults to \".\\Quellor.ini\".\n", out);
  std::fputs("         daemon   Run as a daemon.\n", out);
  std::fputs("\n", out);
}
