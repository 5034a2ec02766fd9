/*
 * An error or message object holds a 32-bit code and its text arguments, and turns the code into
 * text. Codes whose upper 16 bits are zero are errno values and use strerror; other codes are
 * looked up in the host's "messages" file, and their %1, %2 ... placeholders are filled from the
 * arguments. The text then goes to the trace at the level in the code's top two bits, to syslog,
 * or to the host's last-error text. Reporting shares the namespace-level host, the syslog writer
 * and the static log flag, so SetHost must come before any message text can be read.
 */
#include "QLRException.h"

#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "MessageFile.h"

namespace {

const char kUnknownError[] = "Unknown Error\n";

CQLRExceptionHost* g_host = nullptr;
CQLRException::SyslogWriter g_syslogWriter;

void WriteToSystemLog(int priority, const char* line) {
  // openlog runs on the first write only; later lines reuse the open connection.
  static bool opened = false;
  if (!opened) {
    ::openlog("Quellor", LOG_PID, LOG_DAEMON);
    opened = true;
  }
  ::syslog(priority, "%s", line);
}

// One syslog line: no line ends, and no blanks that only separate the text
// from a prefix.
hbt::tstring AsOneLine(const hbt::tstring& text) {
  hbt::tstring line;
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  // Trimming after the line ends became blanks makes "\tDisk full\n" into "Disk full", and text of
  // only blanks into "".
  std::size_t first = line.find_first_not_of(" \t");
  std::size_t last = line.find_last_not_of(" \t");
  return first == hbt::tstring::npos ? hbt::tstring() : line.substr(first, last - first + 1);
}

struct Placeholder {
  std::size_t at;
  std::size_t length;
  unsigned long number;
};

// "%" followed by a run of digits.
std::vector<Placeholder> FindPlaceholders(const hbt::tstring& text) {
  std::vector<Placeholder> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    std::size_t end = i + 1;
    unsigned long number = 0;
    // The run stops once the number reaches 1000, so "%12345" yields placeholder %1234 (length 5)
    // and the "5" stays literal text, with no overflow.
    while (end < text.size() && text[end] >= '0' && text[end] <= '9' && number < 1000) {
      number = number * 10 + static_cast<unsigned long>(text[end] - '0');
      ++end;
    }
    if (end > i + 1) {
      found.push_back(Placeholder{i, end - i, number});
      // The loop resumes after the digits, so they are not scanned again for '%'.
      i = end - 1;
    }
  }
  return found;
}

bool Occurs(const std::vector<Placeholder>& placeholders, unsigned long number) {
  for (const Placeholder& p : placeholders) {
    if (p.number == number) return true;
  }
  return false;
}

// Fills the first occurrence of %1, %2 ... up to the first number that the
// text lacks or that has no argument. One pass over the text as it came from
// the file: an argument that itself holds "%2" is never filled again.
hbt::tstring FillPlaceholders(const hbt::tstring& text, const std::vector<hbt::tstring>& args) {
  std::vector<Placeholder> placeholders = FindPlaceholders(text);
  unsigned long fillable = 0;
  while (fillable < args.size() && Occurs(placeholders, fillable + 1)) ++fillable;

  hbt::tstring out;
  std::vector<bool> filled(fillable + 1, false);
  std::size_t copied = 0;
  for (const Placeholder& p : placeholders) {
    // %0, numbers past the run and every occurrence after the first are skipped and copied through
    // unchanged by the next append.
    if (p.number == 0 || p.number > fillable || filled[p.number]) continue;
    out.append(text, copied, p.at - copied);
    out += args[p.number - 1];
    copied = p.at + p.length;
    filled[p.number] = true;
  }
  out.append(text, copied, hbt::tstring::npos);
  return out;
}

}  // namespace

bool CQLRException::m_bLog = false;

CQLRExceptionHost::~CQLRExceptionHost() = default;

// errno is read here, so the object must be made before any other call can change errno.
CQLRException::CQLRException() : CQLRException(errno) {}

CQLRException::CQLRException(int code)
    : m_nArgs(0), m_dwCode(static_cast<hbt::DWORD>(static_cast<unsigned>(code))) {}

CQLRException::CQLRException(int code, unsigned short count, std::vector<hbt::tstring> texts)
    : m_nArgs(0), m_Args(std::move(texts)), m_dwCode(static_cast<hbt::DWORD>(static_cast<unsigned>(code))) {
  // Texts beyond count are dropped, and m_nArgs always equals the number kept.
  if (m_Args.size() > count) m_Args.resize(count);
  m_nArgs = static_cast<unsigned short>(m_Args.size());
}

CQLRException::~CQLRException() = default;

void CQLRException::GetText(hbt::tstring& text) {
  // For example, code 2 has zero upper bits and takes the system's text for errno 2.
  if ((m_dwCode >> 16) == 0) {
    text = std::strerror(static_cast<int>(m_dwCode));
    text += '\n';
    return;
  }
  text = kUnknownError;
  if (g_host != nullptr) {
    std::string path = g_host->GetBaseDir();
    path += "messages";
    std::string found;
    // The file's text replaces "Unknown Error" only when the lookup succeeds; the placeholders are
    // filled either way.
    if (ReadMessageText(path, m_dwCode, &found)) text = found;
  }
  text = FillPlaceholders(text, m_Args);
}

hbt::tstring CQLRException::GetPlainText() {
  hbt::tstring text;
  GetText(text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Only spaces are stripped at the start; line ends are removed only at the end.
  const std::size_t start = text.find_first_not_of(' ');
  return start == hbt::tstring::npos ? hbt::tstring() : text.substr(start);
}

// The shift leaves a value from 0 to 3, so the index into the four-entry tables below is always in
// range.
int CQLRException::GetLevel() { return static_cast<int>(m_dwCode >> 30); }

hbt::TraceLevel CQLRException::GetHBTLevel() {
  static const hbt::TraceLevel kLevels[4] = {hbt::levelSuccess, hbt::levelInfo, hbt::levelWarn,
                                              hbt::levelError};
  return kLevels[GetLevel()];
}

hbt::tstring CQLRException::GetPrefix() {
  static const char* const kPrefixes[4] = {"Success:", "Information:", "Warning:", "Error:"};
  return kPrefixes[GetLevel()];
}

void CQLRException::Report() {
  // The text costs a look at the messages file; a daemon without a trace
  // file reports many things (a page asking for a variable its UPS lacks)
  // that nobody would read.
  if (!hbt::CDebug::IsTraced(GetHBTLevel())) return;
  hbt::tstring text;
  GetText(text);
  hbt::CDebug::Trace(GetHBTLevel(), "%s%s", GetPrefix().c_str(), text.c_str());
}

void CQLRException::ReportRepeat() {
  // The trace goes out at levelInfo whatever the code's own level is.
  if (!hbt::CDebug::IsTraced(hbt::levelInfo)) return;
  hbt::tstring text;
  GetText(text);
  hbt::CDebug::Trace(hbt::levelInfo, "%s%s", GetPrefix().c_str(), text.c_str());
}

void CQLRException::ReportToLog() {
  Report();
  hbt::tstring text;
  GetText(text);
  // Syslog gets the line at error priority even when Report traced nothing.
  WriteToLog(LOG_ERR, text);
}

void CQLRException::WriteToLog(int priority, const hbt::tstring& text) {
  hbt::tstring line = "Quellor: " + AsOneLine(text);
  if (g_syslogWriter) {
    g_syslogWriter(LOG_DAEMON | priority, line.c_str());
  } else {
    WriteToSystemLog(LOG_DAEMON | priority, line.c_str());
  }
}

void CQLRException::SetLastErrorImp() {
  if (g_host == nullptr) return;
  hbt::tstring text;
  GetText(text);
  // The prefix is joined to the text with no separator added.
  g_host->SetLastErrorStr((GetPrefix() + text).c_str());
}

void CQLRException::IfReportToLog() {
  // The last-error text is set first, in both modes.
  SetLastErrorImp();
  if (m_bLog) {
    ReportToLog();
  } else {
    Report();
  }
}

void CQLRException::SetLog(bool log) { m_bLog = log; }

void CQLRException::SetHost(CQLRExceptionHost* host) { g_host = host; }

void CQLRException::SetSyslogWriter(SyslogWriter writer) { g_syslogWriter = std::move(writer); }
