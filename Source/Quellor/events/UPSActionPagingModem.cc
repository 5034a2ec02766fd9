// The Hayes dialogue of the paging action.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "UPSActionPaging.h"

namespace {

const char kResetCommand[] = "ATZ";
// Echo on, extended result codes, verbal results shown, speaker on and
// loud, 3 s per comma (the dial budget counts on it).
const char kConfigureCommand[] = "ATE1X4V1Q0M2L3S8=3";
const char kHangUpCommand[] = "ATH0";

const hbt::UINT kReplyBufferSize = 256;
// A reply to a command is a few lines; a modem still talking after this
// many silences' worth of time is not going to say "OK".
const unsigned kCommandReplyLimitFactor = 4;
const unsigned kReadPollMs = 10;

bool IsReadFailure(hbt::UINT result) { return static_cast<std::int32_t>(result) < 0; }

bool Contains(const std::string& reply, const char* text) {
  return !reply.empty() && reply.find(text) != std::string::npos;
}

// The modem's bytes as one trace line.
std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

// Reads until the line has been silent for gapMs, the buffer is full, or
// limitMs have passed since the read began, whichever comes first: a modem
// that never stops talking cannot hold the service.
hbt::UINT ReadReply(hbt::CSerialCommunicationsObject& port, char* buffer, hbt::UINT size,
                    unsigned gapMs, std::uint64_t limitMs) {
  hbt::SleepMillSec(gapMs / 10);
  const hbt::DWORD start = hbt::GetMillSecCount();
  hbt::DWORD lastInput = start;
  hbt::UINT total = 0;
  for (;;) {
    const hbt::UINT got = port.Read(buffer + total, size - total);
    if (IsReadFailure(got)) break;
    total += got;
    const hbt::DWORD now = hbt::GetMillSecCount();
    if (got > 0) lastInput = now;
    if (total >= size) break;
    if (now - lastInput >= gapMs || now - start >= limitMs) break;
    hbt::SleepMillSec(kReadPollMs);
  }
  return total;
}

}  // namespace

bool CUPSActionPaging::InitModem(hbt::CSerialCommunicationsObject& port) {
  return CommandExpectingOK(port, kResetCommand, "Paging: InitModem:%s\n");
}

bool CUPSActionPaging::SetCommands(hbt::CSerialCommunicationsObject& port) {
  return CommandExpectingOK(port, kConfigureCommand, "Paging: SetCommands:%s\n");
}

bool CUPSActionPaging::CommandExpectingOK(hbt::CSerialCommunicationsObject& port,
                                          const char* command, const char* traceFormat) {
  hbt::SleepMillSec(m_Times.CommandPauseMs);
  const std::string text = std::string(command) + el;
  hbt::CDebug::Trace(hbt::levelInfo, traceFormat, text.c_str());
  if (!SendCommand(port, text)) return false;
  std::string reply;
  if (GetResponse(port, reply, m_Times.ResponseWaitMs) && IsOK(reply)) return true;
  ReportError(reply);
  return false;
}

bool CUPSActionPaging::Dial(hbt::CSerialCommunicationsObject& port, int index) {
  hbt::SleepMillSec(m_Times.CommandPauseMs);
  const std::string& message = IsActive() ? m_Settings.MessageAdd : m_Settings.MessageRemove;
  const std::string dialString =
      MakeDialString(HasPager(index) ? m_Settings.PagerNumbers[index] : "", message);
  hbt::CDebug::Trace(hbt::levelInfo, "Paging: Dial:%s\n", dialString.c_str());

  const std::uint64_t budgetMs = DialBudgetMs(dialString, m_Times);
  const hbt::DWORD start = hbt::GetMillSecCount();
  if (SendDialString(port, dialString)) ListenForFailure(port, start, budgetMs);
  HangUp(port);
  return m_nLastStatus == pageNotSent;
}

bool CUPSActionPaging::SendDialString(hbt::CSerialCommunicationsObject& port,
                                      const std::string& dialString) {
  for (const SDialSegment& segment : SplitDialString(dialString, m_Times)) {
    if (!SendCommand(port, segment.Text)) return false;
    if (segment.PauseAfterMs > 0) {
      hbt::SleepMillSec(static_cast<unsigned long>(segment.PauseAfterMs));
    }
  }
  return true;
}

void CUPSActionPaging::ListenForFailure(hbt::CSerialCommunicationsObject& port,
                                        hbt::DWORD start, std::uint64_t budgetMs) {
  for (;;) {
    const std::uint64_t elapsed = hbt::GetMillSecCount() - start;
    if (elapsed >= budgetMs) return;
    std::string reply;
    // The echo, "OK", "NO CARRIER" and the like name no failure: a numeric
    // page has no answer to wait for.
    if (GetResponseWithin(port, reply, m_Times.ResponseWaitMs, budgetMs - elapsed)) {
      ReportError(reply);
      if (m_nLastStatus != pageNotSent) return;
    }
  }
}

void CUPSActionPaging::HangUp(hbt::CSerialCommunicationsObject& port) {
  const std::string text = std::string(kHangUpCommand) + el;
  hbt::CDebug::Trace(hbt::levelInfo, "Paging: Dial: Hangup:%s\n", text.c_str());
  if (port.Write(text.data(), static_cast<hbt::UINT>(text.size())) != text.size()) {
    hbt::CDebug::Trace(hbt::levelWarn, "Paging: the modem on %s did not take the hang-up\n",
                       port.GetDeviceName());
  }
}

bool CUPSActionPaging::SendCommand(hbt::CSerialCommunicationsObject& port,
                                   const std::string& text) {
  if (port.Write(text.data(), static_cast<hbt::UINT>(text.size())) == text.size()) return true;
  // A command the modem did not get must not pass for a page sent.
  hbt::CDebug::Trace(hbt::levelWarn, "Paging: the line to the modem on %s took no command\n",
                     port.GetDeviceName());
  m_nLastStatus = pageLinkFailed;
  return false;
}

bool CUPSActionPaging::GetResponse(hbt::CSerialCommunicationsObject& port, std::string& reply,
                                   unsigned ms) const {
  const std::uint64_t limitMs = static_cast<std::uint64_t>(ms) * kCommandReplyLimitFactor;
  return GetResponseWithin(port, reply, ms, limitMs);
}

bool CUPSActionPaging::GetResponseWithin(hbt::CSerialCommunicationsObject& port,
                                         std::string& reply, unsigned ms,
                                         std::uint64_t limitMs) const {
  hbt::SleepMillSec(ms);
  reply.clear();
  char buffer[kReplyBufferSize] = {};
  const hbt::UINT got = ReadReply(port, buffer, kReplyBufferSize - 1, ms, limitMs);
  if (got == 0) {
    hbt::CDebug::Trace(hbt::levelInfo, "Paging: GetResponse: no response\n");
    return false;
  }
  // A zero byte is line noise; it must not hide a "BUSY" that follows it.
  reply.assign(buffer, got);
  reply.erase(std::remove(reply.begin(), reply.end(), '\0'), reply.end());
  hbt::CDebug::Trace(hbt::levelInfo, "Paging: GetResponse:[%s]\n", Printable(reply).c_str());
  return true;
}

bool CUPSActionPaging::IsOK(const std::string& reply) const { return Contains(reply, STR_OK); }

bool CUPSActionPaging::IsBusy(const std::string& reply) const {
  return Contains(reply, STR_BUSY);
}

bool CUPSActionPaging::IsError(const std::string& reply) const {
  return Contains(reply, STR_ERROR);
}

bool CUPSActionPaging::IsNoDialtone(const std::string& reply) const {
  return Contains(reply, STR_NO_DIALTONE);
}

void CUPSActionPaging::ReportError(const std::string& reply) {
  if (IsBusy(reply)) {
    m_nLastStatus = pageBusy;
    hbt::CDebug::Trace(hbt::levelInfo, "Paging: Modem reported line is busy.\n");
  } else if (IsError(reply)) {
    m_nLastStatus = pageRefused;
    hbt::CDebug::Trace(hbt::levelInfo, "Paging: Modem reported communications error.\n");
  } else if (IsNoDialtone(reply)) {
    m_nLastStatus = pageRefused;
    hbt::CDebug::Trace(hbt::levelInfo, "Paging: Modem reported no dialtone.\n");
  }
}
