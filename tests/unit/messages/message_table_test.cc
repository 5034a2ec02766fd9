// The message table: the texts shipped in "messages", and the compiler
// checked against an independent one (windmc from binutils-mingw-w64, run as
// a black box).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MessageTestSupport.h"
#include "QLRException.h"

namespace {

const char kWindmc[] = "x86_64-w64-mingw32-windmc";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string FindOnPath(const std::string& program) {
  std::string path = Env("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs the program in the directory; its exit status, or -1 when it could
// not run or had to be killed after the time limit.
int RunIn(const std::string& directory, const std::vector<std::string>& argv) {
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Compiles the source with windmc in the directory and returns the English
// table it writes.
std::string CompileWithWindmc(const std::string& windmc, const ScratchDir& dir,
                              const std::string& source) {
  WriteFile(dir.File("test.mc"), WithCrLf(source));
  int status = RunIn(dir.Dir(), {windmc, "-A", "test.mc"});
  if (status != 0) return "windmc failed with status " + std::to_string(status);
  return ReadFile(dir.File("MSG00409.bin"));
}

const char kCrossCheckSource[] = R"(;// A few messages of each level, one of them over several lines.
MessageIdTypedef=DWORD
SeverityNames=(Success=0x0:STATUS_SEVERITY_SUCCESS
               Informational=0x1:STATUS_SEVERITY_INFORMATIONAL
               Warning=0x2:STATUS_SEVERITY_WARNING
               Error=0x3:STATUS_SEVERITY_ERROR)
FacilityNames=(Quellor=0x2:FACILITY_QUELLOR)
LanguageNames=(English=0x409:MSG00409)

MessageId=0x1d
Severity=Success
Facility=Quellor
SymbolicName=MSG_SEARCHING
Language=English
 Searching for the UPS.
.

MessageId=0x1e
Severity=Success
Facility=Quellor
SymbolicName=MSG_FOUND
Language=English
 Found a %1 UPS on %2 at %3 baud.
.

MessageId=0x1f
Severity=Informational
Facility=Quellor
SymbolicName=MSG_NOT_SUPPORTED
Language=English
 Variable %1 (page %2):
%3
.

MessageId=0x5
Severity=Warning
Facility=Quellor
SymbolicName=MSG_NO_DATA
Language=English
 Nothing from %1 at %2.
.

MessageId=0x1
Severity=Error
Facility=Quellor
SymbolicName=MSG_PORT
Language=English
 Port %1 at %2 baud failed.
.

MessageId=0x2
Severity=Error
Facility=Quellor
SymbolicName=MSG_LOST
Language=English
abc
.
)";

TEST(MessageTableTest, WindmcTableGivesTheRightTextsForFullCodes) {
  std::string windmc = FindOnPath(kWindmc);
  if (windmc.empty()) GTEST_SKIP() << kWindmc << " is not installed (binutils-mingw-w64-x86-64)";
  ScratchDir dir;
  WriteFile(dir.File("messages"), CompileWithWindmc(windmc, dir, kCrossCheckSource));
  TestHost host(dir.Dir());

  struct {
    unsigned code;
    std::vector<std::string> args;
    const char* expected;
  } const cases[] = {
      {0x0002001d, {}, " Searching for the UPS.\n"},
      {0x0002001e, {"Q1", "/dev/ttyS0", "2400"}, " Found a Q1 UPS on /dev/ttyS0 at 2400 baud.\n"},
      {0x4002001f, {"Load", "getvar", "Not supported"}, " Variable Load (page getvar):\nNot supported\n"},
      {0x80020005, {"/dev/ttyS1", "9600"}, " Nothing from /dev/ttyS1 at 9600.\n"},
      {0xc0020001, {"/dev/ttyS2", "300"}, " Port /dev/ttyS2 at 300 baud failed.\n"},
      {0xc0020002, {}, "abc\n"},
      {0xc0020003, {}, "Unknown Error\n"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CQLRException> error;
    switch (c.args.size()) {
      case 0: error = std::make_unique<CQLRException>(static_cast<int>(c.code)); break;
      case 2: error = std::make_unique<CQLRException>(static_cast<int>(c.code), 2, c.args[0], c.args[1]); break;
      default:
        error = std::make_unique<CQLRException>(static_cast<int>(c.code), 3, c.args[0], c.args[1], c.args[2]);
    }
    EXPECT_EQ(TextOf(*error), c.expected) << std::hex << c.code;
  }
}

TEST(MessageTableTest, ProjectCompilerWritesTheSameBytesAsWindmc) {
  std::string windmc = FindOnPath(kWindmc);
  if (windmc.empty()) GTEST_SKIP() << kWindmc << " is not installed (binutils-mingw-w64-x86-64)";
  ScratchDir dir;
  const std::string theirs = CompileWithWindmc(windmc, dir, kCrossCheckSource);
  EXPECT_TRUE(CompileMessages(kCrossCheckSource) == theirs) << "the test source differs";
  // Our compiler takes CR LF sources as well as LF ones.
  EXPECT_TRUE(CompileMessages(WithCrLf(kCrossCheckSource)) == theirs);
}

TEST(MessageTableTest, ShippedMessagesFileIsWhatWindmcMakesOfItsSource) {
  std::string windmc = FindOnPath(kWindmc);
  if (windmc.empty()) GTEST_SKIP() << kWindmc << " is not installed (binutils-mingw-w64-x86-64)";
  ScratchDir dir;
  const std::string source = ReadFile(Env("QUELLOR_SOURCE_DIR") + "/messages/Quellor.mc");
  ASSERT_FALSE(source.empty());
  const std::string theirs = CompileWithWindmc(windmc, dir, source);
  const std::string shipped = ReadFile(Env("QUELLOR_BIN_DIR") + "/messages");
  ASSERT_FALSE(shipped.empty()) << "no messages file beside the daemon";
  EXPECT_TRUE(shipped == theirs) << "shipped " << shipped.size() << " bytes, windmc " << theirs.size();
}

// Every code the daemon raises, with the number of its arguments.
struct Code {
  unsigned code;
  int arguments;
};

const Code kDaemonCodes[] = {
    {0x0002001d, 0}, {0x0002001e, 3}, {0x4002001f, 3}, {0x80020005, 2}, {0xc0020001, 2},
    {0xc0020002, 0}, {0xc0020003, 0}, {0xc0020004, 2}, {0xc0020006, 1}, {0xc0020007, 0},
    {0xc0020008, 0}, {0xc0020009, 0}, {0xc002000a, 1}, {0xc002000c, 0}, {0xc002000d, 0},
    {0xc002000e, 0}, {0xc002000f, 0}, {0xc0020011, 0}, {0xc0020012, 1}, {0xc0020013, 0},
    {0xc0020014, 0}, {0xc0020016, 0}, {0xc0020017, 0}, {0xc0020018, 0}, {0xc0020019, 1},
    {0xc002001a, 1}, {0xc002001b, 0}, {0xc002001c, 3}, {0xc0020020, 2}, {0xc0020021, 0},
    {0xc0020022, 0}, {0xc0020023, 1}, {0xc0020024, 1}, {0xc0020025, 2}, {0xc0020026, 1},
    {0xc0020027, 1}, {0xc0020028, 3},
};

TEST(MessageTableTest, ShippedMessagesHaveATextForEveryCodeWithItsPlaceholders) {
  const std::string binDir = Env("QUELLOR_BIN_DIR") + "/";
  ASSERT_FALSE(ReadFile(binDir + "messages").empty()) << "no messages file in " << binDir;
  TestHost host(binDir);
  for (const Code& c : kDaemonCodes) {
    CQLRException bare(static_cast<int>(c.code));
    const std::string text = TextOf(bare);
    EXPECT_NE(text, "Unknown Error\n") << std::hex << c.code;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << std::hex << c.code;
    for (int n = 1; n <= 4; ++n) {
      const bool present = text.find("%" + std::to_string(n)) != std::string::npos;
      EXPECT_EQ(present, n <= c.arguments) << std::hex << c.code << " %" << n << ": " << text;
    }
    CQLRException filled(static_cast<int>(c.code), 3, "A", "B", "C");
    EXPECT_EQ(TextOf(filled).find('%'), std::string::npos) << std::hex << c.code;
  }
}

struct BadSource {
  const char* what;
  const char* source;
  const char* error;  // part of the compiler's message
};

const BadSource kBadSources[] = {
    {"no severity", "MessageId=1\nFacility=Application\nLanguage=English\nx\n.\n", "lacks Severity"},
    {"no facility", "MessageId=1\nSeverity=Error\nLanguage=English\nx\n.\n", "lacks Severity or Facility"},
    {"no text", "MessageId=1\nSeverity=Error\nFacility=Application\n", "no text"},
    {"text without its end", "MessageId=1\nSeverity=Error\nFacility=Application\nLanguage=English\nx\n",
     "closing"},
    {"unknown severity", "MessageId=1\nSeverity=Fatal\n", "unknown severity"},
    {"unknown language", "MessageId=1\nSeverity=Error\nFacility=Application\nLanguage=Klingon\nx\n.\n",
     "unknown language"},
    {"same code twice",
     "MessageId=1\nSeverity=Error\nFacility=Application\nLanguage=English\nx\n.\n"
     "MessageId=1\nSeverity=Error\nFacility=Application\nLanguage=English\ny\n.\n",
     "same code"},
    {"id too large", "MessageId=0x10000\n", "bad MessageId"},
    {"unknown keyword", "MessageId=1\nColour=red\n", "unknown keyword"},
    {"list without )", "SeverityNames=(A=1\n", "lacks"},
};

TEST(MessageTableTest, CompilerRefusesBadSources) {
  for (const BadSource& b : kBadSources) {
    qlrmc::MessageTexts texts;
    std::string error;
    EXPECT_FALSE(qlrmc::ParseMessageSource(b.source, "", &texts, &error)) << b.what;
    EXPECT_NE(error.find(b.error), std::string::npos) << b.what << ": " << error;
    EXPECT_EQ(error.rfind("line ", 0), 0u) << b.what << ": " << error;
  }
}

}  // namespace
