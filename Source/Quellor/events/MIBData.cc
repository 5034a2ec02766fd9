/*
 * Holds one SNMP variable binding whose value is checked against its declared type both when it is
 * built and when it is read. Each constructor accepts only the types of its own row and clamps the
 * value into range. The conversion operators hand the value back only for a matching type; for any
 * other type ThrowValueError raises. Object identifiers, both the name set by SetOID and an
 * mdtObjectId value, are stored as vectors that always end in a 0 element, made by CopyObjectId.
 */
#include "MIBData.h"

#include <algorithm>
#include <cstring>

#include "QLRException.h"
#include "SNMPCodes.h"

namespace {

[[noreturn]] void ThrowValueError() { throw new CQLRException(qlr::kSNMPEncodingError); }

}  // namespace

std::vector<unsigned> CopyObjectId(const unsigned* oid) {
  std::vector<unsigned> copy;
  if (oid != nullptr) {
    // Copying stops at the first 0 and the 0 is then added by hand, so {2, 1, 33, 2, 0} gives five
    // elements and null gives {0}.
    for (const unsigned* sub = oid; *sub != 0; ++sub) copy.push_back(*sub);
  }
  copy.push_back(0);
  return copy;
}

CMIBData::CMIBData(int value, int min, int max, DataType type) : m_Type(type) {
  if (type != mdtInteger) ThrowValueError();
  // Clamps the low end first, then the high end: with min 0 and max 100, 120 becomes 100 and -5
  // becomes 0.
  if (value < min) value = min;
  if (value > max) value = max;
  m_nValue = value;
}

CMIBData::CMIBData(unsigned value, unsigned max, DataType type) : m_Type(type) {
  switch (type) {
    case mdtUnsigned:
      m_uValue = std::min(value, max);
      break;
    case mdtPositive:
      // Raises 0 to 1 before the max cap is applied, so a value of 0 with max 10 stores 1.
      m_uValue = std::min(std::max(value, 1u), max);
      break;
    case mdtTimeTicks:
      m_uValue = value;
      break;
    default:
      ThrowValueError();
  }
}

CMIBData::CMIBData(const char* text, unsigned maxLength, DataType type) : m_Type(type) {
  if (type != mdtOctetString) ThrowValueError();
  if (text == nullptr) return;
  // strnlen stops at the first NUL or at the limit, so a maxLength of 300 still keeps at most 255
  // bytes.
  std::size_t limit = std::min(maxLength, kMaxTextLength);
  m_strValue.assign(text, ::strnlen(text, limit));
}

CMIBData::CMIBData(const unsigned* oid, DataType type) : m_Type(type) {
  if (type != mdtObjectId) ThrowValueError();
  m_OIDValue = CopyObjectId(oid);
}

CMIBData::~CMIBData() = default;

void CMIBData::SetOID(const unsigned* oid) { m_Name = CopyObjectId(oid); }

CMIBData::operator int() const {
  if (m_Type != mdtInteger) ThrowValueError();
  return m_nValue;
}

CMIBData::operator unsigned int() const {
  if (m_Type != mdtUnsigned && m_Type != mdtPositive && m_Type != mdtTimeTicks) ThrowValueError();
  return m_uValue;
}

CMIBData::operator const char*() const {
  if (m_Type != mdtOctetString) ThrowValueError();
  return m_strValue.c_str();
}

CMIBData::operator const unsigned int*() const {
  if (m_Type != mdtObjectId) ThrowValueError();
  // The pointer stays valid while this object lives. The vector is never empty, since CopyObjectId
  // always appends the 0.
  return m_OIDValue.data();
}
