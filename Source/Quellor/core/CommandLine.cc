#include "CommandLine.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

bool IsDaemonWord(const char* arg) { return arg != nullptr && ::strcasecmp(arg, "daemon") == 0; }

bool IsConfigOption(const char* arg) {
  return arg != nullptr && (arg[0] == '-' || arg[0] == '/') && (arg[1] == 'c' || arg[1] == 'C');
}

// The directory as an absolute path ending in "/": the system's own name
// for it when it exists, else with "." components and doubled slashes left
// out (".." stays: folding it away would be wrong where the part before it
// is a symbolic link).
std::string AbsoluteDir(const std::string& dir, const std::string& cwd) {
  std::string whole = (!dir.empty() && dir[0] == '/') ? dir : cwd + "/" + dir;
  if (char* real = ::realpath(whole.c_str(), nullptr)) {
    std::string result = real;
    std::free(real);
    if (result.empty() || result.back() != '/') result += '/';
    return result;
  }
  std::string result = "/";
  std::string::size_type start = 0;
  while (start <= whole.size()) {
    std::string::size_type end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(start, end - start);
    if (!part.empty() && part != ".") result += part + "/";
    start = end + 1;
  }
  return result;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// A program name without a slash was found by the shell in the search path,
// not in the working directory: look for it there the same way.
std::string SearchPathDir(const std::string& name, const std::string& searchPath) {
  std::string::size_type start = 0;
  while (start <= searchPath.size()) {
    std::string::size_type end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string dir = searchPath.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (IsExecutableFile(dir + "/" + name)) return dir;
    start = end + 1;
  }
  return std::string();
}

}  // namespace

std::optional<SCommandLine> ParseCommandLine(int argc, const char* const* argv,
                                             const std::string& cwd,
                                             const std::string& searchPath) {
  SCommandLine line;
  std::string argv0 = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
  std::string::size_type slash = argv0.rfind('/');
  std::string dir;
  if (slash != std::string::npos) {
    line.ProgramPath = argv0;
    dir = slash == 0 ? "/" : argv0.substr(0, slash);
  } else if (!argv0.empty()) {
    dir = SearchPathDir(argv0, searchPath);
  }
  line.BaseDir = AbsoluteDir(dir, cwd);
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
