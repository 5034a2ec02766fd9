// One SNMP variable binding: the variable's object identifier and a typed
// value, limited to its range when it is made.
//
// Object identifiers are arrays of unsigned sub-identifiers ended by a 0
// element, relative to the internet node 1.3.6.1: {2, 1, 33, 2, 0} stands
// for 1.3.6.1.2.1.33.2. The encoder writes the 1.3.6.1 prefix itself.
//
// A constructor given a type outside its row, and a conversion to a type
// the value does not have, throw a new CQLRException 0xc002000c.
#ifndef QUELLOR_EVENTS_MIBDATA_H
#define QUELLOR_EVENTS_MIBDATA_H

#include <string>
#include <vector>

class CMIBData {
 public:
  enum DataType : int {
    mdtInteger = 0,      // signed, limited to [min, max]
    mdtUnsigned = 1,     // unsigned, limited to max
    mdtPositive = 2,     // unsigned, limited to [1, max]
    mdtTimeTicks = 3,    // hundredths of a second, not limited
    mdtOctetString = 4,  // text of at most 255 bytes
    mdtObjectId = 5,     // object identifier
  };

  // Longest text a value holds.
  static constexpr unsigned kMaxTextLength = 255;

  // mdtInteger only.
  CMIBData(int value, int min, int max, DataType type);
  // mdtUnsigned, mdtPositive and mdtTimeTicks.
  CMIBData(unsigned value, unsigned max, DataType type);
  // mdtOctetString: at most the smaller of maxLength and 255 bytes of text
  // (null reads as "").
  CMIBData(const char* text, unsigned maxLength, DataType type);
  // mdtObjectId: a copy up to and including the ending 0 (null reads as
  // the empty identifier).
  CMIBData(const unsigned* oid, DataType type);
  virtual ~CMIBData();

  // The variable's name becomes a copy of oid up to and including its 0.
  void SetOID(const unsigned* oid);

  DataType GetDataType() const { return m_Type; }
  // The name; null until SetOID.
  const unsigned* GetOID() const { return m_Name.empty() ? nullptr : m_Name.data(); }

  operator int() const;                   // mdtInteger
  operator unsigned int() const;          // mdtUnsigned, mdtPositive, mdtTimeTicks
  operator const char*() const;           // mdtOctetString
  operator const unsigned int*() const;   // mdtObjectId

 private:
  DataType m_Type;
  std::vector<unsigned> m_Name;
  int m_nValue = 0;
  unsigned m_uValue = 0;
  std::string m_strValue;
  std::vector<unsigned> m_OIDValue;
};

// A copy of a zero-ended object identifier, the 0 included; null gives {0}.
std::vector<unsigned> CopyObjectId(const unsigned* oid);

#endif
