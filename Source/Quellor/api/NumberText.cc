/*
 * Reads whole texts as decimal long, int or double, refusing empty text, trailing characters,
 * out-of-range values and non-decimal forms. ParseInt narrows ParseLong's result, and each reader
 * writes its output only when the whole text is accepted.
 */
#include "NumberText.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace numbertext {

bool ParseLong(const std::string& text, long& value) {
  if (text.empty()) return false;
  const char first = text[0];
  // strtol would skip leading blanks itself.
  if (!(first == '+' || first == '-' || (first >= '0' && first <= '9'))) return false;
  // strtol leaves errno alone on success, so clearing it makes ERANGE mean this call overflowed.
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
  value = number;
  return true;
}

bool ParseInt(const std::string& text, int& value) {
  long number = 0;
  if (!ParseLong(text, number) || number < INT_MIN || number > INT_MAX) return false;
  value = static_cast<int>(number);
  return true;
}

bool ParseReal(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char first = text[0];
  if (!(first == '+' || first == '-' || first == '.' || (first >= '0' && first <= '9'))) {
    return false;
  }
  // Hexadecimal forms, infinities and NaNs are not decimal numbers.
  if (text.find_first_of("xXiInN") != std::string::npos) return false;
  errno = 0;
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // A lone "+" leaves end at the start and "12abc" leaves it on 'a', so both are refused.
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(number)) {
    return false;
  }
  value = number;
  return true;
}

}  // namespace numbertext
