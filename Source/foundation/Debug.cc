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

// Client lines (TraceClient) and the most urgent level among those left out.
CLineBudget& ClientBudget() {
  static CLineBudget budget(CDebug::kClientLinesPerWindow, CDebug::kClientWindowMs);
  return budget;
}
TraceLevel g_LeftOutLevel = levelInfo;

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

}  // namespace

void CDebug::WriteLine(const std::string& line) {
  if (m_StandardOutput != nullptr) {
    OutputLimit& cap = Limit();
    if (cap.limit != 0 && cap.written > 0 && cap.written + line.size() > cap.limit &&
        !IsStandardStream(m_StandardOutput)) {
      std::fclose(m_StandardOutput);
      m_StandardOutput = cap.reopen != nullptr ? cap.reopen() : nullptr;
      cap.written = 0;
    }
    if (m_StandardOutput != nullptr) {
      WriteAndFlush(m_StandardOutput, line);
      cap.written += line.size();
    }
  }
  if (m_bDebugConsole && !IsStandardStream(m_StandardOutput)) WriteAndFlush(stderr, line);
}

void CDebug::ReportLeftOutClientLines() {
  const unsigned long leftOut = ClientBudget().TakeLeftOut(GetMillSecCount());
  if (leftOut == 0) return;
  const TraceLevel level = g_LeftOutLevel;
  g_LeftOutLevel = levelInfo;
  if (!IsTraced(level)) return;
  char text[160];
  std::snprintf(text, sizeof text,
                "%lu trace lines about clients that have not logged in were left out\n",
                leftOut);
  WriteLine(TraceLine(level, text));
}

bool CDebug::AdmitClientLine(TraceLevel level) {
  if (!IsTraced(level)) return false;
  ReportLeftOutClientLines();
  if (ClientBudget().Admit(GetMillSecCount())) return true;
  if (level < g_LeftOutLevel) g_LeftOutLevel = level;
  return false;
}

void CDebug::TraceClient(TraceLevel level, const char* format, ...) {
  if (!AdmitClientLine(level)) return;
  va_list args;
  va_start(args, format);
  const std::string line = FormattedTraceLine(level, format, args);
  va_end(args);
  WriteLine(line);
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
  if (m_nLeftOut == 0 || !WindowOver(now)) return 0;
  const unsigned long leftOut = m_nLeftOut;
  m_nLeftOut = 0;
  return leftOut;
}

CDebug::CDebug() = default;

// Runs at process exit, so a trace file is flushed and closed.
CDebug::~CDebug() { ClearOutput(); }

bool CDebug::IsTraced(TraceLevel level) {
  return level <= m_LevelTrace && (m_StandardOutput != nullptr || m_bDebugConsole);
}

void CDebug::Trace(TraceLevel level, const char* format, ...) {
  if (!IsTraced(level)) return;
  va_list args;
  va_start(args, format);
  const std::string line = FormattedTraceLine(level, format, args);
  va_end(args);
  ReportLeftOutClientLines();
  WriteLine(line);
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
  ClearOutput();
  m_StandardOutput = stream;
  // A new output starts without a cap and with a whole budget of client lines.
  Limit() = OutputLimit();
  ClientBudget() = CLineBudget(kClientLinesPerWindow, kClientWindowMs);
  g_LeftOutLevel = levelInfo;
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
