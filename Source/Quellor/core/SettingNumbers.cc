/*
 * Reads a settings text as a whole number under a key's range and rules, and puts into words why a
 * text is not read as written. ParseWholeNumber trims the text and converts it. ReadNumber sorts
 * the text into absent, not whole, out of range or whole, and picks the value the daemon uses.
 * NumberReadingNote calls ReadNumber again and phrases each case from the same key fields, so the
 * note a reader sees names exactly the value the getters act on.
 */
#include "SettingNumbers.h"

#include <charconv>

namespace ini {
namespace {

const char kBlanks[] = " \t\r";

// A text of blanks alone gives an empty view, so "  \r" counts as a key not set rather than as a
// bad number.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::string_view();
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Only the side's rule decides: for a key with lowest 1 and below kNearest, a written -3 is read
// as 1.
long long ReadOutside(OutOfRange rule, long long written, long long bound, const SNumberKey& key) {
  switch (rule) {
    case OutOfRange::kNearest: return bound;
    case OutOfRange::kAsWritten: return written;
    case OutOfRange::kFallback: break;
  }
  return key.fallback;
}

std::string FallbackText(const SNumberKey& key) {
  // A non-empty fallbackText wins over the number, for defaults that depend on who reads the key.
  if (*key.fallbackText != '\0') return key.fallbackText;
  return std::to_string(key.fallback);
}

std::string AsIfNotSet(const SNumberKey& key) {
  return "it is read as " + FallbackText(key) + ", as if it were not set: " + key.fallbackMeaning;
}

// What a whole number past one bound is read as, in words.
std::string OutsideReading(OutOfRange rule, long long bound, const SNumberKey& key) {
  switch (rule) {
    case OutOfRange::kNearest: return "it is read as " + std::to_string(bound);
    case OutOfRange::kAsWritten: return key.asWrittenMeaning;
    case OutOfRange::kFallback: break;
  }
  return AsIfNotSet(key);
}

}  // namespace

bool ParseWholeNumber(std::string_view text, long long* value) {
  const std::string_view number = Trimmed(text);
  if (number.empty()) return false;
  const char* first = number.data();
  const char* last = first + number.size();
  // from_chars takes a minus sign but not a plus.
  if (*first == '+' && number.size() > 1 && first[1] != '-') ++first;
  long long parsed = 0;
  const std::from_chars_result result = std::from_chars(first, last, parsed);
  // Requiring ptr to reach the end rejects trailing text: for "2m" from_chars stops at 'm', so the
  // whole text fails instead of giving 2. A number past 64 bits gives result_out_of_range and
  // fails too.
  if (result.ec != std::errc() || result.ptr != last) return false;
  *value = parsed;
  return true;
}

SNumberReading ReadNumber(std::string_view text, const SNumberKey& key) {
  if (Trimmed(text).empty()) return {NumberText::kAbsent, key.fallback};
  long long number = 0;
  if (!ParseWholeNumber(text, &number)) return {NumberText::kNotWhole, key.fallback};
  if (number < key.lowest) {
    return {NumberText::kOutOfRange, ReadOutside(key.below, number, key.lowest, key)};
  }
  if (number > key.highest) {
    return {NumberText::kOutOfRange, ReadOutside(key.above, number, key.highest, key)};
  }
  return {NumberText::kWhole, number};
}

std::string NumberReadingNote(const SNumberKey& key, const std::string& text, bool nameEmpty) {
  const SNumberReading reading = ReadNumber(text, key);
  const std::string quoted = "\"" + text + "\" is ";
  switch (reading.kind) {
    case NumberText::kWhole: return "";
    case NumberText::kAbsent:
      // An absent key is normally the documented default and needs no note.
      if (!nameEmpty) return "";
      return quoted + "empty; " + AsIfNotSet(key);
    case NumberText::kNotWhole: {
      std::string what = "not a whole number";
      if (*key.unit != '\0') what += std::string(" of ") + key.unit;
      return quoted + what + "; " + AsIfNotSet(key);
    }
    case NumberText::kOutOfRange: break;
  }
  // This case is reached only after ReadNumber parsed the text, so this parse succeeds. A number
  // that is not below lowest must be above highest.
  long long number = 0;
  ParseWholeNumber(text, &number);
  if (number < key.lowest) {
    return quoted + "below " + std::to_string(key.lowest) + ", the least this " + key.noun +
           " can be; " + OutsideReading(key.below, key.lowest, key);
  }
  return quoted + "above " + std::to_string(key.highest) + ", the most this " + key.noun +
         " can be; " + OutsideReading(key.above, key.highest, key);
}

}  // namespace ini
