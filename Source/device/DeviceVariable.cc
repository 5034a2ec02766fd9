/*
 * Holds one device value: a string, an identifier, a union of scalars whose widest member is the
 * date, and an optional array of owned element values. Copying and equality work on the union's
 * raw bytes, so every constructor zeroes those bytes first.
 */
#include "DeviceVariable.h"

#include <cstring>

namespace hbt {

SDeviceVariableObject::SDeviceVariableObject() : idValue(NULL_IDENTIFIER) {
  // Zero the whole union, padding included: equality compares its bytes.
  std::memset(static_cast<void*>(&dateValue), 0, sizeof(dateValue));
  static_assert(sizeof(dateValue) >= sizeof(rValue), "the date is the widest member");
}

// Delegating to the default constructor first gives a null array and a zeroed union before
// operator= copies into them.
SDeviceVariableObject::SDeviceVariableObject(const SDeviceVariableObject& other)
    : SDeviceVariableObject() {
  *this = other;
}

SDeviceVariableObject::~SDeviceVariableObject() = default;

unsigned SDeviceVariableObject::ElementCount() const {
  return pArray ? pArray->size() : 0;
}

// Arrays are copied element by element over the existing elements. For example, a two-element
// source copied over a five-element target leaves two elements.
SDeviceVariableObject& SDeviceVariableObject::operator=(const SDeviceVariableObject& other) {
  if (this == &other) return *this;
  strValue = other.strValue;
  idValue = other.idValue;
  std::memcpy(static_cast<void*>(&dateValue), &other.dateValue, sizeof(dateValue));

  const unsigned count = other.ElementCount();
  if (count > 0) {
    VariableArray& mine = *GetArray();
    mine.resize(count);
    for (unsigned i = 0; i < count; ++i) *mine[i] = *(*other.pArray)[i];
  } else if (pArray) {
    // Emptied rather than deleted: callers may still hold GetArray().
    pArray->resize(0);
  }
  return *this;
}

// When either side has elements, only the elements are compared and the scalar fields are ignored.
// When neither side has elements, the scalar fields decide.
bool SDeviceVariableObject::operator==(const SDeviceVariableObject& other) const {
  const unsigned count = ElementCount();
  const unsigned otherCount = other.ElementCount();
  if (count == 0 && otherCount == 0) {
    return std::memcmp(&dateValue, &other.dateValue, sizeof(dateValue)) == 0 &&
           strValue == other.strValue && idValue == other.idValue &&
           rValue == other.rValue;
  }
  if (count != otherCount) return false;
  for (unsigned i = 0; i < count; ++i) {
    if (*(*pArray)[i] != *(*other.pArray)[i]) return false;
  }
  return true;
}

VariableArray* SDeviceVariableObject::GetArray() {
  if (!pArray) pArray.reset(new VariableArray);
  return pArray.get();
}

const VariableArray* SDeviceVariableObject::GetArray() const {
  // Even the const form creates the array on demand, so asking for it brings it into being.
  if (!pArray) pArray.reset(new VariableArray);
  return pArray.get();
}

VariableArray::VariableArray() = default;

VariableArray::~VariableArray() = default;

// New slots always hold default values and are never null; shrinking drops the trailing elements.
void VariableArray::resize(unsigned n) {
  const size_t old = m_Elements.size();
  m_Elements.resize(n);
  for (size_t i = old; i < n; ++i) m_Elements[i].reset(new SDeviceVariableObject);
}

}  // namespace hbt
