#include "Q1Link.h"

#include <cstdint>

#include "Identifiers.h"

namespace q1 {

namespace {

// Short enough that the quiet period and the deadline are kept closely.
constexpr unsigned kPollStepMs = 20;

bool IsReadFailure(hbt::UINT result) { return static_cast<std::int32_t>(result) < 0; }

}  // namespace

void WriteAll(hbt::CAbstractCommunicationsObject& link, const std::string& bytes) {
  const hbt::UINT size = static_cast<hbt::UINT>(bytes.size());
  if (link.Write(bytes.data(), size) != size) link.Throw(hbt::csTimeout);
}

std::string ReadReply(hbt::CAbstractCommunicationsObject& link) {
  std::string reply;
  char buffer[kMaxReplyBytes];
  const hbt::DWORD start = hbt::GetMillSecCount();
  hbt::SleepMillSec(kFirstWaitMs);
  hbt::DWORD lastByte = hbt::GetMillSecCount();
  for (;;) {
    const hbt::UINT room = kMaxReplyBytes - static_cast<hbt::UINT>(reply.size());
    const hbt::UINT got = link.Read(buffer, room);
    if (IsReadFailure(got)) break;
    const hbt::DWORD now = hbt::GetMillSecCount();
    if (got > 0) {
      reply.append(buffer, got > room ? room : got);
      lastByte = now;
    }
    if (reply.size() >= kMaxReplyBytes) break;
    if (now - start >= kReplyDeadlineMs) break;
    if (now - lastByte >= kQuietMs) break;
    hbt::SleepMillSec(kPollStepMs);
  }
  return reply;
}

std::string Printable(const std::string& reply) {
  std::string text = reply;
  for (char& c : text) {
    if (c != '\r' && (c < 0x20 || c > 0x7e)) c = '.';
  }
  return text;
}

}  // namespace q1
