// Typed values of device variables: the data types, the usage flags of
// variable descriptions, and the value record that travels between drivers,
// the device model and the service.
#ifndef HBT_DEVICEVARIABLE_H
#define HBT_DEVICEVARIABLE_H

#include <memory>
#include <vector>

#include "HBT.h"
#include "Identifiers.h"

namespace hbt {

// The enumerator names are external vocabulary: the command API reports a
// variable's type by them.
enum DeviceVariableDataType {
  dvdtDate = 0,
  dvdtString = 1,
  dvdtStringEnumerator = 2,
  dvdtInteger = 3,
  dvdtIntegerEnumerator = 4,
  dvdtReal = 5,
  dvdtRealEnumerator = 6,
  dvdtIdentifier = 7,
};

// Usage flags of a variable description (a 32-bit mask).
inline constexpr DWORD VAR_LOG = 0x00000001;       // written to the data log
inline constexpr DWORD VAR_METER = 0x00000002;     // shown as a meter
inline constexpr DWORD VAR_TEXT = 0x00000004;      // shown as text
inline constexpr DWORD VAR_INTERNAL = 0x80000000;  // for the system's own use

struct Date {
  int nMonth;  // 1..12
  int nDay;    // 1..31
  int nYear;   // four digits
};

class VariableArray;

// The value of one variable. Which member carries it depends on the
// variable's DeviceVariableDataType; an array variable (one whose
// description names a count variable) carries its value in the elements.
class SDeviceVariableObject : public CHBTObject {
 public:
  SDeviceVariableObject();
  SDeviceVariableObject(const SDeviceVariableObject& other);
  ~SDeviceVariableObject() override;

  // Deep copy. Assigning a value without elements empties the target's
  // element array but keeps it, so pointers from GetArray() stay valid.
  SDeviceVariableObject& operator=(const SDeviceVariableObject& other);

  // Values without elements are equal when text, identifier and number
  // storage agree (a NaN real is never equal); values with elements are
  // equal when their elements are, pairwise.
  bool operator==(const SDeviceVariableObject& other) const;
  bool operator!=(const SDeviceVariableObject& other) const { return !(*this == other); }

  // The element array, created empty on the first call (either form); the
  // pointer stays the same for the value's life.
  VariableArray* GetArray();
  const VariableArray* GetArray() const;

  tstring strValue;
  IDENTIFIER idValue;
  union {
    int nValue;
    double rValue;
    Date dateValue;
  };
  // Owned; absent until first asked for.
  mutable std::unique_ptr<VariableArray> pArray;

 private:
  unsigned ElementCount() const;
};

// The ordered, owned elements of an array variable. Every slot holds an
// element once resize has run. Indexing is unchecked: stay below size().
class VariableArray {
 public:
  VariableArray();
  VariableArray(const VariableArray&) = delete;
  VariableArray& operator=(const VariableArray&) = delete;
  virtual ~VariableArray();

  unsigned size() const { return static_cast<unsigned>(m_Elements.size()); }
  // Keeps the elements below n, deletes those above, and fills new slots
  // with default values.
  void resize(unsigned n);

  SDeviceVariableObject* operator[](int index) { return m_Elements[index].get(); }
  const SDeviceVariableObject* operator[](int index) const { return m_Elements[index].get(); }

 private:
  std::vector<std::unique_ptr<SDeviceVariableObject>> m_Elements;
};

}  // namespace hbt

#endif
