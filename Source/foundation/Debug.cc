#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "HBT.h"

namespace hbt {

bool CDebug::m_bDebugConsole = false;
FILE* CDebug::m_StandardOutput = stderr;
TraceLevel CDebug::m_LevelTrace = levelInfo;

CDebug g_GlobalDebug;

namespace {

// Longest formatted trace text; a longer one is cut.
constexpr std::size_t kMaxTraceText = 1023;

const char* LevelPrefix(TraceLevel level) {
  switch (level) {
    case levelSuccess: return "T0:";
    case levelError: return "T1:";
    case levelWarn: return "T2:";
    case levelInfo: return "T3:";
  }
  return "";
}

bool IsStandardStream(FILE* stream) { return stream == stdout || stream == stderr; }

void WriteAndFlush(FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The cap on a trace file (SetOutputLimit).
struct OutputLimit {
  unsigned long limit = 0;
  unsigned long written = 0;
  FILE* (*reopen)() = nullptr;
};

OutputLimit& Limit() {
  static OutputLimit limit;
  return limit;
}

// A budget of lines with the most urgent level among those it left out,
// which is the level the count is told at.
struct CountedBudget {
  CountedBudget(unsigned linesPerWindow, DWORD windowMs) : budget(linesPerWindow, windowMs) {}

  bool Admit(TraceLevel level) {
    if (budget.Admit(GetMillSecCount())) return true;
    if (level < leftOutLevel) leftOutLevel = level;
    return false;
  }
  // The count to tell at now (all: window over or not) and its level.
  unsigned long Take(bool all, DWORD now, TraceLevel* level) {
    const unsigned long leftOut = all ? budget.TakeAllLeftOut() : budget.TakeLeftOut(now);
    *level = leftOutLevel;
    if (leftOut != 0) leftOutLevel = levelInfo;
    return leftOut;
  }

  CLineBudget budget;
  TraceLevel leftOutLevel = levelInfo;
};

// Client lines (TraceClient).
CountedBudget& ClientBudget() {
  static CountedBudget budget(CDebug::kClientLinesPerWindow, CDebug::kClientWindowMs);
  return budget;
}

// Lines to standard error (or output), urgent ones and the rest, and the
// stream the last left-out line was meant for.
struct ConsoleBudgets {
  CountedBudget urgent{CDebug::kConsoleUrgentLinesPerWindow, CDebug::kClientWindowMs};
  CountedBudget other{CDebug::kConsoleLinesPerWindow, CDebug::kClientWindowMs};
  FILE* stream = stderr;

  CountedBudget& For(TraceLevel level) { return level == levelSuccess || level == levelError ? urgent : other; }
};

ConsoleBudgets& Console() {
  static ConsoleBudgets budgets;
  return budgets;
}

// The prefixed, escaped line; a line end closing the text stays a line end.
std::string TraceLine(TraceLevel level, const char* text) {
  std::size_t length = std::strlen(text);
  bool lineEnd = false;
  while (length > 0 && text[length - 1] == '\n') {
    --length;
    lineEnd = true;
  }
  std::string line = LevelPrefix(level);
  line += PrintableText(text, length);
  if (lineEnd) line += '\n';
  return line;
}

// The line made of a trace call's format and arguments. It is complete
// then: writing it through a format again would read arguments that are not
// there whenever the text holds a '%'.
std::string FormattedTraceLine(TraceLevel level, const char* format, va_list args) {
  char text[kMaxTraceText + 1];
  std::vsnprintf(text, sizeof text, format, args);
  return TraceLine(level, text);
}

// A line of the trace's own, with a count in it.
std::string CountLine(TraceLevel level, unsigned long count, const char* what) {
  char text[160];
  std::snprintf(text, sizeof text, "%lu %s\n", count, what);
  return TraceLine(level, text);
}

}  // namespace

void CDebug::WriteToFile(TraceLevel level, const std::string& line, bool counted) {
  OutputLimit& cap = Limit();
  if (cap.limit != 0 && cap.written > 0 && cap.written + line.size() > cap.limit) {
    std::fclose(m_StandardOutput);
    m_StandardOutput = nullptr;
    errno = 0;
    FILE* next = cap.reopen != nullptr ? cap.reopen() : nullptr;
    cap.written = 0;
    if (next == nullptr) {
      // The trace someone asked for goes on where it can still be read.
      const int error = errno;
      m_StandardOutput = stderr;
      char text[200];
      std::snprintf(text, sizeof text,
                    "The trace file cannot be opened again (%s); the trace goes on to standard error\n",
                    error != 0 ? std::strerror(error) : "no file to go on with");
      WriteToConsole(stderr, levelError, TraceLine(levelError, text));
      WriteToConsole(stderr, level, line, counted);
      return;
    }
    m_StandardOutput = next;
  }
  WriteAndFlush(m_StandardOutput, line);
  cap.written += line.size();
}

void CDebug::WriteToConsole(FILE* stream, TraceLevel level, const std::string& line,
                            bool counted) {
  ConsoleBudgets& console = Console();
  if (counted && !console.For(level).Admit(level)) {
    console.stream = stream;
    return;
  }
  WriteAndFlush(stream, line);
}

void CDebug::WriteLine(TraceLevel level, const std::string& line, bool counted) {
  if (m_StandardOutput != nullptr) {
    if (IsStandardStream(m_StandardOutput)) {
      WriteToConsole(m_StandardOutput, level, line, counted);
    } else {
      WriteToFile(level, line, counted);
    }
  }
  if (m_bDebugConsole && !IsStandardStream(m_StandardOutput)) WriteToConsole(stderr, level, line, counted);
}

void CDebug::ReportLeftOut(bool all) {
  // Runs before every trace line and on every pass of the main loop: one
  // clock reading serves the three budgets.
  const DWORD now = GetMillSecCount();
  TraceLevel level;
  const unsigned long clientLines = ClientBudget().Take(all, now, &level);
  if (clientLines != 0 && IsTraced(level)) {
    WriteLine(level, CountLine(level, clientLines,
                               "trace lines about clients that have not logged in were left out"));
  }
  // Told on the stream that missed the lines, outside its budget: at most
  // two such lines per window.
  ConsoleBudgets& console = Console();
  for (CountedBudget* budget : {&console.urgent, &console.other}) {
    const unsigned long consoleLines = budget->Take(all, now, &level);
    if (consoleLines != 0) {
      WriteAndFlush(console.stream,
                    CountLine(level, consoleLines, "trace lines were left out of standard error"));
    }
  }
}

void CDebug::ReportEndedWindows() { ReportLeftOut(false); }

void CDebug::ReportAllLeftOut() { ReportLeftOut(true); }

bool CDebug::AdmitClientLine(TraceLevel level) {
  if (!IsTraced(level)) return false;
  ReportLeftOut(false);
  return ClientBudget().Admit(level);
}

void CDebug::TraceClient(TraceLevel level, const char* format, ...) {
  if (!AdmitClientLine(level)) return;
  va_list args;
  va_start(args, format);
  const std::string line = FormattedTraceLine(level, format, args);
  va_end(args);
  WriteLine(level, line);
}

void CDebug::SetOutputLimit(unsigned long limitBytes, FILE* (*reopen)()) {
  OutputLimit& cap = Limit();
  cap.limit = limitBytes;
  cap.reopen = limitBytes != 0 ? reopen : nullptr;
}

bool CLineBudget::Admit(DWORD now) {
  if (WindowOver(now)) {
    m_bStarted = true;
    m_dwWindowStart = now;
    m_nAdmitted = 0;
  }
  if (m_nAdmitted < m_nLinesPerWindow) {
    ++m_nAdmitted;
    return true;
  }
  ++m_nLeftOut;
  return false;
}

unsigned long CLineBudget::TakeLeftOut(DWORD now) {
  if (!WindowOver(now)) return 0;
  return TakeAllLeftOut();
}

unsigned long CLineBudget::TakeAllLeftOut() {
  const unsigned long leftOut = m_nLeftOut;
  m_nLeftOut = 0;
  return leftOut;
}

CDebug::CDebug() = default;

// Runs at process exit, so the counts of left-out lines are told and a
// trace file is flushed and closed.
CDebug::~CDebug() {
  ReportAllLeftOut();
  ClearOutput();
}

bool CDebug::IsTraced(TraceLevel level) {
  return level <= m_LevelTrace && (m_StandardOutput != nullptr || m_bDebugConsole);
}

void CDebug::VTrace(TraceLevel level, bool counted, const char* format, va_list args) {
  if (!IsTraced(level)) return;
  const std::string line = FormattedTraceLine(level, format, args);
  ReportLeftOut(false);
  WriteLine(level, line, counted);
}

void CDebug::Trace(TraceLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VTrace(level, true, format, args);
  va_end(args);
}

void CDebug::TraceUncounted(TraceLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VTrace(level, false, format, args);
  va_end(args);
}

void CDebug::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VOutput(format, args);
  va_end(args);
}

void CDebug::VOutput(const char* format, va_list args) {
  if (m_StandardOutput == nullptr) return;
  VOutput(m_StandardOutput, format, args);
}

void CDebug::VOutput(FILE* stream, const char* format, va_list args) {
  if (stream == nullptr) return;
  std::vfprintf(stream, format, args);
  std::fflush(stream);
}

void CDebug::OutputHex(const void* data, unsigned int length) {
  if (data == nullptr || length == 0) return;
  const auto* bytes = static_cast<const unsigned char*>(data);

  constexpr std::size_t kLineWidth = 80;
  constexpr std::size_t kCharColumn = 60;
  constexpr unsigned int kBytesPerLine = 16;
  static const char kHex[] = "0123456789ABCDEF";

  for (unsigned int offset = 0; offset < length; offset += kBytesPerLine) {
    const unsigned int count =
        length - offset < kBytesPerLine ? length - offset : kBytesPerLine;
    std::string line(kLineWidth, ' ');

    char address[16];
    const int width = std::snprintf(address, sizeof address, "%06X:", offset);
    line.replace(0, static_cast<std::size_t>(width), address);
    line.resize(kLineWidth, ' ');

    for (unsigned int k = 0; k < count; ++k) {
      const unsigned char byte = bytes[offset + k];
      const std::size_t column = 8 + 3 * k + k / 4;
      line[column] = kHex[byte >> 4];
      line[column + 1] = kHex[byte & 0x0F];
      // Only 7-bit printable characters: anything else could be a control
      // sequence for the terminal or a broken multibyte character.
      line[kCharColumn + k] = (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '.';
    }
    line.resize(kCharColumn + count);
    Output("%s\n", line.c_str());
  }
}

void CDebug::SetDefaultOutput(FILE* stream) {
  // What the budgets left out is told where it was missed, before they
  // start anew.
  ReportAllLeftOut();
  ClearOutput();
  m_StandardOutput = stream;
  // A new output starts without a cap and with whole budgets of lines.
  Limit() = OutputLimit();
  ClientBudget() = CountedBudget(kClientLinesPerWindow, kClientWindowMs);
  Console() = ConsoleBudgets();
}

void CDebug::ClearOutput() {
  if (m_StandardOutput == nullptr) return;
  std::fflush(m_StandardOutput);
  if (IsStandardStream(m_StandardOutput)) return;
  std::fclose(m_StandardOutput);
  m_StandardOutput = nullptr;
}

void CDebug::SetConsoleOutput(bool echo) { m_bDebugConsole = echo; }

void CDebug::SetTraceLevel(TraceLevel level) { m_LevelTrace = level; }

TraceLevel CDebug::GetTraceLevel() { return m_LevelTrace; }

}  // namespace hbt
