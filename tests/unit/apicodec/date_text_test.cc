// Dates on the wire: MM/DD/YYYY out, and the same form read back.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "APICmdCruncher.h"

namespace {

// Sets only the three fields that the tests compare.
hbt::Date MakeDate(int month, int day, int year) {
  hbt::Date date;
  date.nMonth = month;
  date.nDay = day;
  date.nYear = year;
  return date;
}

// Month and day are zero-padded to two digits and the year to four, so 99 becomes "0099". Wider
// values and minus signs pass through unpadded, as with -1 and 123456.
TEST(FormatDateTest, MonthFirstWithLeadingZeros) {
  const struct {
    hbt::Date date;
    const char* encoded;
  } cases[] = {
      {MakeDate(1, 1, 2001), "{01/01/2001}"},
      {MakeDate(1, 31, 2001), "{01/31/2001}"},
      {MakeDate(12, 25, 99), "{12/25/0099}"},
      {MakeDate(0, 0, 0), "{00/00/0000}"},
      // Nothing limits the length: out-of-range fields travel whole.
      {MakeDate(-1, 123, 123456), "{-1/123/123456}"},
      {MakeDate(INT_MIN, INT_MIN, INT_MIN), "{-2147483648/-2147483648/-2147483648}"},
  };
  for (const auto& c : cases) EXPECT_EQ(CAPICmdCruncher::Format(c.date), c.encoded);
}

// read is checked whether or not the call succeeds, because out-of-range numbers are still stored.
struct DateCase {
  const char* text;
  bool valid;
  hbt::Date read;  // what the date holds afterwards
};

class BuildDateTest : public ::testing::TestWithParam<DateCase> {};

// The date starts as 7/7/7777, so any case that must leave it untouched shows up.
TEST_P(BuildDateTest, ReadsMonthDayYear) {
  const DateCase& c = GetParam();
  hbt::Date date = MakeDate(7, 7, 7777);
  EXPECT_EQ(CAPICmdCruncher::BuildDateStruct(c.text, date), c.valid);
  EXPECT_EQ(date.nMonth, c.read.nMonth);
  EXPECT_EQ(date.nDay, c.read.nDay);
  EXPECT_EQ(date.nYear, c.read.nYear);
}

const hbt::Date kUntouched = MakeDate(7, 7, 7777);

// The text must have the exact shape: ten characters with slashes third and sixth. Each field is
// then read from its leading number: " 1" gives 1, "+003" gives 3, "1x" gives 1 and "ab" gives 0.
// Only month 1 to 12 and day 1 to 31 are range-checked, and the year is not.
INSTANTIATE_TEST_SUITE_P(
    Texts, BuildDateTest,
    ::testing::Values(
        DateCase{"01/31/2001", true, MakeDate(1, 31, 2001)},
        // The day is not held against the month's length.
        DateCase{"02/31/2001", true, MakeDate(2, 31, 2001)},
        DateCase{"12/01/1999", true, MakeDate(12, 1, 1999)},
        DateCase{" 1/ 2/2001", true, MakeDate(1, 2, 2001)},
        DateCase{"+1/+2/+003", true, MakeDate(1, 2, 3)},
        DateCase{"01/31/-200", true, MakeDate(1, 31, -200)},
        DateCase{"1x/3y/20zz", true, MakeDate(1, 3, 20)},
        // Wrong shape: the date is not touched.
        DateCase{"1/31/2001", false, kUntouched},
        DateCase{"01/31/20011", false, kUntouched},
        DateCase{"2001-01-31", false, kUntouched},
        DateCase{"01-31-2001", false, kUntouched},
        DateCase{"0131/20011", false, kUntouched},
        DateCase{"", false, kUntouched},
        DateCase{nullptr, false, kUntouched},
        // Right shape, numbers out of range: the numbers are stored.
        DateCase{"13/01/2001", false, MakeDate(13, 1, 2001)},
        DateCase{"00/10/2001", false, MakeDate(0, 10, 2001)},
        DateCase{"01/00/2001", false, MakeDate(1, 0, 2001)},
        DateCase{"01/32/2001", false, MakeDate(1, 32, 2001)},
        DateCase{"-1/10/2001", false, MakeDate(-1, 10, 2001)},
        DateCase{"ab/cd/efgh", false, MakeDate(0, 0, 0)}));

// Format adds braces, so they are stripped with substr before the text is read back.
TEST(BuildDateTest, RoundTripsWhatFormatWrites) {
  const hbt::Date original = MakeDate(3, 9, 2024);
  const std::string item = CAPICmdCruncher::Format(original);
  hbt::Date read = MakeDate(0, 0, 0);
  ASSERT_TRUE(CAPICmdCruncher::BuildDateStruct(item.substr(1, item.size() - 2).c_str(), read));
  EXPECT_EQ(read.nMonth, 3);
  EXPECT_EQ(read.nDay, 9);
  EXPECT_EQ(read.nYear, 2024);
}

}  // namespace
