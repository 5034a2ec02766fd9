// The daemon's command line: "Quellor [-c file] [daemon]".
#ifndef QUELLOR_CORE_COMMANDLINE_H
#define QUELLOR_CORE_COMMANDLINE_H

#include <cstdio>
#include <optional>
#include <string>

struct SCommandLine {
  std::string BaseDir;      // the program's directory, ending in "/"
  std::string ProgramPath;  // argv[0] when it holds a "/", else empty
  std::string INIFile;      // base + "Quellor.ini" unless -c names one
  bool Daemon = false;
};

// Reads the command line. The base directory is argv[0] up to its last "/";
// a program name without a "/" is looked up in searchPath (a colon-separated
// list, as $PATH) like the shell did, and cwd is taken when it is not found
// there. The base directory is always absolute (a relative one is taken
// from cwd, and an existing one is named as the system resolves it), so
// that the files found through it do not move with the working directory. -c, -C, /c and /C take the next argument as the INI
// path as it stands; "daemon" in any case sets daemon mode. Any other
// argument, or -c without a file name, gives nothing.
std::optional<SCommandLine> ParseCommandLine(int argc, const char* const* argv,
                                             const std::string& cwd,
                                             const std::string& searchPath = std::string());

// True when some argument (argv[0] included) is "daemon" in any case.
bool HasDaemonWord(int argc, const char* const* argv);

// The four lines written for a bad command line.
void PrintUsage(FILE* out);

#endif
