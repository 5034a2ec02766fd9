#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "MessageTestSupport.h"
#include "QLRException.h"

namespace {

const char kSource[] = R"(MessageIdTypedef=DWORD
SeverityNames=(Success=0x0:STATUS_SEVERITY_SUCCESS
               Informational=0x1:STATUS_SEVERITY_INFORMATIONAL
               Warning=0x2:STATUS_SEVERITY_WARNING
               Error=0x3:STATUS_SEVERITY_ERROR)
FacilityNames=(Quellor=0x2:FACILITY_QUELLOR)
LanguageNames=(English=0x409:MSG00409)

MessageId=0x1
Severity=Error
Facility=Quellor
Language=English
 Port %1 at %2 baud.
.

MessageId=0x2
Severity=Error
Facility=Quellor
Language=English
 Only %2 here.
.

MessageId=0x3
Severity=Error
Facility=Quellor
Language=English
 %1 and %1 again.
.

MessageId=0x4
Severity=Error
Facility=Quellor
Language=English
 %1 then %2.
.

MessageId=0x5
Severity=Warning
Facility=Quellor
Language=English
 Two lines:
%1 at %2 baud.
.

MessageId=0x6
Severity=Error
Facility=Quellor
Language=English
 %2 before %1.
.

MessageId=0x1d
Severity=Success
Facility=Quellor
Language=English
 Searching.
.
)";

class QLRExceptionTest : public ::testing::Test {
 protected:
  QLRExceptionTest() : m_host(m_dir.Dir()) {
    WriteFile(m_dir.File("messages"), CompileMessages(kSource));
  }
  ~QLRExceptionTest() override { CQLRException::SetLog(false); }

  ScratchDir m_dir;
  TestHost m_host;
};

struct LevelCase {
  unsigned code;
  int level;
  const char* prefix;
  hbt::TraceLevel traceLevel;
};

const LevelCase kLevelCases[] = {
    {2, 0, "Success:", hbt::levelSuccess},
    {0x0002001d, 0, "Success:", hbt::levelSuccess},
    {0x4002001f, 1, "Information:", hbt::levelInfo},
    {0x80020005, 2, "Warning:", hbt::levelWarn},
    {0xc0020007, 3, "Error:", hbt::levelError},
    {0xc0020001, 3, "Error:", hbt::levelError},
    {0xffffffff, 3, "Error:", hbt::levelError},
};

TEST_F(QLRExceptionTest, LevelPrefixAndTraceLevelComeFromTheTopBits) {
  for (const LevelCase& c : kLevelCases) {
    CQLRException error(static_cast<int>(c.code));
    EXPECT_EQ(error.GetLevel(), c.level) << std::hex << c.code;
    EXPECT_EQ(error.GetPrefix(), c.prefix) << std::hex << c.code;
    EXPECT_EQ(error.GetHBTLevel(), c.traceLevel) << std::hex << c.code;
  }
}

TEST_F(QLRExceptionTest, SystemErrorNumbersGiveTheSystemText) {
  CQLRException byCode(ENOENT);
  EXPECT_EQ(TextOf(byCode), std::string(std::strerror(ENOENT)) + "\n");
  errno = EACCES;
  CQLRException fromErrno;
  EXPECT_EQ(TextOf(fromErrno), std::string(std::strerror(EACCES)) + "\n");
  EXPECT_EQ(fromErrno.GetPrefix(), "Success:");
}

struct TextCase {
  const char* what;
  unsigned code;
  std::vector<const char*> args;
  const char* expected;
};

std::unique_ptr<CQLRException> Make(unsigned code, const std::vector<const char*>& args) {
  int c = static_cast<int>(code);
  switch (args.size()) {
    case 0: return std::make_unique<CQLRException>(c, 0);
    case 1: return std::make_unique<CQLRException>(c, 1, args[0]);
    case 2: return std::make_unique<CQLRException>(c, 2, args[0], args[1]);
    default: return std::make_unique<CQLRException>(c, 3, args[0], args[1], args[2]);
  }
}

const TextCase kTextCases[] = {
    {"both placeholders", 0xc0020001, {"/dev/ttyS0", "2400"}, " Port /dev/ttyS0 at 2400 baud.\n"},
    {"one argument leaves %2", 0xc0020001, {"/dev/ttyS0"}, " Port /dev/ttyS0 at %2 baud.\n"},
    {"no arguments", 0xc0020001, {}, " Port %1 at %2 baud.\n"},
    {"extra arguments are unused", 0xc0020001, {"a", "b", "c"}, " Port a at b baud.\n"},
    {"%2 without %1 stays", 0xc0020002, {"a", "b"}, " Only %2 here.\n"},
    {"only the first occurrence is filled", 0xc0020003, {"x"}, " x and %1 again.\n"},
    {"an argument holding %2 is not filled again", 0xc0020004, {"%2", "y"}, " %2 then y.\n"},
    {"an argument holding %1 is not filled again", 0xc0020004, {"a", "%1"}, " a then %1.\n"},
    {"placeholders out of order", 0xc0020006, {"one", "two"}, " two before one.\n"},
    {"a null argument is empty", 0xc0020001, {nullptr, "9600"}, " Port  at 9600 baud.\n"},
    {"CR LF becomes LF", 0x80020005, {"/dev/ttyS1", "1200"}, " Two lines:\n/dev/ttyS1 at 1200 baud.\n"},
    {"success code from the file", 0x0002001d, {}, " Searching.\n"},
};

TEST_F(QLRExceptionTest, TextsComeFromTheMessageFileWithTheirPlaceholdersFilled) {
  for (const TextCase& c : kTextCases) {
    std::unique_ptr<CQLRException> error = Make(c.code, c.args);
    EXPECT_EQ(TextOf(*error), c.expected) << c.what;
  }
}

TEST_F(QLRExceptionTest, CountBeyondTheArgumentsGivenReadsNothingMore) {
  CQLRException error(static_cast<int>(0xc0020001), 3, "only");
  EXPECT_EQ(TextOf(error), " Port only at %2 baud.\n");
}

TEST_F(QLRExceptionTest, ThrownByPointerAndDeletedByTheCatcher) {
  try {
    throw new CQLRException(static_cast<int>(0xc0020001), 2, std::string("/dev/ttyS0"), "300");
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    EXPECT_EQ(TextOf(*error), " Port /dev/ttyS0 at 300 baud.\n");
  }
}

struct Table {
  const char* what;
  std::string bytes;  // "messages" is not written when this is "<none>"
  unsigned code;
};

std::string U32(unsigned v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
}

TEST_F(QLRExceptionTest, AnyFailureToFindATextGivesUnknownError) {
  const std::string good = CompileMessages(kSource);
  // Blocks, sorted by unsigned code: 0x0002001d, 0x80020005,
  // 0xc0020001..0xc0020004, 0xc0020006. The file is cut inside the entries
  // skipped on the way to 0xc0020004.
  const std::string errorBlock = good.substr(4 + 12 * 2, 12);
  ASSERT_EQ(errorBlock.substr(0, 8), U32(0xc0020001) + U32(0xc0020004));
  const std::size_t errorEntries = static_cast<unsigned char>(errorBlock[8]) |
                                   static_cast<unsigned char>(errorBlock[9]) << 8;

  const Table tables[] = {
      {"no message file", "<none>", 0xc0020001},
      {"a code outside every block", good, 0xc0020099},
      {"a code between two blocks", good, 0xc0020005},
      {"file cut inside the skipped entries", good.substr(0, errorEntries + 10), 0xc0020004},
      {"file cut inside the block list", good.substr(0, 4 + 12 * 2 + 5), 0xc0020001},
      {"block count 0", U32(0), 0xc0020001},
      {"empty file", "", 0xc0020001},
      {"huge block count, no blocks", U32(0xffffffff), 0xc0020001},
      {"entry shorter than its head",
       U32(1) + U32(0xc0020001) + U32(0xc0020001) + U32(16) + std::string("\x02\x00\x00\x00", 4),
       0xc0020001},
      {"entries offset past the end", U32(1) + U32(0xc0020001) + U32(0xc0020001) + U32(1000000),
       0xc0020001},
  };
  for (const Table& t : tables) {
    ::unlink(m_dir.File("messages").c_str());
    if (t.bytes != "<none>") WriteFile(m_dir.File("messages"), t.bytes);
    CQLRException error(static_cast<int>(t.code), 2, "a", "b");
    EXPECT_EQ(TextOf(error), "Unknown Error\n") << t.what;
  }
}

TEST_F(QLRExceptionTest, WithoutAnApplicationThereIsNoMessageFile) {
  CQLRException::SetHost(nullptr);
  CQLRException error(static_cast<int>(0xc0020001), 2, "a", "b");
  EXPECT_EQ(TextOf(error), "Unknown Error\n");
  error.SetLastErrorImp();  // goes nowhere, and does not crash
  CQLRException::SetHost(&m_host);
}

TEST_F(QLRExceptionTest, ReportTracesPrefixAndTextAtTheCodesLevel) {
  SyslogCapture syslog;
  TraceCapture trace(m_dir.File("trace.txt"));
  CQLRException(static_cast<int>(0xc0020001), 2, "/dev/ttyS0", "2400").Report();
  EXPECT_EQ(trace.Text(), "T1:Error: Port /dev/ttyS0 at 2400 baud.\n");
  EXPECT_TRUE(syslog.m_lines.empty());
  EXPECT_EQ(m_host.m_lastErrorCalls, 0);
}

TEST_F(QLRExceptionTest, SystemErrorsAreTracedAtEveryThreshold) {
  TraceCapture trace(m_dir.File("trace.txt"), hbt::levelSuccess);
  CQLRException(ENOENT).Report();
  CQLRException(static_cast<int>(0x80020005), 2, "p", "b").Report();
  EXPECT_EQ(trace.Text(), std::string("T0:Success:") + std::strerror(ENOENT) + "\n");
}

TEST_F(QLRExceptionTest, IfReportToLogWithoutDaemonModeTracesAndSetsTheLastError) {
  SyslogCapture syslog;
  TraceCapture trace(m_dir.File("trace.txt"));
  CQLRException::SetLog(false);
  CQLRException(static_cast<int>(0xc0020001), 2, "/dev/ttyS0", "2400").IfReportToLog();
  EXPECT_EQ(trace.Text(), "T1:Error: Port /dev/ttyS0 at 2400 baud.\n");
  EXPECT_EQ(m_host.m_lastError, "Error: Port /dev/ttyS0 at 2400 baud.\n");
  EXPECT_TRUE(syslog.m_lines.empty());
}

TEST_F(QLRExceptionTest, IfReportToLogInDaemonModeAlsoWritesOneSyslogLine) {
  SyslogCapture syslog;
  TraceCapture trace(m_dir.File("trace.txt"));
  CQLRException::SetLog(true);
  CQLRException(static_cast<int>(0x80020005), 2, "/dev/ttyS1", "1200").IfReportToLog();
  // A trace line stays one line; the last error text keeps the text as it is.
  EXPECT_EQ(trace.Text(), "T2:Warning: Two lines:\\x0A/dev/ttyS1 at 1200 baud.\n");
  EXPECT_EQ(m_host.m_lastError, "Warning: Two lines:\n/dev/ttyS1 at 1200 baud.\n");
  ASSERT_EQ(syslog.m_lines.size(), 1u);
  // The syslog line goes out at LOG_DAEMON | LOG_ERR even though this code is a Warning.
  EXPECT_EQ(syslog.m_lines[0].priority, LOG_DAEMON | LOG_ERR);
  EXPECT_EQ(syslog.m_lines[0].text, "Quellor: Two lines: /dev/ttyS1 at 1200 baud.");
}

TEST_F(QLRExceptionTest, ReportToLogOfASystemError) {
  SyslogCapture syslog;
  TraceCapture trace(m_dir.File("trace.txt"));
  CQLRException(ENOENT).ReportToLog();
  ASSERT_EQ(syslog.m_lines.size(), 1u);
  EXPECT_EQ(syslog.m_lines[0].text, std::string("Quellor: ") + std::strerror(ENOENT));
}

}  // namespace
