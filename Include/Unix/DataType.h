// Platform part of the portability types: the character and integer widths
// that every deliverable of the suite agrees on.
#ifndef HBT_UNIX_DATATYPE_H
#define HBT_UNIX_DATATYPE_H

#include <cstdint>
#include <string>

namespace hbt {

typedef char TCHAR;
typedef const char* PCSTR;
typedef char* PSTR;
typedef std::basic_string<TCHAR> tstring;

typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
// 32 bits, as on the original target: identifiers, millisecond stamps and
// intervals are all unsigned 32-bit values.
typedef std::uint32_t DWORD;
typedef DWORD* PDWORD;

typedef int SOCKET;
typedef int OSErrorType;

}  // namespace hbt

#endif
