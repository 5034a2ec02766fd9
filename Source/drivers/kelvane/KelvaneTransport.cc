// The exchange of one frame and its reply on the link.
#include <cstdio>
#include <cstring>
#include <memory>

#include "AbstractCommunications.h"
#include "BatteryVoltage.h"
#include "KelvaneFrame.h"
#include "KelvaneReply.h"
#include "KelvaneUPSObject.h"
#include "SettingNumbers.h"

namespace hbt {

namespace {

const char kExtraBytesSetting[] = "Kelvane Read Extra Bytes";
const UINT kDrainMs = 200;
const UINT kReadChunk = 199;
// The silences a reply may keep, as the link's timed read with a period of
// 200 ms tolerates them: a silent read costs a tenth of the period and the
// period, two of them end an absent reply, and a reply under way may pause
// for a period within a read and then for two silent reads.
const DWORD kReadSilenceMs = 200;
const DWORD kSilentReadMs = kReadSilenceMs / 10 + kReadSilenceMs;
const DWORD kSilenceBeforeReplyMs = 2 * kSilentReadMs;
const DWORD kSilenceInReplyMs = kReadSilenceMs + 2 * kSilentReadMs;
// A reply is at most 1,004 characters; whatever noise comes with it, no
// exchange reads more than this or for longer than the deadline (a slow
// line at 300 bit/s brings a whole status reply well within it).
const std::size_t kMaxRawBytes = 4096;
const DWORD kReadDeadlineMs = 10000;
// More trailing bytes than this are never waited for.
const int kMaxExtraBytes = 1024;
// A UPS that missed the window may still answer, after its reply delay and
// with pauses inside the reply; a second of silence says it has finished.
// A line that never falls silent for that long is given up after four.
const DWORD kLateReplySilenceMs = 1000;
const DWORD kLateReplyWaitMs = 4000;

bool IsReadFailure(UINT result) { return static_cast<int>(result) < 0; }

// Waits at most waitMs for the next chunk; a failure reported as a
// negative count reads as nothing.
std::size_t ReadChunk(CAbstractCommunicationsObject& link, unsigned char* buffer, DWORD waitMs) {
  const UINT got = link.ReadWithin(buffer, kReadChunk, waitMs);
  if (IsReadFailure(got)) return 0;
  return got > kReadChunk ? kReadChunk : got;
}

// Reads until the reply is complete or rejected, the line keeps silent for
// longer than a reply may, or the limits are reached. Each chunk is taken
// the moment it arrives. The line is looked at once more before the read
// gives up: a daemon held up on a loaded machine past the silence allowed
// takes the reply that came meanwhile instead of calling the UPS silent.
void ReadUntilComplete(CAbstractCommunicationsObject& link, kelvane::CReplyReader& reply,
                       DWORD start) {
  unsigned char buffer[kReadChunk + 1];
  DWORD silenceStart = GetMillSecCount();
  DWORD silenceAllowed = kSilenceBeforeReplyMs;
  while (reply.GetStatus() == kelvane::CReplyReader::rsIncomplete) {
    if (reply.RawCount() >= kMaxRawBytes) return;
    const DWORD now = GetMillSecCount();
    const DWORD sinceStart = now - start;
    const DWORD silent = now - silenceStart;
    const bool over = sinceStart >= kReadDeadlineMs || silent >= silenceAllowed;
    DWORD wait = over ? 0 : silenceAllowed - silent;
    if (!over && wait > kReadDeadlineMs - sinceStart) wait = kReadDeadlineMs - sinceStart;
    const std::size_t got = ReadChunk(link, buffer, wait);
    if (got == 0) {
      if (over) return;
      continue;
    }
    reply.Feed(buffer, got);
    if (sinceStart >= kReadDeadlineMs) return;
    silenceStart = GetMillSecCount();
    silenceAllowed = kSilenceInReplyMs;
  }
}

// The UPS follows its replies with a few bytes of its own: they are waited
// for as one silent read would wait, and whatever is already waiting when
// they are in is taken off the line with them.
void TakeTrailingBytes(CAbstractCommunicationsObject& link, kelvane::CReplyReader& reply) {
  unsigned char buffer[kReadChunk + 1];
  const DWORD start = GetMillSecCount();
  while (reply.WantsTrailingBytes() && reply.RawCount() < kMaxRawBytes) {
    const DWORD waited = GetMillSecCount() - start;
    if (waited >= kSilentReadMs) return;
    const std::size_t got = ReadChunk(link, buffer, kSilentReadMs - waited);
    if (got == 0) return;
    reply.Feed(buffer, got);
  }
  for (;;) {
    const UINT got = link.Read(buffer, kReadChunk);
    if (got == 0 || IsReadFailure(got) || reply.RawCount() >= kMaxRawBytes) return;
    reply.Feed(buffer, got > kReadChunk ? kReadChunk : got);
  }
}

// Drops whatever arrives until the line has been silent for
// kLateReplySilenceMs; false when it is still talking after
// kLateReplyWaitMs. The printable bytes dropped are kept for the trace.
bool WaitOutLateReply(CAbstractCommunicationsObject& link, tstring& dropped) {
  unsigned char buffer[kReadChunk + 1];
  const DWORD start = GetMillSecCount();
  DWORD silenceStart = start;
  for (;;) {
    const DWORD now = GetMillSecCount();
    const DWORD silent = now - silenceStart;
    if (silent >= kLateReplySilenceMs) return true;
    if (now - start >= kLateReplyWaitMs) return false;
    const std::size_t got = ReadChunk(link, buffer, kLateReplySilenceMs - silent);
    if (got == 0) continue;
    for (std::size_t i = 0; i < got; ++i) {
      if (kelvane::IsPrintable(buffer[i])) dropped += static_cast<char>(buffer[i]);
    }
    silenceStart = GetMillSecCount();
  }
}

}  // namespace

void DumpCommBuffer(const char* prefix, const char* text) {
  tstring shown;
  for (const char* p = text; *p != '\0'; ++p) {
    if (kelvane::IsPrintable(static_cast<unsigned char>(*p))) {
      shown += *p;
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "[0x%X]", static_cast<unsigned>(static_cast<int>(static_cast<signed char>(*p))));
      shown += hex;
    }
  }
  CDebug::Trace(levelInfo, "%s%s\n", prefix, shown.c_str());
}

int CKelvaneUPSObject::ReadExtraByteCount(const CPersistentStorageObject& storage) {
  // Not a whole number ("2 bytes") reads as not set: the daemon names it.
  long long count = 0;
  if (!ini::ParseWholeNumber(storage.GetString(kExtraBytesSetting), &count)) return 1;
  if (count < 0) return 0;
  return count > kMaxExtraBytes ? kMaxExtraBytes : static_cast<int>(count);
}

void CKelvaneUPSObject::BuildStrList(const char* text, StringList& fields,
                                     const char* separators) {
  kelvane::SplitFields(text, std::strlen(text), fields, separators);
}

int CKelvaneUPSObject::StaticSendRecv(const char* prefix, const char* body,
                                      const char* expectedHeader, StringList& fields,
                                      CAbstractCommunicationsObject& link, bool bTrace,
                                      int extraBytes) {
  fields.clear();
  if (!kelvane::IsValidFrameBody(body)) return 0;
  const tstring frame = kelvane::BuildFrame(prefix, body);

  link.ClearInput(kDrainMs);
  link.Write(frame.data(), static_cast<UINT>(frame.size()));
  if (bTrace) DumpCommBuffer("COMMOUT>>", frame.c_str());

  kelvane::CReplyReader reply(expectedHeader, extraBytes);
  ReadUntilComplete(link, reply, GetMillSecCount());
  if (reply.GetStatus() == kelvane::CReplyReader::rsComplete) TakeTrailingBytes(link, reply);
  if (reply.GetStatus() == kelvane::CReplyReader::rsRejected) return 0;
  if (reply.HasTrailingData()) {
    if (bTrace) DumpCommBuffer("COMMIN>>>", reply.Kept().c_str());
    return 0;
  }

  if (bTrace) DumpCommBuffer("COMMIN>>>", reply.Kept().c_str());
  reply.GetFields(fields);
  return static_cast<int>(reply.RawCount());
}

int CKelvaneUPSObject::Exchange(const char* prefix, const char* body,
                                const char* expectedHeader, StringList& fields,
                                int extraBytes) {
  fields.clear();
  CAbstractCommunicationsObject& link = GetCommunicationsObject();
  if (m_bReplyOwed) {
    tstring dropped;
    const bool silent = WaitOutLateReply(link, dropped);
    if (m_bCommDebug && !dropped.empty()) DumpCommBuffer("COMMLATE>>", dropped.c_str());
    if (!silent) return 0;
  }
  // Owed from the write on, until the reply is in: a link failure in
  // between leaves it owed too.
  m_bReplyOwed = true;
  const int received =
      StaticSendRecv(prefix, body, expectedHeader, fields, link, m_bCommDebug, extraBytes);
  if (received != 0 && !fields.empty()) m_bReplyOwed = false;
  return received;
}

void CKelvaneUPSObject::SendResponseCommand(const char* command, StringList& fields) {
  if (!kelvane::IsValidFrameBody(command)) Throw(deInvalidCommandParameter);
  const int extraBytes = ReadExtraByteCount(GetStorageObject());
  int received = 0;
  try {
    received = Exchange("^P", command, "^D", fields, extraBytes);
  } catch (CCommunicationsExceptionObject* raw) {
    std::unique_ptr<CCommunicationsExceptionObject> e(raw);
    Throw(deCommunications);
  }
  // A reply that stopped short of its declared length is no reply: its
  // fields would be cut at an arbitrary place.
  if (received == 0 || fields.empty()) Throw(deCommunications);
}

void CKelvaneUPSObject::SetCommand(const char* command, const char* data) {
  const tstring body = tstring(command) + data;
  if (!kelvane::IsValidFrameBody(body.c_str())) Throw(deInvalidCommandParameter);
  const int extraBytes = ReadExtraByteCount(GetStorageObject());
  StringList fields;
  int received = 0;
  try {
    received = Exchange("^S", body.c_str(), "^1", fields, extraBytes);
  } catch (CCommunicationsExceptionObject* raw) {
    std::unique_ptr<CCommunicationsExceptionObject> e(raw);
    Throw(deCommunications);
  }
  if (received == 0 || fields.empty()) Throw(deCommunications);
}

}  // namespace hbt
