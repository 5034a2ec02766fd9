/*
 * Writes and reads BER items in the caller's buffer through a single position, m_nPos, which
 * writing and reading share. Every byte passes through EncodeRawByte or DecodeRawByte, and these
 * throw before leaving the buffer. Scalar encoders write the tag, the length and the content in
 * one pass. Sequences and object identifiers are bracketed by BeginConstructed and EndConstructed,
 * which patches the placeholder length in place, so nested brackets must close innermost first.
 * Readers take the tag and length, check the content against the bytes that remain, and advance
 * the position. DecodeVarId peeks at the value's tag to choose its reader.
 */
#include "BasicEncodingRules.h"

#include "QLRException.h"
#include "SNMPCodes.h"

namespace {

// What is thrown is a pointer made with new, not an exception object.
[[noreturn]] void ThrowEncodingError() { throw new CQLRException(qlr::kSNMPEncodingError); }

// The placeholder length of a constructed item: 0x82 0x7f 0xff.
constexpr unsigned kPlaceholderLength = 0x7fff;
// Tag and three length bytes.
constexpr unsigned kConstructedHeader = 4;
// 1.3.6.1, the internet node every identifier here lies under.
constexpr std::uint8_t kInternetPrefix[] = {0x2b, 0x06, 0x01};

// The fewest two's-complement bytes for value: the first byte and the top
// bit of the second are never all zeros or all ones.
unsigned SignedLength(int value) {
  // Works on the 32-bit pattern and drops leading bytes while they only repeat the sign. For 127
  // (0x7f) it drops down to one byte. For 128 it stops at two bytes, 00 80, because dropping the
  // 00 would leave 0x80, which reads as negative. For -2 (0xfffffffe) the ff bytes drop and one
  // byte, fe, is left.
  auto bits = static_cast<std::uint32_t>(value);
  unsigned n = 4;
  while (n > 1) {
    auto top = static_cast<std::uint8_t>(bits >> ((n - 1) * 8));
    bool nextHigh = ((bits >> ((n - 2) * 8)) & 0x80) != 0;
    if ((top == 0x00 && !nextHigh) || (top == 0xff && nextHigh)) {
      --n;
    } else {
      break;
    }
  }
  return n;
}

}  // namespace

CBasicEncodingRulesBuffer::CBasicEncodingRulesBuffer(void* buffer, unsigned size)
    : m_nSize(buffer != nullptr ? size : 0), m_pStart(static_cast<std::uint8_t*>(buffer)) {}

CBasicEncodingRulesBuffer::~CBasicEncodingRulesBuffer() = default;

void CBasicEncodingRulesBuffer::SetPos(unsigned pos) {
  if (pos > m_nSize) ThrowEncodingError();
  m_nPos = pos;
}

void CBasicEncodingRulesBuffer::EncodeRawByte(std::uint8_t byte) {
  if (m_nPos >= m_nSize) ThrowEncodingError();
  m_pStart[m_nPos++] = byte;
}

std::uint8_t CBasicEncodingRulesBuffer::DecodeRawByte() {
  if (m_nPos >= m_nSize) ThrowEncodingError();
  return m_pStart[m_nPos++];
}

std::uint8_t CBasicEncodingRulesBuffer::PeekRawByte() const {
  if (m_nPos >= m_nSize) ThrowEncodingError();
  return m_pStart[m_nPos];
}

// Counts up to the highest non-zero byte: 0x1234 needs 2 bytes, and 0 still needs 1.
unsigned CBasicEncodingRulesBuffer::GetLengthNeeded(unsigned value) const {
  if ((value & 0xff000000u) != 0) return 4;
  if ((value & 0x00ff0000u) != 0) return 3;
  if ((value & 0x0000ff00u) != 0) return 2;
  return 1;
}

void CBasicEncodingRulesBuffer::EncodeLength(unsigned length, std::uint8_t tag) {
  if (tag != 0) EncodeRawByte(tag);
  unsigned n = GetLengthNeeded(length);
  // Always at least two length bytes, the same shape as the placeholder. Length 300 with tag 0x04
  // gives 04 82 01 2c.
  if (n < 2) n = 2;
  EncodeRawByte(static_cast<std::uint8_t>(0x80 + n));
  for (unsigned i = n; i > 0; --i) EncodeRawByte(static_cast<std::uint8_t>(length >> ((i - 1) * 8)));
}

void CBasicEncodingRulesBuffer::EncodeInteger(int value) {
  unsigned n = SignedLength(value);
  // The content length comes first, then the n low bytes of the two's-complement pattern, highest
  // first. -2 gives 02 82 00 01 fe.
  EncodeLength(n, ber::kInteger);
  auto bits = static_cast<std::uint32_t>(value);
  for (unsigned i = n; i > 0; --i) EncodeRawByte(static_cast<std::uint8_t>(bits >> ((i - 1) * 8)));
}

void CBasicEncodingRulesBuffer::EncodeUnsignedItem(std::uint8_t tag, unsigned value) {
  unsigned n = GetLengthNeeded(value);
  // A set top bit would read as negative: a leading zero byte keeps it
  // positive.
  bool leadingZero = ((value >> ((n - 1) * 8)) & 0x80) != 0;
  // 200 (0xc8) needs one byte but has its top bit set, so the content is 00 c8. 0xffffffff takes
  // five content bytes.
  EncodeLength(n + (leadingZero ? 1 : 0), tag);
  if (leadingZero) EncodeRawByte(0x00);
  for (unsigned i = n; i > 0; --i) EncodeRawByte(static_cast<std::uint8_t>(value >> ((i - 1) * 8)));
}

void CBasicEncodingRulesBuffer::EncodeUnsigned(unsigned value) {
  EncodeUnsignedItem(ber::kInteger, value);
}

void CBasicEncodingRulesBuffer::EncodeTimestamp(unsigned ticks) {
  EncodeUnsignedItem(ber::kTimeTicks, ticks);
}

void CBasicEncodingRulesBuffer::EncodeString(const char* text) {
  // A null text is written as an empty OCTET STRING.
  std::string bytes = text != nullptr ? text : "";
  EncodeLength(static_cast<unsigned>(bytes.size()), ber::kOctetString);
  // GetCount is taken after the header is written, so it is the room left for the content.
  if (bytes.size() > GetCount()) ThrowEncodingError();
  for (char c : bytes) EncodeRawByte(static_cast<std::uint8_t>(c));
}

// 300 gives two groups: 0x82, then 0x2c. At most five groups cover 32 bits.
void CBasicEncodingRulesBuffer::EncodeSubIdentifier(unsigned value) {
  // Base 128, most significant group first; every byte but the last has
  // its top bit set.
  unsigned groups = 1;
  while (groups < 5 && (value >> (7 * groups)) != 0) ++groups;
  for (unsigned i = groups; i > 1; --i) {
    EncodeRawByte(static_cast<std::uint8_t>(0x80 | ((value >> (7 * (i - 1))) & 0x7f)));
  }
  EncodeRawByte(static_cast<std::uint8_t>(value & 0x7f));
}

void CBasicEncodingRulesBuffer::EncodeObjectId(const unsigned* oid) {
  // Written as a constructed item because the size of the sub-identifiers is known only after they
  // are written. The three prefix bytes are always written and their room is checked first. The
  // sub-identifiers follow up to the terminating 0, and a null oid gives only the prefix.
  unsigned start = BeginConstructed(ber::kObjectId);
  if (GetCount() < sizeof kInternetPrefix) ThrowEncodingError();
  for (std::uint8_t byte : kInternetPrefix) EncodeRawByte(byte);
  if (oid != nullptr) {
    for (const unsigned* sub = oid; *sub != 0; ++sub) EncodeSubIdentifier(*sub);
  }
  EndConstructed(start);
}

void CBasicEncodingRulesBuffer::EncodeIPAddress(InternetAddress address) {
  // Four content bytes with the same two-byte length form: 40 82 00 04, then the octets.
  EncodeLength(sizeof address.Octets, ber::kIpAddress);
  for (std::uint8_t byte : address.Octets) EncodeRawByte(byte);
}

void CBasicEncodingRulesBuffer::EncodeNull() {
  EncodeRawByte(ber::kNull);
  EncodeRawByte(0x00);
}

void CBasicEncodingRulesBuffer::EncodeVarId(const CMIBData* mib) {
  // The name is required. The value's type picks the encoder, and mdtUnsigned and mdtPositive
  // share the unsigned INTEGER encoding. Any other type throws after the sequence header and the
  // name are already written.
  if (mib == nullptr || mib->GetOID() == nullptr) ThrowEncodingError();
  unsigned start = BeginConstructed(ber::kSequence);
  EncodeObjectId(mib->GetOID());
  switch (mib->GetDataType()) {
    case CMIBData::mdtInteger:
      EncodeInteger(static_cast<int>(*mib));
      break;
    case CMIBData::mdtUnsigned:
    case CMIBData::mdtPositive:
      EncodeUnsigned(static_cast<unsigned>(*mib));
      break;
    case CMIBData::mdtTimeTicks:
      EncodeTimestamp(static_cast<unsigned>(*mib));
      break;
    case CMIBData::mdtOctetString:
      EncodeString(static_cast<const char*>(*mib));
      break;
    case CMIBData::mdtObjectId:
      EncodeObjectId(static_cast<const unsigned*>(*mib));
      break;
    default:
      ThrowEncodingError();
  }
  EndConstructed(start);
}

unsigned CBasicEncodingRulesBuffer::BeginConstructed(std::uint8_t tag) {
  // Returns the tag's position. EndConstructed relies on the four-byte header that the placeholder
  // 0x7fff produces: the tag, 0x82, 7f and ff.
  unsigned start = m_nPos;
  EncodeLength(kPlaceholderLength, tag);
  return start;
}

void CBasicEncodingRulesBuffer::EndConstructed(unsigned start) {
  if (start > m_nPos || m_nPos - start < kConstructedHeader) ThrowEncodingError();
  // With start 10 and the position at 30 after the contents, the length is 30 - 10 - 4 = 16. It is
  // written as 00 10 at start + 2 and start + 3, over the 7f ff.
  unsigned length = m_nPos - start - kConstructedHeader;
  // The real length must fit the placeholder's two bytes.
  if (length > 0xffff) ThrowEncodingError();
  m_pStart[start + 2] = static_cast<std::uint8_t>(length >> 8);
  m_pStart[start + 3] = static_cast<std::uint8_t>(length);
}

unsigned CBasicEncodingRulesBuffer::DecodeLength(std::uint8_t tag) {
  // A tag of 0 skips the tag check. Both the short form and up to four long-form length bytes are
  // accepted, which keeps the length within 32 bits.
  if (tag != 0 && DecodeRawByte() != tag) ThrowEncodingError();
  std::uint8_t first = DecodeRawByte();
  if (first < 0x80) return first;
  unsigned count = first & 0x7f;
  if (count > 4) ThrowEncodingError();
  unsigned length = 0;
  for (unsigned i = 0; i < count; ++i) length = (length << 8) | DecodeRawByte();
  return length;
}

unsigned CBasicEncodingRulesBuffer::DecodeInteger() {
  unsigned length = DecodeLength(ber::kInteger);
  // Length 0 is rejected. The width check runs before each shift, so a leading 00 before four more
  // bytes still passes, while a fifth significant byte throws.
  if (length == 0 || length > GetCount()) ThrowEncodingError();
  unsigned value = 0;
  for (unsigned i = 0; i < length; ++i) {
    if ((value & 0xff000000u) != 0) ThrowEncodingError();
    value = (value << 8) | DecodeRawByte();
  }
  return value;
}

std::string CBasicEncodingRulesBuffer::DecodeString() {
  unsigned length = DecodeLength(ber::kOctetString);
  if (length > GetCount()) ThrowEncodingError();
  // The bytes are copied directly and the position moves without DecodeRawByte, which is possible
  // because the length was checked against the room left.
  std::string text(reinterpret_cast<const char*>(m_pStart + m_nPos), length);
  m_nPos += length;
  return text;
}

std::vector<unsigned> CBasicEncodingRulesBuffer::DecodeObjectId() {
  unsigned length = DecodeLength(ber::kObjectId);
  if (length < 4 || length > GetCount()) ThrowEncodingError();
  for (std::uint8_t byte : kInternetPrefix) {
    if (DecodeRawByte() != byte) ThrowEncodingError();
  }
  // The prefix is already consumed, so the content ends at the position plus the length minus the
  // three prefix bytes.
  unsigned end = m_nPos + length - sizeof kInternetPrefix;
  std::vector<unsigned> oid;
  while (m_nPos < end) {
    unsigned value = 0;
    std::uint8_t byte;
    do {
      // Stops a sub-identifier from running past the item's end, and stops a value whose next
      // 7-bit shift would lose bits above 32.
      if (m_nPos >= end || (value >> 25) != 0) ThrowEncodingError();
      byte = DecodeRawByte();
      value = (value << 7) | (byte & 0x7f);
    } while ((byte & 0x80) != 0);
    if (value == 0) ThrowEncodingError();
    oid.push_back(value);
  }
  // The trailing 0 makes data() the zero-ended form that is passed to CMIBData and SetOID here.
  oid.push_back(0);
  return oid;
}

std::unique_ptr<CMIBData> CBasicEncodingRulesBuffer::DecodeVarId() {
  DecodeLength(ber::kSequence);
  std::vector<unsigned> name = DecodeObjectId();
  std::unique_ptr<CMIBData> mib;
  // The value's tag is peeked, not consumed, because each reader checks its own tag. The INTEGER's
  // unsigned reading is cast to int.
  switch (PeekRawByte()) {
    case ber::kOctetString:
      mib = std::make_unique<CMIBData>(DecodeString().c_str(), CMIBData::kMaxTextLength,
                                       CMIBData::mdtOctetString);
      break;
    case ber::kInteger:
      mib = std::make_unique<CMIBData>(static_cast<int>(DecodeInteger()), INT32_MIN, INT32_MAX,
                                       CMIBData::mdtInteger);
      break;
    case ber::kObjectId:
      mib = std::make_unique<CMIBData>(DecodeObjectId().data(), CMIBData::mdtObjectId);
      break;
    default:
      ThrowEncodingError();
  }
  mib->SetOID(name.data());
  return mib;
}

// Reads the tag and length at the position, then writes over the content in place at the same
// width. Content 00 00 00 05 replaced with -2 becomes ff ff ff fe. Replacing a one-byte content
// with 300 throws, because 300 needs two bytes.
void CBasicEncodingRulesBuffer::ReplaceInteger(int value) {
  unsigned length = DecodeLength(ber::kInteger);
  if (length > GetCount() || length < SignedLength(value)) ThrowEncodingError();
  auto bits = static_cast<std::uint32_t>(value);
  // Wider content is sign-extended.
  std::uint8_t fill = value < 0 ? 0xff : 0x00;
  for (unsigned i = length; i > 0; --i) {
    unsigned shift = (i - 1) * 8;
    // For content wider than four bytes, the bytes above bit 31 take the sign fill, since shifting
    // a 32-bit value by 32 or more is undefined.
    EncodeRawByte(shift < 32 ? static_cast<std::uint8_t>(bits >> shift) : fill);
  }
}
