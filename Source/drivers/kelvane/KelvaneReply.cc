/*
 * Implements the reply reader one byte at a time. Feed counts every byte and passes only printable
 * ones to Keep while the reply is still open. Keep checks each character against the header, reads
 * the length digits of a data reply and marks the reply complete once the target count is reached.
 * After that, Feed only counts trailing bytes. GetFields splits the kept text once the reply is
 * complete.
 */
#include "KelvaneReply.h"

#include <cstdlib>
#include <cstring>

#include "KelvaneFrame.h"

namespace hbt {
namespace kelvane {

namespace {

const char kDataHeader[] = "^D";
const std::size_t kLengthDigits = 3;

}  // namespace

CReplyReader::CReplyReader(const char* expectedHeader, int extraBytes)
    : m_Header(expectedHeader),
      m_bDataReply(m_Header == kDataHeader),
      m_ExtraBytes(extraBytes > 0 ? static_cast<std::size_t>(extraBytes) : 0),
      m_Target(m_bDataReply ? 0 : m_Header.size()) {
  // An empty header can match nothing, so the reader starts out rejected.
  if (m_Header.empty()) m_Status = rsRejected;
}

bool CReplyReader::WantsTrailingBytes() const {
  return m_Status == rsComplete && m_Trailing < m_ExtraBytes;
}

void CReplyReader::Feed(const void* data, std::size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    ++m_RawCount;
    // A rejected or complete reader still counts every byte, so RawCount covers all that was read.
    if (m_Status == rsRejected) continue;
    if (m_Status == rsComplete) {
      ++m_Trailing;
      if (IsPrintable(bytes[i])) m_bTrailingData = true;
      continue;
    }
    if (!IsPrintable(bytes[i])) continue;
    Keep(static_cast<char>(bytes[i]));
  }
}

void CReplyReader::Keep(char c) {
  m_Kept += c;
  const std::size_t kept = m_Kept.size();
  if (kept <= m_Header.size()) {
    if (c != m_Header[kept - 1]) {
      m_Status = rsRejected;
      return;
    }
  } else if (m_bDataReply && kept <= m_Header.size() + kLengthDigits) {
    if (c < '0' || c > '9') {
      m_Status = rsRejected;
      return;
    }
    if (kept == m_Header.size() + kLengthDigits) {
      // Example: "^D" then "012" declares 12, so the target is 2 + 3 + 12 = 17 kept characters.
      // "000" makes the target equal to kept, so the reply completes at once with no data.
      const std::size_t declared = static_cast<std::size_t>(std::atoi(m_Kept.c_str() + m_Header.size()));
      m_Target = kept + declared;
    }
  }
  if (m_Target != 0 && kept == m_Target) m_Status = rsComplete;
}

bool CReplyReader::GetFields(StringList& fields) const {
  fields.clear();
  if (m_Status != rsComplete) return false;
  if (m_bDataReply) {
    const std::size_t start = m_Header.size() + kLengthDigits;
    SplitFields(m_Kept.data() + start, m_Kept.size() - start, fields, ",");
  } else {
    SplitFields(m_Kept.data(), m_Kept.size(), fields, ",");
  }
  return true;
}

void SplitFields(const char* text, std::size_t length, StringList& fields,
                 const char* separators) {
  fields.clear();
  tstring current;
  for (std::size_t i = 0; i < length; ++i) {
    // The '\0' test stops strchr from matching the separators' own terminator when text holds a
    // NUL byte.
    if (text[i] != '\0' && std::strchr(separators, text[i]) != nullptr) {
      fields.push_back(current);
      current.clear();
    } else {
      current += text[i];
    }
  }
  fields.push_back(current);
}

}  // namespace kelvane
}  // namespace hbt
