// The one reading of a number in the settings file: a whole number in its
// range is read as written and named by nothing; any other text is read as
// the key says and named with what it is read as.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "SettingNumbers.h"

namespace {

using ini::NumberText;
using ini::OutOfRange;
using ini::SNumberKey;

// Fields run in order: name, least, most, default, the effect of the default, and the unit the
// note puts after "whole number of".
const SNumberKey kSeconds = {"Command Time Limit", 1, 86400, 120, "commands run for 120 s",
                             "seconds"};
// Both out-of-range rules are kNearest, so -4 reads as the least, 0, and 7 reads as the most, 3;
// the note then only says what the value is read as.
const SNumberKey kLevel = {"Level", 0, 3, 2, "level 2", "", "setting", OutOfRange::kNearest,
                           OutOfRange::kNearest};
// With kAsWritten a number out of range keeps its own value, so 0 and 11 stay, and the note ends
// with the last field instead of a reading.
const SNumberKey kCount = {"File Count", 1, 10, 10, "10 files", "", "setting",
                           OutOfRange::kAsWritten, OutOfRange::kAsWritten, "start-up stops"};
// Spans all of int, so only a whole number outside int, such as 2147483648, is out of range; it
// falls to the default 1.
const SNumberKey kAnyInt = {"Enabled", INT_MIN, INT_MAX, 1, "on"};

struct ReadCase {
  const SNumberKey* key;
  const char* text;
  NumberText kind;
  long long value;
};

// kWhole is a number in range, kAbsent is empty or blank-only text, kOutOfRange is a whole number
// outside the least and most, and kNotWhole is any other text. value is what the setting is then
// read as, so for kSeconds every kind except kWhole gives 120.
const ReadCase kReadCases[] = {
    {&kSeconds, "120", NumberText::kWhole, 120},
    {&kSeconds, " 30 ", NumberText::kWhole, 30},
    {&kSeconds, "30\r", NumberText::kWhole, 30},
    {&kSeconds, "+30", NumberText::kWhole, 30},
    {&kSeconds, "1", NumberText::kWhole, 1},
    {&kSeconds, "86400", NumberText::kWhole, 86400},
    // A unit, trailing text, letters: the default, never the leading digits.
    {&kSeconds, "2m", NumberText::kNotWhole, 120},
    {&kSeconds, "2400bps", NumberText::kNotWhole, 120},
    {&kSeconds, "15min", NumberText::kNotWhole, 120},
    {&kSeconds, "abc", NumberText::kNotWhole, 120},
    {&kSeconds, "1e3", NumberText::kNotWhole, 120},
    {&kSeconds, "0x10", NumberText::kNotWhole, 120},
    {&kSeconds, "3 0", NumberText::kNotWhole, 120},
    {&kSeconds, "+-3", NumberText::kNotWhole, 120},
    {&kSeconds, "30 ; comment", NumberText::kNotWhole, 120},
    {&kSeconds, "99999999999999999999", NumberText::kNotWhole, 120},
    {&kSeconds, "", NumberText::kAbsent, 120},
    {&kSeconds, " \t", NumberText::kAbsent, 120},
    {&kSeconds, "0", NumberText::kOutOfRange, 120},
    {&kSeconds, "86401", NumberText::kOutOfRange, 120},
    {&kLevel, "-4", NumberText::kOutOfRange, 0},
    {&kLevel, "7", NumberText::kOutOfRange, 3},
    {&kLevel, "3", NumberText::kWhole, 3},
    {&kCount, "0", NumberText::kOutOfRange, 0},
    {&kCount, "11", NumberText::kOutOfRange, 11},
    {&kCount, "5x", NumberText::kNotWhole, 10},
    {&kAnyInt, "-1", NumberText::kWhole, -1},
    {&kAnyInt, "1x", NumberText::kNotWhole, 1},
    {&kAnyInt, "2147483648", NumberText::kOutOfRange, 1},
};

TEST(SettingNumbersTest, AWholeNumberInRangeIsReadAsWrittenAndAnyOtherTextAsTheKeySays) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(std::string(c.key->key) + "=" + c.text);
    const ini::SNumberReading reading = ini::ReadNumber(c.text, *c.key);
    EXPECT_EQ(reading.kind, c.kind);
    EXPECT_EQ(reading.value, c.value);
    // Named exactly when not read as written (an empty text is a key not
    // set, unless asked for).
    const bool named = c.kind == NumberText::kNotWhole || c.kind == NumberText::kOutOfRange;
    EXPECT_EQ(ini::NumberReadingNote(*c.key, c.text).empty(), !named);
  }
}

// The third argument names an empty text as well; without it an empty text gets no note, and a
// whole number in range gets none even when asked.
TEST(SettingNumbersTest, TheNoteQuotesTheTextAndSaysWhatItIsReadAs) {
  const struct {
    const SNumberKey* key;
    const char* text;
    bool nameEmpty;
    const char* note;
  } cases[] = {
      {&kSeconds, "2m", false,
       "\"2m\" is not a whole number of seconds; it is read as 120, as if it were not set: "
       "commands run for 120 s"},
      {&kLevel, "abc", false,
       "\"abc\" is not a whole number; it is read as 2, as if it were not set: level 2"},
      {&kSeconds, "0", false,
       "\"0\" is below 1, the least this setting can be; it is read as 120, as if it were not "
       "set: commands run for 120 s"},
      {&kLevel, "9", false, "\"9\" is above 3, the most this setting can be; it is read as 3"},
      {&kCount, "0", false, "\"0\" is below 1, the least this setting can be; start-up stops"},
      {&kSeconds, "", true,
       "\"\" is empty; it is read as 120, as if it were not set: commands run for 120 s"},
      {&kSeconds, "", false, ""},
      {&kSeconds, "600", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ini::NumberReadingNote(*c.key, c.text, c.nameEmpty), c.note) << c.text;
  }
}

// The full long long range is accepted with blanks and a trailing CR around it; refused are an
// empty text, a bare sign, decimals, group separators, non-ASCII digits, an LF inside the number
// and LLONG_MAX plus one.
TEST(SettingNumbersTest, WholeNumbersHaveOnlyBlanksAroundThem) {
  long long value = 0;
  EXPECT_TRUE(ini::ParseWholeNumber(" -9223372036854775808\r", &value));
  EXPECT_EQ(value, LLONG_MIN);
  for (const char* text : {"", "-", "+", "1.5", "1,000", "١٢", "12\n3", "9223372036854775808"}) {
    EXPECT_FALSE(ini::ParseWholeNumber(text, &value)) << text;
  }
}

}  // namespace
