#include "Q1Link.h"

#include <cstdint>

#include "Identifiers.h"

namespace q1 {

namespace {

bool IsReadFailure(hbt::UINT result) { return static_cast<std::int32_t>(result) < 0; }

// Bytes that came with the last chunk or are already waiting belong to the
// reply as a whole, as they did when replies were read to the quiet period.
void TakeWaiting(hbt::CAbstractCommunicationsObject& link, std::string& reply) {
  char buffer[kMaxReplyBytes];
  while (reply.size() < kMaxReplyBytes) {
    const hbt::UINT room = kMaxReplyBytes - static_cast<hbt::UINT>(reply.size());
    const hbt::UINT got = link.Read(buffer, room);
    if (got == 0 || IsReadFailure(got)) return;
    reply.append(buffer, got > room ? room : got);
  }
}

}  // namespace

void WriteAll(hbt::CAbstractCommunicationsObject& link, const std::string& bytes) {
  const hbt::UINT size = static_cast<hbt::UINT>(bytes.size());
  if (link.Write(bytes.data(), size) != size) link.Throw(hbt::csTimeout);
}

std::string ReadReply(hbt::CAbstractCommunicationsObject& link) {
  std::string reply;
  char buffer[kMaxReplyBytes];
  const hbt::DWORD start = hbt::GetMillSecCount();
  // Before the first byte the line may stay silent for the first wait and
  // a quiet period; after it, for a quiet period between chunks. The line
  // is looked at once more before the read gives up: a daemon held up on a
  // loaded machine past the silence allowed takes the reply that came
  // meanwhile instead of calling the UPS silent.
  hbt::DWORD silenceStart = start;
  hbt::DWORD silenceAllowed = kFirstWaitMs + kQuietMs;
  while (reply.size() < kMaxReplyBytes) {
    const hbt::DWORD now = hbt::GetMillSecCount();
    const hbt::DWORD sinceStart = now - start;
    const hbt::DWORD silent = now - silenceStart;
    const bool over = sinceStart >= kReplyDeadlineMs || silent >= silenceAllowed;
    hbt::DWORD wait = over ? 0 : silenceAllowed - silent;
    if (!over && wait > kReplyDeadlineMs - sinceStart) wait = kReplyDeadlineMs - sinceStart;
    const hbt::UINT room = kMaxReplyBytes - static_cast<hbt::UINT>(reply.size());
    const hbt::UINT got = link.ReadWithin(buffer, room, wait);
    if (IsReadFailure(got)) break;
    if (got == 0) {
      if (over) break;
      continue;
    }
    reply.append(buffer, got > room ? room : got);
    if (reply.find('\r') != std::string::npos) {
      TakeWaiting(link, reply);
      break;
    }
    if (sinceStart >= kReplyDeadlineMs) break;
    silenceStart = hbt::GetMillSecCount();
    silenceAllowed = kQuietMs;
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
