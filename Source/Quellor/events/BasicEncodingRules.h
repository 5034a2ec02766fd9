// ASN.1 Basic Encoding Rules (X.690) written into, and read from, a caller's
// fixed byte buffer, as SNMPv1 traps need them.
//
// The buffer never grows and is never written or read past its size: a
// byte that does not fit throws a new CQLRException 0xc002000c, as do a
// value of the wrong type, an unexpected tag and a malformed item while
// reading. Bytes written before the throw stay; the caller discards the
// buffer.
//
// Every length is written in the long form with at least two length bytes
// (5 is 0x82 0x00 0x05), so constructed items can be written with a
// placeholder length that is filled in once their contents are known.
// Only EncodeNull writes the short form.
#ifndef QUELLOR_EVENTS_BASICENCODINGRULES_H
#define QUELLOR_EVENTS_BASICENCODINGRULES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "InternetAddress.h"
#include "MIBData.h"

namespace ber {
constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kNull = 0x05;
constexpr std::uint8_t kObjectId = 0x06;
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kIpAddress = 0x40;
constexpr std::uint8_t kTimeTicks = 0x43;
constexpr std::uint8_t kTrapPDU = 0xa4;
}  // namespace ber

class CBasicEncodingRulesBuffer {
 public:
  // buffer is the caller's and must outlive this object.
  CBasicEncodingRulesBuffer(void* buffer, unsigned size);
  virtual ~CBasicEncodingRulesBuffer();

  CBasicEncodingRulesBuffer(const CBasicEncodingRulesBuffer&) = delete;
  CBasicEncodingRulesBuffer& operator=(const CBasicEncodingRulesBuffer&) = delete;

  void Reset() { m_nPos = 0; }
  std::uint8_t* GetBuffer() { return m_pStart; }
  unsigned GetSize() const { return m_nSize; }
  // Bytes before the position.
  unsigned GetPos() const { return m_nPos; }
  // A position beyond the size throws.
  void SetPos(unsigned pos);
  // Free bytes after the position.
  unsigned GetCount() const { return m_nSize - m_nPos; }

  void EncodeRawByte(std::uint8_t byte);
  std::uint8_t DecodeRawByte();

  // The tag unless it is 0, then the length in the long form: 0x80 + n and
  // n bytes, most significant first, n at least 2.
  void EncodeLength(unsigned length, std::uint8_t tag);
  // INTEGER in the fewest two's-complement bytes.
  void EncodeInteger(int value);
  // INTEGER of a non-negative value (one to five content bytes).
  void EncodeUnsigned(unsigned value);
  // TimeTicks (tag 0x43), hundredths of a second.
  void EncodeTimestamp(unsigned ticks);
  // OCTET STRING of the text's bytes, without the terminating zero.
  void EncodeString(const char* text);
  // OBJECT IDENTIFIER: 1.3.6.1, then the zero-ended sub-identifiers.
  void EncodeObjectId(const unsigned* oid);
  // IpAddress (tag 0x40), the four bytes in network order.
  void EncodeIPAddress(InternetAddress address);
  // 0x05 0x00.
  void EncodeNull();
  // SEQUENCE of the binding's name and value.
  void EncodeVarId(const CMIBData* mib);

  // A constructed item: writes the tag and a placeholder length and returns
  // where the item starts; EndConstructed(start) writes the real length of
  // what was written since. Contents of 65,536 bytes or more throw.
  unsigned BeginConstructed(std::uint8_t tag);
  void EndConstructed(unsigned start);

  // Bytes an unsigned value needs: 1 to 4 (1 for 0).
  unsigned GetLengthNeeded(unsigned value) const;

  // Readers. Each checks the tag it expects.
  // The next byte must equal tag when it is not 0; then the length.
  unsigned DecodeLength(std::uint8_t tag);
  // INTEGER content accumulated big-endian as unsigned (0xff reads 255);
  // content that does not fit 32 bits throws.
  unsigned DecodeInteger();
  std::string DecodeString();
  // An identifier starting 1.3.6.1 with at least one sub-identifier after
  // it; returns those sub-identifiers and the ending 0. A sub-identifier 0
  // or one beyond 32 bits throws: the zero-ended form cannot hold it.
  std::vector<unsigned> DecodeObjectId();
  // A SEQUENCE of a name and an OCTET STRING, INTEGER or OBJECT IDENTIFIER.
  std::unique_ptr<CMIBData> DecodeVarId();
  // At the position, an INTEGER's content is overwritten with value in the
  // same number of bytes; a value that needs more throws.
  void ReplaceInteger(int value);

 private:
  void EncodeUnsignedItem(std::uint8_t tag, unsigned value);
  void EncodeSubIdentifier(unsigned value);
  std::uint8_t PeekRawByte() const;

  unsigned m_nSize;
  std::uint8_t* m_pStart;
  unsigned m_nPos = 0;
};

#endif
