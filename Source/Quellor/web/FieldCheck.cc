#include "FieldCheck.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "NumberText.h"

namespace webform {
namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[128];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

template <typename T, typename Show>
std::string Joined(const std::vector<T>& items, Show show) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ",";
    out += show(items[i]);
  }
  return out;
}

const hbt::RangeList* RangesOf(const hbt::CDeviceVariableInformationObject& info) {
  const auto* ranged = dynamic_cast<const hbt::CRangedDeviceVariableInformationObject*>(&info);
  return ranged != nullptr ? &ranged->Ranges : nullptr;
}

const hbt::CEnumVariableInformationObject* EnumOf(
    const hbt::CDeviceVariableInformationObject& info) {
  return dynamic_cast<const hbt::CEnumVariableInformationObject*>(&info);
}

std::string MemberListError(const char* name, const std::string& list) {
  return std::string("Error:  ") + name + " must be a member of the following list " + list;
}

std::string NumberError(const char* name) {
  return std::string("Error:  ") + name + " must be a number";
}

// "M/D/Y" with three whole numbers and nothing else.
bool ParseDate(const std::string& text, hbt::Date& date) {
  const std::size_t first = text.find('/');
  const std::size_t second = first == std::string::npos ? first : text.find('/', first + 1);
  if (second == std::string::npos) return false;
  int month = 0, day = 0, year = 0;
  if (!ParseInt(text.substr(0, first), month) ||
      !ParseInt(text.substr(first + 1, second - first - 1), day) ||
      !ParseInt(text.substr(second + 1), year)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1000) return false;
  date.nMonth = month;
  date.nDay = day;
  date.nYear = year;
  return true;
}

bool CheckText(const hbt::CDeviceVariableInformationObject& info, const char* name,
               const std::string& text, hbt::SDeviceVariableObject& value, std::string& error) {
  if (const hbt::RangeList* ranges = RangesOf(info)) {
    for (const hbt::Range& range : *ranges) {
      if (range.Type != hbt::MinMax) continue;
      const long length = static_cast<long>(text.size());
      if (length < range.Min.nLength || length > range.Max.nLength) {
        error = std::string("Error:  ") + name + " must be between " +
                Printf("%d and %d", range.Min.nLength, range.Max.nLength) + " characters in length";
        return false;
      }
    }
  }
  value.strValue = text;
  return true;
}

bool CheckTextEnumerator(const hbt::CDeviceVariableInformationObject& info, const char* name,
                         const std::string& text, hbt::SDeviceVariableObject& value,
                         std::string& error) {
  const auto* enumerated = EnumOf(info);
  if (enumerated != nullptr && !enumerated->Strings.empty()) {
    const auto& strings = enumerated->Strings;
    if (std::find(strings.begin(), strings.end(), text) == strings.end()) {
      error = MemberListError(name, Joined(strings, [](const hbt::tstring& s) { return s; }));
      return false;
    }
  }
  value.strValue = text;
  return true;
}

std::string IntegerRangeError(const char* name, const hbt::Range& range) {
  return std::string("Error:  ") + name + " must be between " +
         Printf("%d and %d", range.Min.nValue, range.Max.nValue);
}

bool CheckInteger(const hbt::CDeviceVariableInformationObject& info, const char* name,
                  const std::string& text, hbt::SDeviceVariableObject& value, std::string& error) {
  int number = 0;
  const bool parsed = ParseInt(text, number);
  if (const hbt::RangeList* ranges = RangesOf(info)) {
    for (const hbt::Range& range : *ranges) {
      if (range.Type != hbt::MinMax) continue;
      if (!parsed || number < range.Min.nValue || number > range.Max.nValue) {
        error = IntegerRangeError(name, range);
        return false;
      }
    }
  }
  if (!parsed) {
    error = NumberError(name);
    return false;
  }
  value.nValue = number;
  return true;
}

bool CheckIntegerEnumerator(const hbt::CDeviceVariableInformationObject& info, const char* name,
                            const std::string& text, hbt::SDeviceVariableObject& value,
                            std::string& error) {
  int number = 0;
  const bool parsed = ParseInt(text, number);
  const auto* enumerated = EnumOf(info);
  if (enumerated != nullptr && !enumerated->Ints.empty()) {
    const auto& ints = enumerated->Ints;
    if (!parsed || std::find(ints.begin(), ints.end(), number) == ints.end()) {
      error = MemberListError(name, Joined(ints, [](int n) { return Printf("%d", n); }));
      return false;
    }
  }
  if (!parsed) {
    error = NumberError(name);
    return false;
  }
  value.nValue = number;
  return true;
}

bool CheckReal(const hbt::CDeviceVariableInformationObject& info, const char* name,
               const std::string& text, hbt::SDeviceVariableObject& value, std::string& error) {
  double number = 0;
  const bool parsed = ParseReal(text, number);
  if (const hbt::RangeList* ranges = RangesOf(info)) {
    for (const hbt::Range& range : *ranges) {
      if (range.Type != hbt::MinMax) continue;
      if (!parsed || number < range.Min.rValue || number > range.Max.rValue) {
        error = std::string("Error:  ") + name + " must be between " +
                Printf("%f and %f", range.Min.rValue, range.Max.rValue);
        return false;
      }
    }
  }
  if (!parsed) {
    error = NumberError(name);
    return false;
  }
  value.rValue = number;
  return true;
}

bool CheckRealEnumerator(const hbt::CDeviceVariableInformationObject& info, const char* name,
                         const std::string& text, hbt::SDeviceVariableObject& value,
                         std::string& error) {
  double number = 0;
  const bool parsed = ParseReal(text, number);
  const auto* enumerated = EnumOf(info);
  if (enumerated != nullptr && !enumerated->Reals.empty()) {
    const auto& reals = enumerated->Reals;
    if (!parsed || std::find(reals.begin(), reals.end(), number) == reals.end()) {
      error = MemberListError(name, Joined(reals, [](double r) { return Printf("%f", r); }));
      return false;
    }
  }
  if (!parsed) {
    error = NumberError(name);
    return false;
  }
  value.rValue = number;
  return true;
}

}  // namespace

bool ParseWholeNumber(const std::string& text, long& value) {
  return numbertext::ParseLong(Trimmed(text), value);
}

bool ParseInt(const std::string& text, int& value) {
  return numbertext::ParseInt(Trimmed(text), value);
}

bool ParseReal(const std::string& text, double& value) {
  return numbertext::ParseReal(Trimmed(text), value);
}

bool CheckFieldValue(const hbt::CDeviceVariableInformationObject& info, const char* name,
                     const std::string& text, hbt::SDeviceVariableObject& value,
                     std::string& error) {
  if (name == nullptr) name = "";
  switch (info.Type) {
    case hbt::dvdtDate:
      if (!ParseDate(text, value.dateValue)) {
        error = std::string("Error:  Invalid Date Format for ") + name;
        return false;
      }
      return true;
    case hbt::dvdtString:
      return CheckText(info, name, text, value, error);
    case hbt::dvdtStringEnumerator:
      return CheckTextEnumerator(info, name, text, value, error);
    case hbt::dvdtInteger:
      return CheckInteger(info, name, text, value, error);
    case hbt::dvdtIntegerEnumerator:
      return CheckIntegerEnumerator(info, name, text, value, error);
    case hbt::dvdtReal:
      return CheckReal(info, name, text, value, error);
    case hbt::dvdtRealEnumerator:
      return CheckRealEnumerator(info, name, text, value, error);
    default:
      error = std::string("Error:  Unknown paremter type: ") + name;
      return false;
  }
}

}  // namespace webform
