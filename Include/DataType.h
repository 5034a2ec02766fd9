// Portability types and the identifier record shared by every deliverable.
#ifndef HBT_DATATYPE_H
#define HBT_DATATYPE_H

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <type_traits>
#include <vector>

#include "Unix/DataType.h"

namespace hbt {

typedef unsigned int UINT;
typedef UINT* PUINT;
typedef const UINT* PCUINT;
typedef unsigned long ULONG;
typedef void* PVOID;
typedef const void* PCVOID;
typedef TCHAR* PTSTR;
typedef const TCHAR* PCTSTR;
typedef BYTE* PBYTE;
typedef const BYTE* PCBYTE;

// Names a variable, alarm, command, language or error code. The value means
// something only within its kind; kinds overlap freely.
class IDENTIFIER {
 public:
  constexpr IDENTIFIER() : m_dwIdentifier(0) {}
  constexpr IDENTIFIER(unsigned long value) : m_dwIdentifier(static_cast<DWORD>(value)) {}
  constexpr IDENTIFIER(const IDENTIFIER& other) = default;

  constexpr operator DWORD() const { return m_dwIdentifier; }

  IDENTIFIER& operator=(const IDENTIFIER& other) = default;
  DWORD operator=(unsigned long value) {
    m_dwIdentifier = static_cast<DWORD>(value);
    return m_dwIdentifier;
  }

  friend bool operator==(const IDENTIFIER& a, const IDENTIFIER& b) {
    return a.m_dwIdentifier == b.m_dwIdentifier;
  }
  friend bool operator!=(const IDENTIFIER& a, const IDENTIFIER& b) {
    return a.m_dwIdentifier != b.m_dwIdentifier;
  }
  // Comparisons with plain integers (id == 5) compare the 32-bit values and
  // never go through the implicit conversions, which would be ambiguous.
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  friend bool operator==(const IDENTIFIER& a, T b) {
    return a.m_dwIdentifier == static_cast<DWORD>(b);
  }
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  friend bool operator==(T a, const IDENTIFIER& b) {
    return static_cast<DWORD>(a) == b.m_dwIdentifier;
  }
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  friend bool operator!=(const IDENTIFIER& a, T b) {
    return !(a == b);
  }
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  friend bool operator!=(T a, const IDENTIFIER& b) {
    return !(a == b);
  }

 private:
  DWORD m_dwIdentifier;
};

// Orders identifiers by their unsigned numeric value.
typedef std::less<unsigned long> IDPredictor;

typedef std::list<IDENTIFIER> IdentifierList;
typedef std::set<IDENTIFIER, IDPredictor> IdentifierSet;
typedef std::list<int> IntList;
typedef std::vector<int> IntArray;
typedef std::list<double> RealList;
typedef std::vector<double> RealArray;
typedef std::list<tstring> StringList;
typedef std::deque<tstring> StringQueue;
typedef std::vector<tstring> StringArray;
typedef std::map<IDENTIFIER, tstring, IDPredictor> LanguageStrings;

}  // namespace hbt

#endif
