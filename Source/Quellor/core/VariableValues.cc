// Comparing, copying and judging variable values by their description's
// data type.
#include "ProcessedVariable.h"

namespace {

// A variable counts as an array when its description names a count identifier.
bool IsArray(const hbt::CDeviceVariableInformationObject* info) {
  return info != nullptr && info->CountId != hbt::NULL_IDENTIFIER;
}

// A missing array counts as zero elements.
unsigned ElementCount(const hbt::SDeviceVariableObject& value) {
  return value.pArray ? value.pArray->size() : 0;
}

// The value equals the enumerator at one of the positions listed.
bool MatchesMember(const hbt::SDeviceVariableObject& value, const hbt::IntList& positions,
                   const hbt::CEnumVariableInformationObject& info) {
  // Each position indexes the enumerator list that matches the data type. Negative or out-of-range
  // positions are skipped, never matched.
  for (int position : positions) {
    if (position < 0) continue;
    std::size_t at = static_cast<std::size_t>(position);
    switch (info.Type) {
      case hbt::dvdtStringEnumerator:
        if (at < info.Strings.size() && info.Strings[at] == value.strValue) return true;
        break;
      case hbt::dvdtIntegerEnumerator:
        if (at < info.Ints.size() && info.Ints[at] == value.nValue) return true;
        break;
      case hbt::dvdtRealEnumerator:
        if (at < info.Reals.size() && info.Reals[at] == value.rValue) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// Only ranges of the requested type are checked. Integer variables compare nValue and every other
// type compares rValue. The bounds are inclusive: a range 10..20 accepts 20.
bool InRangeOfType(const hbt::SDeviceVariableObject& value, hbt::RangeType type,
                   const hbt::CRangedDeviceVariableInformationObject& info) {
  for (const hbt::Range& range : info.Ranges) {
    if (range.Type != type) continue;
    if (info.Type == hbt::dvdtInteger) {
      if (range.Min.nValue <= value.nValue && value.nValue <= range.Max.nValue) return true;
    } else if (range.Min.rValue <= value.rValue && value.rValue <= range.Max.rValue) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Compares only the field the data type uses. A null description or any other type gives false, so
// two values never compare equal without a description.
bool compare_varibale_2(const hbt::SDeviceVariableObject& a, const hbt::SDeviceVariableObject& b,
                        const hbt::CDeviceVariableInformationObject* info) {
  if (info == nullptr) return false;
  switch (info->Type) {
    case hbt::dvdtDate:
      return a.dateValue.nMonth == b.dateValue.nMonth && a.dateValue.nDay == b.dateValue.nDay &&
             a.dateValue.nYear == b.dateValue.nYear;
    case hbt::dvdtString:
    case hbt::dvdtStringEnumerator:
      return a.strValue == b.strValue;
    case hbt::dvdtInteger:
    case hbt::dvdtIntegerEnumerator:
      return a.nValue == b.nValue;
    case hbt::dvdtReal:
    case hbt::dvdtRealEnumerator:
      return a.rValue == b.rValue;
    default:
      return false;
  }
}

// Arrays are equal only when their counts match and each element matches in order. Two arrays that
// are both missing count as equal, since both have zero elements.
bool compare_varibale(const hbt::SDeviceVariableObject& a, const hbt::SDeviceVariableObject& b,
                      const hbt::CDeviceVariableInformationObject* info) {
  if (!IsArray(info)) return compare_varibale_2(a, b, info);
  unsigned count = ElementCount(a);
  if (count != ElementCount(b)) return false;
  for (unsigned i = 0; i < count; ++i) {
    if (!compare_varibale_2(*(*a.pArray)[static_cast<int>(i)], *(*b.pArray)[static_cast<int>(i)],
                            info)) {
      return false;
    }
  }
  return true;
}

// Copies only the field the data type uses; the target's other fields are left as they were.
void assign_variable_2(hbt::SDeviceVariableObject& target,
                       const hbt::SDeviceVariableObject& source,
                       const hbt::CDeviceVariableInformationObject* info) {
  if (info == nullptr) return;
  switch (info->Type) {
    case hbt::dvdtDate:
      target.dateValue = source.dateValue;
      break;
    case hbt::dvdtString:
    case hbt::dvdtStringEnumerator:
      target.strValue = source.strValue;
      break;
    case hbt::dvdtInteger:
    case hbt::dvdtIntegerEnumerator:
      target.nValue = source.nValue;
      break;
    case hbt::dvdtReal:
    case hbt::dvdtRealEnumerator:
      target.rValue = source.rValue;
      break;
    default:
      break;
  }
}

void assign_variable(hbt::SDeviceVariableObject& target, const hbt::SDeviceVariableObject& source,
                     const hbt::CDeviceVariableInformationObject* info) {
  if (!IsArray(info)) {
    assign_variable_2(target, source, info);
    return;
  }
  // The target is resized to the source's count, so extra target elements are dropped.
  unsigned count = ElementCount(source);
  hbt::VariableArray& elements = *target.GetArray();
  elements.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    assign_variable_2(*elements[static_cast<int>(i)], *(*source.pArray)[static_cast<int>(i)], info);
  }
}

// Warning selects the enumerator's Warnings list and any other type selects Criticals. The
// dynamic_cast refuses a description whose class does not match its declared type.
bool is_set_2(const hbt::SDeviceVariableObject& value, hbt::RangeType type,
              const hbt::CDeviceVariableInformationObject* info) {
  if (info == nullptr) return false;
  switch (info->Type) {
    case hbt::dvdtStringEnumerator:
    case hbt::dvdtIntegerEnumerator:
    case hbt::dvdtRealEnumerator: {
      auto* enumerated = dynamic_cast<const hbt::CEnumVariableInformationObject*>(info);
      if (enumerated == nullptr) return false;
      return MatchesMember(value, type == hbt::Warning ? enumerated->Warnings : enumerated->Criticals,
                           *enumerated);
    }
    case hbt::dvdtInteger:
    case hbt::dvdtReal: {
      auto* ranged = dynamic_cast<const hbt::CRangedDeviceVariableInformationObject*>(info);
      return ranged != nullptr && InRangeOfType(value, type, *ranged);
    }
    default:
      return false;
  }
}

// An array is set when any element is set; an empty or missing array gives false.
bool is_set(const hbt::SDeviceVariableObject& value, hbt::RangeType type,
            const hbt::CDeviceVariableInformationObject* info) {
  if (!IsArray(info)) return is_set_2(value, type, info);
  unsigned count = ElementCount(value);
  for (unsigned i = 0; i < count; ++i) {
    if (is_set_2(*(*value.pArray)[static_cast<int>(i)], type, info)) return true;
  }
  return false;
}
