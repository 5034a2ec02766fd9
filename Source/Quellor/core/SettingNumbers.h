// How a number in the settings file is read: one rule for every number the
// daemon takes from it, so that the getters that act on a value, the
// start-up's review that names it and the pages that write it agree.
//
// A number is a whole decimal number, blanks around it allowed, an optional
// sign in front: "2m", "2400bps", "1e3", "0x10" or "abc" are not numbers.
// Such a text is read as if the key were not set, that is as its default,
// and never as the digits it starts with: "2m" is not 2 seconds. An empty
// or blank value is a key not set. A whole number outside the key's range
// is read as the key says (its default, the nearest bound, or as written).
#ifndef QUELLOR_CORE_SETTINGNUMBERS_H
#define QUELLOR_CORE_SETTINGNUMBERS_H

#include <string>
#include <string_view>

namespace ini {

// The text as a whole number, blanks (a carriage return included) around
// it allowed; false when it is none or does not fit 64 bits.
bool ParseWholeNumber(std::string_view text, long long* value);

// How a whole number on one side of a key's range is read.
enum class OutOfRange {
  kFallback,   // as the key's default
  kNearest,    // as the bound it passed
  kAsWritten,  // as written; what that does is the key's asWrittenMeaning
};

// A key holding a whole number.
struct SNumberKey {
  const char* key;
  long long lowest;
  long long highest;
  // What a key that is not set is read as, and that in words ("the pages
  // refresh every 15 s").
  long long fallback;
  const char* fallbackMeaning;
  // "seconds": the note says "not a whole number of seconds".
  const char* unit = "";
  // "delay": the note says "the least this delay can be".
  const char* noun = "setting";
  OutOfRange below = OutOfRange::kFallback;
  OutOfRange above = OutOfRange::kFallback;
  const char* asWrittenMeaning = "";
  // The default in words where it is not one number (a default that
  // depends on who reads the key); empty: the number.
  const char* fallbackText = "";
};

enum class NumberText { kAbsent, kWhole, kNotWhole, kOutOfRange };

struct SNumberReading {
  NumberText kind;
  // The number the daemon uses.
  long long value;
};

SNumberReading ReadNumber(std::string_view text, const SNumberKey& key);

// Why a text is not read as written and what it is read as instead, e.g.
// `"2m" is not a whole number of seconds; it is read as 120, as if it were
// not set: ...`; empty for a text read as written. An empty text is named
// (`"" is empty; ...`) only when nameEmpty is set: where a number is
// needed although the key may be left out.
std::string NumberReadingNote(const SNumberKey& key, const std::string& text,
                              bool nameEmpty = false);

}  // namespace ini

#endif
