#include "OSShutdownRun.h"

#include <utility>

namespace {

// A script that writes without end must not fill the daemon's memory: a
// pass reads at most this much, and a line is kept up to this length.
constexpr std::size_t kReadPerCheck = 64 * 1024;
constexpr std::size_t kLongestLine = 400;
// Lines kept for the journal between two passes; more are dropped.
constexpr std::size_t kMostLinesKept = 200;

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

bool COSShutdownRun::Start(const std::string& script, const hbt::StringArray& environment,
                           hbt::DWORD now, int* error) {
  hbt::SProcessOptions options;
  options.Program = script;
  options.Arguments = {script};
  options.Environment = environment;
  m_strPartial.clear();
  m_Lines.clear();
  m_strLastLine.clear();
  m_strEndStatus.clear();
  m_bPastBound = false;
  if (!m_Child.Start(options, error)) return false;
  m_bRunning = true;
  m_dwStarted = now;
  return true;
}

COSShutdownRun::Outcome COSShutdownRun::Check(hbt::DWORD now) {
  if (!m_bRunning) return Outcome::kRunning;
  hbt::SProcessResult result;
  const bool ended = m_Child.Ended(&result);
  Drain();
  if (!ended) {
    if (m_bPastBound || now - m_dwStarted < m_dwBoundMs) return Outcome::kRunning;
    m_bPastBound = true;
    return Outcome::kStillRunningAtBound;
  }
  m_bRunning = false;
  m_Child.CloseOutput();
  if (!m_strPartial.empty()) TakeLine(std::move(m_strPartial));
  m_strPartial.clear();
  m_strEndStatus = hbt::DescribeProcessResult(result);
  if (result.Outcome == hbt::poStatusUnknown) return Outcome::kEndedStatusUnknown;
  return result.Succeeded() ? Outcome::kSucceeded : Outcome::kFailed;
}

std::vector<std::string> COSShutdownRun::TakeLines() { return std::exchange(m_Lines, {}); }

void COSShutdownRun::Drain() {
  std::string text;
  m_Child.ReadOutput(&text, kReadPerCheck);
  for (char c : text) {
    if (c == '\n') {
      TakeLine(std::move(m_strPartial));
      m_strPartial.clear();
    } else if (m_strPartial.size() < kLongestLine) {
      m_strPartial += c;
    }
  }
}

// Lines go to the journal, syslog and a web page: no control characters.
void COSShutdownRun::TakeLine(std::string line) {
  while (!line.empty() && line.back() == '\r') line.pop_back();
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  if (IsBlank(line)) return;
  m_strLastLine = line;
  if (m_Lines.size() < kMostLinesKept) m_Lines.push_back(std::move(line));
}
