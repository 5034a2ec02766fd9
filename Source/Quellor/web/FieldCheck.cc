/*
 * Turns the text of one form field into a device value. CheckFieldValue switches on the variable's
 * data type and hands the text to the date reader or to a checker for texts, text enumerators,
 * numbers or number enumerators. The integer and real checks share two templates, which take their
 * reading, bounds, display and storage from IntegerKind or RealKind. Limits come only from the
 * MinMax entries of a ranged description, and enumerators only from an enum description, each
 * found by dynamic_cast. A description of neither kind sets no limit. The public readers strip
 * blanks and tabs and leave the reading to numbertext.
 */
#include "FieldCheck.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "NumberText.h"

namespace webform {
namespace {

// Only spaces and tabs are stripped, from both ends; a text of nothing else gives "". For " 42\t",
// first is 1 and last is 2, so substr(1, 2) gives "42".
std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts anything longer than 127 characters, so only short texts such as numbers and
// their ranges go through here.
std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[128];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Items are separated by a bare comma, so {1, 2, 3} shows as "1,2,3"; an empty list gives "".
template <typename T, typename Show>
std::string Joined(const std::vector<T>& items, Show show) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ",";
    out += show(items[i]);
  }
  return out;
}

// Null when the description carries no ranges, which the checks take as no limit.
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
  // When the first slash is missing, second stays npos, so one test refuses both a missing first
  // and a missing second slash.
  const std::size_t second = first == std::string::npos ? first : text.find('/', first + 1);
  if (second == std::string::npos) return false;
  int month = 0, day = 0, year = 0;
  if (!ParseInt(text.substr(0, first), month) ||
      !ParseInt(text.substr(first + 1, second - first - 1), day) ||
      !ParseInt(text.substr(second + 1), year)) {
    return false;
  }
  // The day is bounded by 31 whatever the month, and the year must have at least four digits'
  // worth: "1/2/99" is refused.
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1000) return false;
  date.nMonth = month;
  date.nDay = day;
  date.nYear = year;
  return true;
}

// Every MinMax range must hold at once, and the first one broken gives the message. With Min 1 and
// Max 8, "ABCDEFGHI" has length 9 and is refused with "must be between 1 and 8 characters in
// length". Other range types are skipped.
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
  // An enum description with no strings accepts any text.
  if (enumerated != nullptr && !enumerated->Strings.empty()) {
    const auto& strings = enumerated->Strings;
    // The match is exact, so it is case-sensitive and does not ignore blanks.
    if (std::find(strings.begin(), strings.end(), text) == strings.end()) {
      error = MemberListError(name, Joined(strings, [](const hbt::tstring& s) { return s; }));
      return false;
    }
  }
  value.strValue = text;
  return true;
}

// What the integer and real checks need of their type.
struct IntegerKind {
  typedef int Number;
  static bool Parse(const std::string& text, int& n) { return ParseInt(text, n); }
  static int Min(const hbt::Range& range) { return range.Min.nValue; }
  static int Max(const hbt::Range& range) { return range.Max.nValue; }
  static const hbt::IntArray& Enumerators(const hbt::CEnumVariableInformationObject& e) {
    return e.Ints;
  }
  static std::string Show(int n) { return Printf("%d", n); }
  static void Store(int n, hbt::SDeviceVariableObject& value) { value.nValue = n; }
};

struct RealKind {
  typedef double Number;
  static bool Parse(const std::string& text, double& n) { return ParseReal(text, n); }
  static double Min(const hbt::Range& range) { return range.Min.rValue; }
  static double Max(const hbt::Range& range) { return range.Max.rValue; }
  static const hbt::RealArray& Enumerators(const hbt::CEnumVariableInformationObject& e) {
    return e.Reals;
  }
  // "%f" shows six decimals, so a bound of 1.5 reads "1.500000" in a message.
  static std::string Show(double n) { return Printf("%f", n); }
  static void Store(double n, hbt::SDeviceVariableObject& value) { value.rValue = n; }
};

template <typename Kind>
bool CheckNumber(const hbt::CDeviceVariableInformationObject& info, const char* name,
                 const std::string& text, hbt::SDeviceVariableObject& value, std::string& error) {
  // The number is read before the ranges are looked at, so that text that does not parse can still
  // be reported against a range.
  typename Kind::Number number = 0;
  const bool parsed = Kind::Parse(text, number);
  if (const hbt::RangeList* ranges = RangesOf(info)) {
    for (const hbt::Range& range : *ranges) {
      if (range.Type != hbt::MinMax) continue;
      // Text that does not parse fails the first MinMax range with that range's message. For
      // example, "abc" against 0..100 reads "must be between 0 and 100". The plain number message
      // appears only when no MinMax range exists.
      if (!parsed || number < Kind::Min(range) || number > Kind::Max(range)) {
        error = std::string("Error:  ") + name + " must be between " +
                Kind::Show(Kind::Min(range)) + " and " + Kind::Show(Kind::Max(range));
        return false;
      }
    }
  }
  if (!parsed) {
    error = NumberError(name);
    return false;
  }
  Kind::Store(number, value);
  return true;
}

template <typename Kind>
bool CheckNumberEnumerator(const hbt::CDeviceVariableInformationObject& info, const char* name,
                           const std::string& text, hbt::SDeviceVariableObject& value,
                           std::string& error) {
  typename Kind::Number number = 0;
  const bool parsed = Kind::Parse(text, number);
  const auto* enumerated = EnumOf(info);
  if (enumerated != nullptr && !Kind::Enumerators(*enumerated).empty()) {
    const auto& members = Kind::Enumerators(*enumerated);
    // std::find compares with ==, so a real must equal a member exactly. Text that does not parse
    // gets the member list, not the number message, whenever members exist.
    if (!parsed || std::find(members.begin(), members.end(), number) == members.end()) {
      error = MemberListError(name, Joined(members, Kind::Show));
      return false;
    }
  }
  if (!parsed) {
    error = NumberError(name);
    return false;
  }
  Kind::Store(number, value);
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
  // A null name becomes "" so that the message concatenations below never meet a null pointer.
  if (name == nullptr) name = "";
  switch (info.Type) {
    case hbt::dvdtDate:
      // A date touches only dateValue, and only on success.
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
      return CheckNumber<IntegerKind>(info, name, text, value, error);
    case hbt::dvdtIntegerEnumerator:
      return CheckNumberEnumerator<IntegerKind>(info, name, text, value, error);
    case hbt::dvdtReal:
      return CheckNumber<RealKind>(info, name, text, value, error);
    case hbt::dvdtRealEnumerator:
      return CheckNumberEnumerator<RealKind>(info, name, text, value, error);
    default:
      error = std::string("Error:  Unknown paremter type: ") + name;
      return false;
  }
}

}  // namespace webform
