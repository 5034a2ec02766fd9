// The exchange of one frame and its reply on the link.
#include <cstdio>
#include <cstring>
#include <memory>

#include "AbstractCommunications.h"
#include "BatteryVoltage.h"
#include "KelvaneFrame.h"
#include "KelvaneReply.h"
#include "KelvaneUPSObject.h"

namespace hbt {

namespace {

const char kExtraBytesSetting[] = "Kelvane Read Extra Bytes";
const UINT kDrainMs = 200;
const UINT kReadChunk = 199;
const UINT kReadSilenceMs = 200;
// A reply is at most 1,004 characters; whatever noise comes with it, no
// exchange reads more than this or for longer than the deadline (a slow
// line at 300 bit/s brings a whole status reply well within it).
const std::size_t kMaxRawBytes = 4096;
const DWORD kReadDeadlineMs = 10000;
// More trailing bytes than this are never waited for.
const int kMaxExtraBytes = 1024;

// Reads one chunk; a failure reported as a negative count reads as nothing.
std::size_t ReadChunk(CAbstractCommunicationsObject& link, unsigned char* buffer) {
  const UINT got = link.Read(buffer, kReadChunk, kReadSilenceMs);
  if (static_cast<int>(got) < 0) return 0;
  return got > kReadChunk ? kReadChunk : got;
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
  const tstring text = storage.GetString(kExtraBytesSetting);
  if (text.empty()) return 1;
  const int count = LeadingInteger(text);
  if (count < 0) return 0;
  return count > kMaxExtraBytes ? kMaxExtraBytes : count;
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
  unsigned char buffer[kReadChunk + 1];
  const DWORD start = GetMillSecCount();
  int emptyReads = 0;
  while (reply.GetStatus() != kelvane::CReplyReader::rsRejected) {
    if (reply.GetStatus() == kelvane::CReplyReader::rsComplete) {
      // The UPS follows its replies with a few bytes of its own; one more
      // read takes them off the line, whatever it brings.
      if (reply.WantsTrailingBytes()) reply.Feed(buffer, ReadChunk(link, buffer));
      break;
    }
    if (reply.RawCount() >= kMaxRawBytes || GetMillSecCount() - start >= kReadDeadlineMs) break;
    const std::size_t got = ReadChunk(link, buffer);
    if (got == 0) {
      if (++emptyReads >= 2) break;
      continue;
    }
    emptyReads = 0;
    reply.Feed(buffer, got);
  }
  if (reply.GetStatus() == kelvane::CReplyReader::rsRejected) return 0;
  if (reply.HasTrailingData()) {
    if (bTrace) DumpCommBuffer("COMMIN>>>", reply.Kept().c_str());
    return 0;
  }

  if (bTrace) DumpCommBuffer("COMMIN>>>", reply.Kept().c_str());
  reply.GetFields(fields);
  return static_cast<int>(reply.RawCount());
}

void CKelvaneUPSObject::SendResponseCommand(const char* command, StringList& fields) {
  if (!kelvane::IsValidFrameBody(command)) Throw(deInvalidCommandParameter);
  const int extraBytes = ReadExtraByteCount(GetStorageObject());
  int received = 0;
  try {
    received = StaticSendRecv("^P", command, "^D", fields, GetCommunicationsObject(),
                              m_bCommDebug, extraBytes);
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
    received = StaticSendRecv("^S", body.c_str(), "^1", fields, GetCommunicationsObject(),
                              m_bCommDebug, extraBytes);
  } catch (CCommunicationsExceptionObject* raw) {
    std::unique_ptr<CCommunicationsExceptionObject> e(raw);
    Throw(deCommunications);
  }
  if (received == 0 || fields.empty()) Throw(deCommunications);
}

}  // namespace hbt
