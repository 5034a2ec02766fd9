/*
 * Tests the static hbt::CDebug trace: level prefixes, the level threshold, escaping and cutting of
 * formatted text, hex dumps, the echo to standard error, the per-window line budgets and their
 * left-out counts, and a trace file capped by size and reopened. CDebug keeps its output stream,
 * echo flag and level in static state that every test shares. The TraceTest fixture resets that
 * state before and after each test. TraceToMemory points the output at an open_memstream buffer,
 * and Memory reads that buffer back for exact comparison.
 */
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HBT.h"
#include "ScratchFiles.h"

namespace {

using foundation_test::ReadWholeFile;
using foundation_test::ScratchDir;
using foundation_test::StderrCapture;
using hbt::CDebug;

// Every test starts from the library's initial trace state and leaves it so.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { Restore(); }
  void TearDown() override {
    // Restore runs before free so the memory stream is swapped out for stderr before its buffer is
    // released.
    Restore();
    free(m_buffer);
  }

  // These are the values the StartsOnStandardError test expects, so a test that changes the
  // output, echo or level cannot leak its setting into the next one.
  static void Restore() {
    CDebug::SetDefaultOutput(stderr);
    CDebug::SetConsoleOutput(false);
    CDebug::SetTraceLevel(hbt::levelInfo);
  }

  // open_memstream updates m_buffer and m_size only on a flush or a close, so reading Memory in
  // the middle of a test relies on each trace call reaching the stream at once.
  void TraceToMemory() { CDebug::SetDefaultOutput(open_memstream(&m_buffer, &m_size)); }
  // Empty when TraceToMemory was never called, since the buffer is still nullptr.
  std::string Memory() const { return m_buffer != nullptr ? std::string(m_buffer, m_size) : ""; }

  ScratchDir m_scratch;
  char* m_buffer = nullptr;
  size_t m_size = 0;
};

TEST_F(TraceTest, StartsOnStandardErrorAtInfoWithoutEcho) {
  EXPECT_EQ(CDebug::m_StandardOutput, stderr);
  EXPECT_FALSE(CDebug::m_bDebugConsole);
  EXPECT_EQ(CDebug::GetTraceLevel(), hbt::levelInfo);
}

TEST_F(TraceTest, PrefixesEachLevelAndAddsNothingElse) {
  TraceToMemory();
  // Success, error, warning and info get T0 to T3 in that order.
  CDebug::Trace(hbt::levelSuccess, "a\n");
  CDebug::Trace(hbt::levelError, "b %d\n", 1);
  // No newline is added, so "c" runs straight into the next prefix, giving "T2:cT3:".
  CDebug::Trace(hbt::levelWarn, "c");
  CDebug::Trace(hbt::levelInfo, "d\n");
  // A level outside the known range writes its text with no prefix at all.
  CDebug::Trace(static_cast<hbt::TraceLevel>(-1), "none\n");
  EXPECT_EQ(Memory(), "T0:a\nT1:b 1\nT2:cT3:d\nnone\n");
}

TEST_F(TraceTest, LevelsAboveTheThresholdAreDropped) {
  TraceToMemory();
  // Levels numerically above the threshold are dropped: with warn (2), info (3) goes and warn
  // stays; with error (1), warn goes too.
  CDebug::SetTraceLevel(hbt::levelWarn);
  CDebug::Trace(hbt::levelInfo, "chatty\n");
  CDebug::Trace(hbt::levelWarn, "warn\n");
  CDebug::SetTraceLevel(hbt::levelError);
  CDebug::Trace(hbt::levelWarn, "dropped\n");
  CDebug::Trace(hbt::levelError, "x\n");
  EXPECT_EQ(Memory(), "T2:warn\nT1:x\n");
}

TEST_F(TraceTest, PercentInTheFormattedTextIsWrittenUnchanged) {
  TraceToMemory();
  // The argument's % signs come out literally, so the formatted result is never used as a format a
  // second time.
  CDebug::Trace(hbt::levelInfo, "file %s\n", "/tmp/100%s%d%n.log");
  EXPECT_EQ(Memory(), "T3:file /tmp/100%s%d%n.log\n");
}

TEST_F(TraceTest, LongTextIsCutAt1023Characters) {
  TraceToMemory();
  const std::string text(2000, 'x');
  // 2000 characters are cut to 1023 after the "T3:" prefix, which does not count against them, and
  // no newline is supplied.
  CDebug::Trace(hbt::levelInfo, "%s", text.c_str());
  EXPECT_EQ(Memory(), "T3:" + std::string(1023, 'x'));
}

// One row of the echo table: where the trace output points, whether echo is on, and how many
// copies of the line are expected on stderr and in the trace file.
struct EchoCase {
  const char* name;
  enum { kNone, kStderr, kFile } output;
  bool echo;
  int linesOnStderr;
  int linesInFile;
};

class TraceEchoTest : public TraceTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(TraceEchoTest, ReachesStandardErrorOnce) {
  const EchoCase& c = GetParam();
  StderrCapture capture(m_scratch.File("stderr"));
  const std::string traceFile = m_scratch.File("agtrace.log");
  switch (c.output) {
    // With no output at all, only the echo can make the line appear.
    case EchoCase::kNone: CDebug::SetDefaultOutput(nullptr); break;
    case EchoCase::kStderr: CDebug::SetDefaultOutput(stderr); break;
    case EchoCase::kFile: CDebug::SetDefaultOutput(std::fopen(traceFile.c_str(), "w")); break;
  }
  CDebug::SetConsoleOutput(c.echo);
  // For StderrWithEcho the output is already stderr, yet the expected count is 1, so the echo must
  // not repeat a line its output already sent there.
  CDebug::Trace(hbt::levelError, "power fail\n");
  CDebug::SetDefaultOutput(stderr);  // closes the trace file

  const std::string line = "T1:power fail\n";
  std::string expectedStderr;
  // Expected texts are the same line repeated the row's count of times, so 0 gives an empty
  // string.
  for (int i = 0; i < c.linesOnStderr; ++i) expectedStderr += line;
  std::string expectedFile;
  for (int i = 0; i < c.linesInFile; ++i) expectedFile += line;
  EXPECT_EQ(capture.Text(), expectedStderr);
  EXPECT_EQ(ReadWholeFile(traceFile), expectedFile);
}

// The last argument names each instance after the row's name field, for example
// Outputs/TraceEchoTest.FileWithEcho.
INSTANTIATE_TEST_SUITE_P(
    Outputs, TraceEchoTest,
    ::testing::Values(EchoCase{"NoneWithEcho", EchoCase::kNone, true, 1, 0},
                      EchoCase{"NoneWithoutEcho", EchoCase::kNone, false, 0, 0},
                      EchoCase{"StderrWithEcho", EchoCase::kStderr, true, 1, 0},
                      EchoCase{"StderrWithoutEcho", EchoCase::kStderr, false, 1, 0},
                      EchoCase{"FileWithEcho", EchoCase::kFile, true, 1, 1},
                      EchoCase{"FileWithoutEcho", EchoCase::kFile, false, 0, 1}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

TEST_F(TraceTest, OutputWritesNothingWhenOutputIsNone) {
  StderrCapture capture(m_scratch.File("stderr"));
  CDebug::SetDefaultOutput(nullptr);
  // Echo is off after Restore, so with a null output neither call may reach stderr.
  CDebug::Output("lost %d\n", 1);
  CDebug::OutputHex("abc", 3);
  EXPECT_EQ(capture.Text(), "");
}

TEST_F(TraceTest, ClearOutputClosesATraceFileButNeverTheStandardStreams) {
  const std::string traceFile = m_scratch.File("agtrace.log");
  CDebug::SetDefaultOutput(std::fopen(traceFile.c_str(), "w"));
  CDebug::Trace(hbt::levelInfo, "kept\n");
  // ClearOutput closes a file output and leaves the output null, and the line already written
  // stays in the file.
  CDebug::ClearOutput();
  EXPECT_EQ(CDebug::m_StandardOutput, nullptr);
  EXPECT_EQ(ReadWholeFile(traceFile), "T3:kept\n");

  // The standard streams are not closed or cleared: the output still points at them afterwards.
  CDebug::SetDefaultOutput(stdout);
  CDebug::ClearOutput();
  EXPECT_EQ(CDebug::m_StandardOutput, stdout);
  CDebug::SetDefaultOutput(stderr);
  CDebug::ClearOutput();
  EXPECT_EQ(CDebug::m_StandardOutput, stderr);
}

// Splits on newlines. A last line without a newline still counts, and no empty entry follows a
// trailing newline.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(TraceTest, OutputHexLayout) {
  TraceToMemory();
  unsigned char bytes[20];
  // Letters from 'A' upwards, with bytes 1 to 5 overwritten to cover zero, DEL, a high byte, a
  // control and a space.
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>('A' + i);
  bytes[1] = 0x00;
  bytes[2] = 0x7F;
  bytes[3] = 0xC3;  // high bytes are not printable
  bytes[4] = 0x1F;
  bytes[5] = ' ';
  CDebug::OutputHex(bytes, sizeof bytes);

  const std::vector<std::string> lines = Lines(Memory());
  ASSERT_EQ(lines.size(), 2u);
  // Sixteen bytes a line: a six-digit hex offset, then four groups of four bytes each followed by
  // an extra space, then the text column at column 60. Bytes outside space to tilde print as '.',
  // while the space stays.
  EXPECT_EQ(lines[0],
            "000000: 41 00 7F C3  1F 20 47 48  49 4A 4B 4C  4D 4E 4F 50  A.... GHIJKLMNOP");
  EXPECT_EQ(lines[1],
            "000010: 51 52 53 54                                         QRST");
  EXPECT_EQ(lines[1].size(), 64u);  // ends right after column 63
  // 8 + 4 × 13 + 16 = 76 for a full line.
  EXPECT_EQ(lines[0].size(), 76u);
  EXPECT_EQ(Memory().back(), '\n');
}

TEST_F(TraceTest, OutputHexOfNothingWritesNothing) {
  TraceToMemory();
  // A zero length writes nothing, not even an offset.
  CDebug::OutputHex("x", 0);
  EXPECT_EQ(Memory(), "");
}

TEST_F(TraceTest, OutputHexOffsetsCountOnInHex) {
  TraceToMemory();
  // 0x120 bytes make 288 / 16 = 18 lines. The last one starts at 17 × 16 = 272, which is 0x110.
  std::vector<unsigned char> bytes(0x120, 'z');
  CDebug::OutputHex(bytes.data(), static_cast<unsigned int>(bytes.size()));
  const std::vector<std::string> lines = Lines(Memory());
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[17].substr(0, 8), "000110: ");
}

TEST(PrintableText, EscapesWhatCouldActOnATerminalOrSplitALine) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Each pair is input and expected output. Anything escaped becomes \x and two upper-case hex
  // digits, one per byte, so a multi-byte character shows all its bytes.
  const std::vector<Case> cases = {
      {"plain text, 100% ASCII ~", "plain text, 100% ASCII ~"},
      {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[2J\x07\x08\x7f", "\\x1B[2J\\x07\\x08\\x7F"},
      // C1 controls, raw and UTF-8 encoded.
      {"\x9b" "31m", "\\x9B31m"},
      {"\xc2\x9b" "31m\xc2\x85", "\\xC2\\x9B31m\\xC2\\x85"},
      // Line and paragraph separators.
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9"},
      // Other UTF-8 stays: e acute, euro sign, an emoji, a no-break space.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8b \xc2\xa0", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8b \xc2\xa0"},
      // Bytes that are not valid UTF-8: cut sequences, overlong forms, surrogates.
      {"\xc3", "\\xC3"},
      {"\xe2\x82x", "\\xE2\\x82x"},
      {"\xc0\xaf", "\\xC0\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xff", "\\xFF"},
      // A backslash cannot pass for the start of an escape.
      {"C:\\x41", "C:\\x5Cx41"},
      // Bidirectional controls: the overrides and embeddings, the isolates,
      // the marks and the Arabic letter mark.
      {"\xe2\x80\xae" "evil\xe2\x80\xac", "\\xE2\\x80\\xAEevil\\xE2\\x80\\xAC"},
      {"\xe2\x80\xaa\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa9",
       "\\xE2\\x80\\xAA\\xE2\\x80\\xAD\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9C"},
      // Zero-width characters and the byte order mark.
      {"ad\xe2\x80\x8bmin\xe2\x80\x8c\xe2\x80\x8d\xe2\x81\xa0\xef\xbb\xbf",
       "ad\\xE2\\x80\\x8Bmin\\xE2\\x80\\x8C\\xE2\\x80\\x8D\\xE2\\x81\\xA0\\xEF\\xBB\\xBF"},
      // Their neighbours stay: an en dash, a word joiner's neighbour U+2061,
      // an Arabic letter.
      {"\xe2\x80\x93 \xe2\x81\xa1 \xd8\xa7", "\xe2\x80\x93 \xe2\x81\xa1 \xd8\xa7"},
  };
  for (const Case& c : cases) {
    // The expected text is streamed on failure so that a failing row can be told apart.
    EXPECT_EQ(hbt::PrintableText(c.in.data(), c.in.size()), c.out) << c.out;
  }
}

TEST_F(TraceTest, EveryTraceCallIsOneLineWhateverItsArgumentsHold) {
  TraceToMemory();
  // A newline inside the argument becomes \x0A, so the forged "T1:" stays on the same line; ESC is
  // escaped too.
  CDebug::Trace(hbt::levelWarn, "Refused section [%s]\n", "Event]\nT1:forged\x1b[2J");
  // A newline that ends the formatted text stays as the line end, even when it comes from an
  // argument.
  CDebug::Trace(hbt::levelInfo, "no end %s", "x\n");
  EXPECT_EQ(Memory(), "T2:Refused section [Event]\\x0AT1:forged\\x1B[2J]\nT3:no end x\n");
}

TEST(LineBudget, AdmitsItsLinesPerWindowAndCountsTheRest) {
  // Three lines per window of 1000 clock ticks.
  hbt::CLineBudget budget(3, 1000);
  const hbt::DWORD start = 0xFFFFFF00u;  // the window may span the clock's wrap
  int admitted = 0;
  // Ten calls inside one window: three are admitted and seven are counted as left out.
  for (int i = 0; i < 10; ++i) admitted += budget.Admit(start + i) ? 1 : 0;
  EXPECT_EQ(admitted, 3);
  EXPECT_EQ(budget.TakeLeftOut(start + 999), 0u);  // told once the window is over
  // At start + 1000 the window has ended, the count of 7 is handed over and reset, and the next
  // call returns 0.
  EXPECT_EQ(budget.TakeLeftOut(start + 1000), 7u);
  EXPECT_EQ(budget.TakeLeftOut(start + 1001), 0u);
  // The ended window frees the budget, so a new window admits again.
  EXPECT_TRUE(budget.Admit(start + 1000));
}

TEST_F(TraceTest, ClientLinesBeyondTheBudgetAreLeftOut) {
  TraceToMemory();
  // The first kClientLinesPerWindow client lines are kept and the last 30 are left out.
  for (unsigned i = 0; i < CDebug::kClientLinesPerWindow + 30; ++i) {
    CDebug::TraceClient(hbt::levelInfo, "API:[%u]New connection accepted\n", i);
  }
  CDebug::Trace(hbt::levelWarn, "other\n");
  const std::vector<std::string> lines = Lines(Memory());
  // The plain Trace line after the flood is not held back by the client budget.
  ASSERT_EQ(lines.size(), CDebug::kClientLinesPerWindow + 1);
  EXPECT_EQ(lines.back(), "T2:other");
  // Lines above the threshold are not counted as left out.
  CDebug::SetTraceLevel(hbt::levelWarn);
  EXPECT_FALSE(CDebug::AdmitClientLine(hbt::levelInfo));
}

TEST_F(TraceTest, AClientCountLeftInAnOpenWindowIsToldOnTheWayOut) {
  TraceToMemory();
  for (unsigned i = 0; i < CDebug::kClientLinesPerWindow + 30; ++i) {
    CDebug::TraceClient(hbt::levelWarn, "API:[%u]failed login\n", i);
  }
  CDebug::ReportEndedWindows();  // the window is still open: nothing yet
  EXPECT_EQ(Lines(Memory()).size(), CDebug::kClientLinesPerWindow);
  // ReportAllLeftOut also reports the still-open window, and the second call finds the count
  // already taken.
  CDebug::ReportAllLeftOut();
  CDebug::ReportAllLeftOut();  // told once
  const std::vector<std::string> lines = Lines(Memory());
  ASSERT_EQ(lines.size(), CDebug::kClientLinesPerWindow + 1);
  // The count is written at the level of the lines it counts, here T2 for warnings.
  EXPECT_EQ(lines.back(), "T2:30 trace lines about clients that have not logged in were left out");
}

// Standard error cannot be set aside when full: chatter beyond its budget
// is left out there (the trace file still has it), errors have a budget
// of their own, and the counts are told on standard error.
TEST_F(TraceTest, StandardErrorTakesLinesWithinItsBudgetsWhateverTheFileTakes) {
  StderrCapture capture(m_scratch.File("stderr"));
  TraceToMemory();
  CDebug::SetConsoleOutput(true);
  const unsigned chatter = CDebug::kConsoleLinesPerWindow + 25;
  const unsigned errors = CDebug::kConsoleUrgentLinesPerWindow + 5;
  for (unsigned i = 0; i < chatter; ++i) CDebug::Trace(hbt::levelInfo, "GoAhead: T[4]:page %u\n", i);
  for (unsigned i = 0; i < errors; ++i) CDebug::Trace(hbt::levelError, "failed %u\n", i);
  CDebug::ReportAllLeftOut();
  const std::vector<std::string> echoed = Lines(capture.Text());
  // The memory output takes every line; the budgets apply only on the way to stderr.
  EXPECT_EQ(Lines(Memory()).size(), chatter + errors);
  // The chatter budget plus the urgent budget reach stderr, plus one count line for each budget.
  ASSERT_EQ(echoed.size(), CDebug::kConsoleLinesPerWindow + CDebug::kConsoleUrgentLinesPerWindow + 2);
  // The first error comes straight after the spent chatter budget, so errors draw on a budget of
  // their own.
  EXPECT_EQ(echoed[CDebug::kConsoleLinesPerWindow], "T1:failed 0");
  // The error count comes first, at T1, and the chatter count follows at T3.
  EXPECT_EQ(echoed[echoed.size() - 2], "T1:5 trace lines were left out of standard error");
  EXPECT_EQ(echoed.back(), "T3:25 trace lines were left out of standard error");
}

// The steps of a shutdown reach standard error even in the middle of a
// flood of warnings that has spent its budget.
TEST_F(TraceTest, UncountedLinesReachStandardErrorPastItsBudget) {
  StderrCapture capture(m_scratch.File("stderr"));
  // Here stderr is the output itself rather than an echo, and the budget still applies.
  CDebug::SetDefaultOutput(stderr);
  for (unsigned i = 0; i < CDebug::kConsoleLinesPerWindow + 10; ++i) {
    CDebug::Trace(hbt::levelWarn, "chatter %u\n", i);
  }
  CDebug::TraceUncounted(hbt::levelWarn, "UPS command to shutdown in 120 seconds.\n");
  CDebug::Trace(hbt::levelWarn, "more chatter\n");
  const std::vector<std::string> echoed = Lines(capture.Text());
  // The budget's lines plus the uncounted line: "more chatter" is still left out.
  ASSERT_EQ(echoed.size(), CDebug::kConsoleLinesPerWindow + 1);
  EXPECT_EQ(echoed.back(), "T2:UPS command to shutdown in 120 seconds.");
}

TEST_F(TraceTest, ATraceFileThatCannotBeReopenedIsToldOnceAndTheTraceGoesOnToStandardError) {
  StderrCapture capture(m_scratch.File("stderr"));
  const std::string first = m_scratch.File("first.log");
  CDebug::SetDefaultOutput(std::fopen(first.c_str(), "w"));
  // Static so that the captureless lambda below can reach it.
  static int reopened;
  reopened = 0;
  // Each line is 21 bytes ("T3:" plus 18), so two make 42 and a third would pass 50. The reopen
  // callback fails with EACCES.
  CDebug::SetOutputLimit(50, [] {
    ++reopened;
    errno = EACCES;
    return static_cast<FILE*>(nullptr);
  });
  for (int i = 0; i < 6; ++i) CDebug::Trace(hbt::levelInfo, "line %02d of twenty\n", i);
  // After the failed reopen the output has moved to stderr.
  EXPECT_EQ(CDebug::m_StandardOutput, stderr);
  CDebug::SetDefaultOutput(stderr);
  // Only one reopen is tried across the six lines.
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(ReadWholeFile(first), "T3:line 00 of twenty\nT3:line 01 of twenty\n");
  EXPECT_EQ(capture.Text(),
            "T1:The trace file cannot be opened again (Permission denied); the trace goes on to "
            "standard error\nT3:line 02 of twenty\nT3:line 03 of twenty\nT3:line 04 of twenty\n"
            "T3:line 05 of twenty\n");
}

TEST_F(TraceTest, ACappedTraceFileIsReopenedBeforeALineWouldPassTheLimit) {
  // Static for the captureless lambda, like the counter.
  static std::string directory;
  directory = m_scratch.Path().string();
  static int reopened;
  reopened = 0;
  const std::string first = directory + "/first.log";
  CDebug::SetDefaultOutput(std::fopen(first.c_str(), "w"));
  CDebug::SetOutputLimit(100, [] {
    ++reopened;
    return std::fopen((directory + "/next" + std::to_string(reopened) + ".log").c_str(), "w");
  });
  for (int i = 0; i < 12; ++i) CDebug::Trace(hbt::levelInfo, "line %02d of twenty\n", i);
  // Swapping back to stderr closes next2.log so that its text can be read.
  CDebug::SetDefaultOutput(stderr);
  // 21 bytes a line: four fit in 100.
  EXPECT_EQ(reopened, 2);
  EXPECT_EQ(ReadWholeFile(first).size(), 84u);
  EXPECT_EQ(ReadWholeFile(directory + "/next2.log"), "T3:line 08 of twenty\nT3:line 09 of twenty\n"
                                                     "T3:line 10 of twenty\nT3:line 11 of twenty\n");
}

}  // namespace
