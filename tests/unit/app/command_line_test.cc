// The daemon's command line: argument forms, base directory and usage text.
#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/ScratchDir.h"

namespace {

// Calls the three-argument ParseCommandLine with the vector's size as argc and a fixed working
// directory of "/cwd", so every expected base directory built from a relative argv[0] begins with
// "/cwd/".
std::optional<SCommandLine> Parse(std::vector<const char*> argv, const std::string& cwd = "/cwd") {
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), cwd);
}

// Cases cover the default INI name (argv[0] plus ".ini", so "/opt/q/Quellor" gives
// "/opt/q/Quellor.ini"), "daemon" matched in any letter case and position, the four spellings -c,
// -C, /c and /C, and a later -c overriding an earlier one ("a.ini" then "b.ini" gives "b.ini").
TEST(CommandLine, ArgumentFormsSetDaemonModeAndIniPath) {
  struct Case {
    std::vector<const char*> argv;
    bool daemon;
    const char* ini;
  } cases[] = {
      {{"/opt/q/Quellor"}, false, "/opt/q/Quellor.ini"},
      {{"/opt/q/Quellor", "daemon", "-c", "my.ini"}, true, "my.ini"},
      {{"/opt/q/Quellor", "-C", "/etc/q.ini"}, false, "/etc/q.ini"},
      {{"/opt/q/Quellor", "/c", "x.ini", "DAEMON"}, true, "x.ini"},
      {{"/opt/q/Quellor", "/C", "a.ini", "-c", "b.ini"}, false, "b.ini"},
      {{"/opt/q/Quellor", "Daemon"}, true, "/opt/q/Quellor.ini"},
      // Only the first two characters make the option.
      {{"/opt/q/Quellor", "-config", "c.ini"}, false, "c.ini"},
  };
  for (const Case& c : cases) {
    std::optional<SCommandLine> line = Parse(c.argv);
    // ASSERT ends the test at the first refused case, and streaming argv.back() names that case in
    // the failure message.
    ASSERT_TRUE(line.has_value()) << c.argv.back();
    EXPECT_EQ(line->Daemon, c.daemon) << c.argv.back();
    EXPECT_EQ(line->INIFile, c.ini) << c.argv.back();
    // The base directory comes from argv[0] alone and keeps its trailing slash, whatever options
    // follow.
    EXPECT_EQ(line->BaseDir, "/opt/q/");
  }
}

// Refused: an option with no file after it, an unknown option, a bare file name, "c" without a
// prefix, a lone "-", the word "daemons" (only the exact word counts) and an empty argument.
TEST(CommandLine, BadArgumentsAreRefused) {
  const std::vector<std::vector<const char*>> cases = {
      {"Quellor", "-c"},          {"Quellor", "daemon", "-C"}, {"Quellor", "-x"},
      {"Quellor", "file.ini"},    {"Quellor", "c"},            {"Quellor", "-"},
      {"Quellor", "daemons"},     {"Quellor", ""},
  };
  for (const auto& argv : cases) EXPECT_FALSE(Parse(argv).has_value()) << argv.back();
}

// A relative argv[0] is joined to the working directory without resolving "." or "..". ProgramPath
// is argv[0] as given when it holds a slash, and empty for a bare name. Example: "../q//Quellor"
// gives base "/cwd/../q/".
TEST(CommandLine, BaseDirectoryComesFromTheProgramPath) {
  struct Case {
    const char* argv0;
    const char* base;
    const char* program;
  } cases[] = {
      // Always absolute, whatever the working directory.
      {"./Quellor", "/cwd/", "./Quellor"},
      {"Quellor", "/cwd/", ""},
      {"/usr/local/opt/quellor/Quellor", "/usr/local/opt/quellor/", "/usr/local/opt/quellor/Quellor"},
      {"/Quellor", "/", "/Quellor"},
      {"bin/Quellor", "/cwd/bin/", "bin/Quellor"},
      {"./bin/./Quellor", "/cwd/bin/", "./bin/./Quellor"},
      {"../q//Quellor", "/cwd/../q/", "../q//Quellor"},
  };
  for (const Case& c : cases) {
    std::optional<SCommandLine> line = Parse({c.argv0});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->BaseDir, c.base) << c.argv0;
    EXPECT_EQ(line->ProgramPath, c.program) << c.argv0;
    EXPECT_EQ(line->INIFile, std::string(c.base) + "Quellor.ini") << c.argv0;
  }
}

// A name without a slash was found in the search path by the shell: the
// program directory is where it was found, not the working directory.
TEST(CommandLine, AProgramNameWithoutSlashIsLookedUpInTheSearchPath) {
  quellor::test::ScratchDir dir("quellor-path");
  ::mkdir(dir.File("empty").c_str(), 0755);
  // The parser is expected to report the resolved directory where it finds the program, so the
  // expectation is built from realpath of the scratch directory, not the path as written.
  char* real = ::realpath(dir.Path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string realDir = real;
  std::free(real);
  ::mkdir(dir.File("bin").c_str(), 0755);
  dir.Write("bin/Quellor", "#!/bin/sh\n");
  ::chmod(dir.File("bin/Quellor").c_str(), 0755);
  // empty/Quellor exists but is never made executable, so the search must pass over it rather than
  // stop at the first file with the name.
  dir.Write("empty/Quellor", "not executable\n");
  // Cases: "empty" comes first in the path, is skipped, and the program is found in bin. With only
  // "empty" nothing executable is found, and an empty search path has nowhere to look; both fall
  // back to the working directory.
  struct Case {
    std::string searchPath;
    std::string base;
  } cases[] = {
      {dir.File("empty") + ":" + dir.File("bin"), realDir + "/bin/"},
      {dir.File("empty"), "/cwd/"},
      {"", "/cwd/"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"Quellor"};
    std::optional<SCommandLine> line =
        ParseCommandLine(static_cast<int>(argv.size()), argv.data(), "/cwd", c.searchPath);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->BaseDir, c.base) << c.searchPath;
  }
}

// A relative -c value is kept as typed, so it is opened relative to the working directory, not the
// program directory.
TEST(CommandLine, TheIniPathIsNotMadeRelativeToTheBaseDirectory) {
  std::optional<SCommandLine> line = Parse({"/opt/q/Quellor", "-c", "conf/Q.ini"});
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->INIFile, "conf/Q.ini");
}

// Every argv entry is compared, argv[0] included and in any letter case. A word that merely
// contains "daemon", such as "daemon.ini" given as the -c value, does not count.
TEST(CommandLine, DaemonWordIsFoundAnywhereIncludingTheProgramName) {
  std::vector<const char*> a = {"Quellor", "-c", "x", "dAeMoN"};
  std::vector<const char*> b = {"daemon"};
  std::vector<const char*> c = {"Quellor", "-c", "daemon.ini"};
  EXPECT_TRUE(HasDaemonWord(static_cast<int>(a.size()), a.data()));
  EXPECT_TRUE(HasDaemonWord(static_cast<int>(b.size()), b.data()));
  EXPECT_FALSE(HasDaemonWord(static_cast<int>(c.size()), c.data()));
}

// The usage text is compared byte for byte, including the trailing blank line and the escaped
// backslash in the default file name.
TEST(CommandLine, UsageTextIsTheFourLines) {
  char* buffer = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  ASSERT_NE(out, nullptr);
  PrintUsage(out);
  // open_memstream updates buffer and size only on fflush or fclose, so the stream must be closed
  // before text is built from them; the buffer is then the caller's to free.
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  EXPECT_EQ(text,
            "Usage:   Quellor [options]\n"
            "Options: -c file  Initialization file, defaults to \".\\Quellor.ini\".\n"
            "         daemon   Run as a daemon.\n"
            "\n");
}

}  // namespace
