/*
 * Decides how each numeric code is converted and carries out the conversions. ConversionOf picks a
 * kind per code, the parsers turn a field's text into an int, a real or a Date, and
 * EnumerationText names an enumerated value. The band builders scale MinMax, Warning and Critical
 * bands from a nominal value. The number parsers read only blanks, a sign and digits (plus a point
 * for reals) and hand just that prefix to strtol or strtod, returning false rather than a default.
 */
#include "KelvaneConversions.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace hbt {
namespace kelvane {

Conversion ConversionOf(int code) {
  switch (code) {
    case 56: case 84:
      return cvText;
    case 39:
      return cvName;
    case 23: case 37: case 38: case 46: case 54: case 57: case 60: case 81:
      return cvInteger;
    case 20: case 36: case 40: case 41: case 42: case 48: case 49: case 50:
    case 64: case 69: case 70: case 71: case 73: case 74: case 75:
      return cvReal;
    case 43: case 44: case 45: case 51: case 52: case 53: case 65: case 66:
    case 67: case 77: case 78: case 79:
      return cvRealTenth;
    case 68:
      return cvOutputFrequency;
    case 47:
      return cvInputLineCount;
    case 72:
      return cvOutputLineCount;
    case 16: case 17: case 18: case 22: case 76: case 82: case 87:
      return cvEnumeration;
    case 19:
      return cvBatteryCondition;
    case 24:
      return cvBatteryVoltage;
    case 21:
      return cvDate;
    case 58:
      return cvNominalInputFrequency;
    case 59:
      return cvNominalInputVoltage;
    case 61:
      return cvNominalOutputFrequency;
    case 62:
      return cvNominalOutputPower;
    case 63:
      return cvNominalOutputVoltage;
    default:
      // Codes 1 to 15 are alarm flags; every other unlisted code converts to nothing.
      return code >= 1 && code <= 15 ? cvAlarmFlag : cvNone;
  }
}

// 0 or less gives 1, and counts above kMaxLineCount give kMaxLineCount.
int ClampLineCount(int count) {
  if (count < 1) return 1;
  if (count > kMaxLineCount) return kMaxLineCount;
  return count;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips blanks and an optional sign; the index of the first digit.
std::size_t NumberStart(const tstring& field, std::size_t* signEnd) {
  // Only spaces are skipped, not tabs; the returned index and *signEnd are the same position.
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
  *signEnd = i;
  return i;
}

}  // namespace

bool ParseInteger(const tstring& field, int* value) {
  std::size_t start = 0;
  std::size_t i = NumberStart(field, &start);
  while (i < field.size() && IsDigit(field[i])) ++i;
  // No digit after the blanks and sign means failure: " -" and "x1" both return false and leave
  // *value unchanged.
  if (i == start) return false;
  // Only the sign and digits reach strtol, so nothing else it accepts
  // (hex, blanks, locale forms) can slip in.
  const tstring number = field.substr(0, i);
  errno = 0;
  const long parsed = std::strtol(number.c_str(), nullptr, 10);
  // errno catches values beyond long, and the bounds catch values beyond int where long is wider;
  // " -42x" yields -42.
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

bool ParseReal(const tstring& field, double* value) {
  std::size_t start = 0;
  std::size_t i = NumberStart(field, &start);
  std::size_t digits = 0;
  while (i < field.size() && IsDigit(field[i])) ++i, ++digits;
  if (i < field.size() && field[i] == '.') {
    ++i;
    while (i < field.size() && IsDigit(field[i])) ++i, ++digits;
  }
  // No exponent is read, so "1.5e3" gives 1.5; ".5" gives 0.5 because digits on either side of the
  // point count.
  if (digits == 0) return false;
  const tstring number = field.substr(0, i);
  const double parsed = std::strtod(number.c_str(), nullptr);
  // A digit string long enough to overflow double gives infinity and is refused.
  if (!std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

// Reads up to two month digits, two day digits and four year digits in turn. A part that is short
// or missing stops the parse and leaves later parts at 0, so "7" gives month 7, day 0, year 0.
Date ParseDate(const tstring& field) {
  Date date{0, 0, 0};
  int* parts[] = {&date.nMonth, &date.nDay, &date.nYear};
  const std::size_t widths[] = {2, 2, 4};
  std::size_t pos = 0;
  for (int p = 0; p < 3; ++p) {
    std::size_t got = 0;
    int part = 0;
    while (got < widths[p] && pos < field.size() && IsDigit(field[pos])) {
      part = part * 10 + (field[pos] - '0');
      ++got;
      ++pos;
    }
    if (got == 0) break;
    *parts[p] = part;
    if (got < widths[p]) break;
  }
  return date;
}

// Values a case does not name get that case's fallback text (for 22, a value of 3 gives "OK"), and
// codes without texts give nullptr.
const char* EnumerationText(int code, int value) {
  switch (code) {
    case 22:  // battery status
      return value == 1 ? "Low" : value == 2 ? "Depleted" : "OK";
    case 18:  // charge state
      return value == 1 ? "Charging" : value == 2 ? "Resting"
             : value == 3 ? "Discharging" : "Floating";
    case 19:  // battery condition
      return value == 1 ? "Weak" : value == 2 ? "Replace" : "Good";
    case 76: {  // output source
      static const char* const kSources[] = {"Normal", "Battery", "Bypass", "Reducer", "Booster"};
      return value >= 0 && value <= 4 ? kSources[value] : "Other";
    }
    case 87: {  // self-test result, worded as the variable's enumerators
      static const char* const kResults[] = {"No Test", "Passed", "In Progress",
                                             "General Test Failed", "Battery Test Failed",
                                             "Deep Battery Test Failed"};
      return value >= 0 && value <= 5 ? kResults[value] : "No Test";
    }
    case 16:  // audible alarm
      return value == 1 ? "Disabled" : value == 3 ? "Muted"
             : value == 4 ? "Disabled Until Low Battery" : "Enabled";
    case 82:  // shutdown type
      return value == 2 ? "Entire UPS" : "Output";
    case 17:  // auto restart
      return value == 2 ? "Disabled" : "Enabled";
    default:
      return nullptr;
  }
}

BandList InputVoltageBands(double nominal) {
  // Rounds the nominal up to a multiple of 20: 230 gives x = 240, so MinMax 120 to 340, Critical
  // 120 to 150, Warning 150 to 210 and 289 to 319, and Critical 319 to 340.
  const double x = 20 * std::trunc((nominal + 19) / 20);
  return {
      {MinMax, 0.5 * x, std::trunc(1.417 * x)},
      {Critical, 0.5 * x, std::trunc(0.625 * x)},
      {Warning, std::trunc(0.625 * x), std::trunc(0.875 * x)},
      {Warning, std::trunc(1.208 * x), std::trunc(1.333 * x)},
      {Critical, std::trunc(1.333 * x), std::trunc(1.417 * x)},
  };
}

BandList OutputVoltageBands(double nominal) {
  // For 120, x = 120: MinMax runs from 69.96 (0.583 × x, the product as is) to 170, with Critical
  // 69.96 to 99 and 140 to 170.
  const double x = 20 * std::trunc((nominal + 19) / 20);
  return {
      {MinMax, 0.583 * x, std::trunc(1.417 * x)},
      {Critical, 0.583 * x, std::trunc(0.833 * x)},
      {Critical, std::trunc(1.167 * x), std::trunc(1.417 * x)},
  };
}

// For f = 60: MinMax 0 to 70, Warning 55 to 57 and 63 to 65, Critical 0 to 55 and 65 to 70.
BandList FrequencyBands(double f) {
  return {
      {MinMax, 0, std::trunc(f + 10)},
      {Warning, std::trunc(f - 5), std::trunc(f - 3)},
      {Warning, std::trunc(f + 3), std::trunc(f + 5)},
      {Critical, 0, std::trunc(f - 5)},
      {Critical, std::trunc(f + 5), std::trunc(f + 10)},
  };
}

// A single MinMax band from 0 to the nominal value.
BandList PowerBands(double nominal) { return {{MinMax, 0, nominal}}; }

}  // namespace kelvane
}  // namespace hbt
