/*
 * Checks DBDateTime, a stamp kept as text in year/month/day hour:minute:second form. The tests
 * cover which texts Init accepts, how invalid and date-only values compare, the month/day/year
 * reader and the date part. They also cover day arithmetic, which tests run after setting a zone
 * with ZoneGuard and a time with FakeClock.
 */
#include "DBDateTime.h"

#include <gtest/gtest.h>

#include "LogTestUtil.h"

using logtest::At;
using logtest::FakeClock;
using logtest::ZoneGuard;

namespace {

struct InitCase {
  const char* text;
  bool valid;
};

class DBDateTimeInit : public ::testing::TestWithParam<InitCase> {};

// Each value starts valid, so a false return must also leave the old text in place.
TEST_P(DBDateTimeInit, AcceptsOnlyStampsAndTheirLeadingParts) {
  DBDateTime value("2001/01/31 10:00:00");
  const InitCase& c = GetParam();
  EXPECT_EQ(value.Init(c.text), c.valid) << (c.text ? c.text : "(null)");
  EXPECT_STREQ(value.c_str(), c.valid ? c.text : "2001/01/31 10:00:00")
      << "a rejected text must leave the old one";
}

// Leading parts such as a year alone count as valid. The day is checked only against 1 to 31, so
// 2003/02/31 passes. Years before 1970, out-of-range fields, a third seconds digit, other
// separators, empty text and null all fail.
INSTANTIATE_TEST_SUITE_P(
    Table, DBDateTimeInit,
    ::testing::Values(InitCase{"2003", true}, InitCase{"2003/1", true},
                      InitCase{"2003/02/31", true}, InitCase{"2003/07/14 08:05:09", true},
                      InitCase{"1970/01/01 00:00:00", true}, InitCase{"1969/12/31", false},
                      InitCase{"2003/13/01", false}, InitCase{"2003/01/32", false},
                      InitCase{"2003/01/00", false}, InitCase{"2003/01/01 24:00:00", false},
                      InitCase{"2003/01/01 23:60:00", false},
                      InitCase{"2003/01/01 23:00:60", false},
                      InitCase{"2003/01/01 23:00:001", false}, InitCase{"2003-01-01", false},
                      InitCase{"", false}, InitCase{nullptr, false},
                      InitCase{"2003/01/01T10", false}, InitCase{"20a3", false}));

// An invalid text leaves the value empty, and an empty value compares equal to anything on either
// side.
TEST(DBDateTime, ConstructionFromInvalidTextIsEmptyAndEqualsEverything) {
  DBDateTime bad("2003/13/01");
  EXPECT_TRUE(bad.IsEmpty());
  EXPECT_TRUE(bad == DBDateTime("1999/01/01 00:00:00"));
  EXPECT_TRUE(DBDateTime("2024/05/01 00:00:00") == bad);
}

// A date without a time matches the whole day, so it is neither before nor after any stamp within
// that day.
TEST(DBDateTime, DateOnlyValueEqualsEveryStampOfItsDayBothWays) {
  DBDateTime day("2003/07/14");
  DBDateTime stamp("2003/07/14 23:59:59");
  EXPECT_TRUE(day == stamp);
  EXPECT_TRUE(stamp == day);
  EXPECT_FALSE(day < stamp);
  EXPECT_FALSE(stamp > day);
  EXPECT_TRUE(DBDateTime("2003/07/15 00:00:00") > day);
  EXPECT_TRUE(DBDateTime("2003/07/13 23:59:59") < day);
}

// Month and day need two digits each. A rejected text keeps the last good value.
TEST(DBDateTime, FromMonthDayYear) {
  DBDateTime value("");
  EXPECT_TRUE(value.InitFromMMDDYYYY("07/14/2003"));
  EXPECT_STREQ(value.c_str(), "2003/07/14");
  EXPECT_TRUE(value.InitFromMMDDYYYY("07-15-2003")) << "separators are not examined";
  EXPECT_STREQ(value.c_str(), "2003/07/15");
  EXPECT_FALSE(value.InitFromMMDDYYYY("7/14/2003"));
  EXPECT_FALSE(value.InitFromMMDDYYYY("13/01/2003"));
  EXPECT_FALSE(value.InitFromMMDDYYYY(nullptr));
  EXPECT_STREQ(value.c_str(), "2003/07/15");
}

// The date part is empty for an empty value and for an incomplete date.
TEST(DBDateTime, DateString) {
  EXPECT_EQ(DBDateTime("2003/07/14 08:05:09").GetDateStr(), "2003/07/14");
  EXPECT_EQ(DBDateTime("").GetDateStr(), "");
  EXPECT_EQ(DBDateTime("2003/07/1").GetDateStr(), "");
}

TEST(DBDateTime, NowReadsTheClock) {
  ZoneGuard zone("UTC");
  FakeClock clock(At(2024, 2, 29, 13, 14, 15));
  EXPECT_STREQ(DBDateTime().c_str(), "2024/02/29 13:14:15");
}

// Counting 366 days back from 2024/03/01 passes 2024/02/29 and reaches 2023/03/01.
TEST(DBDateTime, DaysAgoCrossesMonthsAndKeepsTheTimeOfDay) {
  ZoneGuard zone("UTC");
  FakeClock clock(At(2023, 3, 1, 7, 8, 9));
  EXPECT_STREQ(DBDateTime::SetToDaysAgo(1).c_str(), "2023/02/28 07:08:09");
  EXPECT_STREQ(DBDateTime::SetToDaysAgo(0).c_str(), "2023/03/01 07:08:09");
  FakeClock::Set(At(2024, 3, 1, 7, 8, 9));
  EXPECT_STREQ(DBDateTime::SetToDaysAgo(1).c_str(), "2024/02/29 07:08:09");
  EXPECT_STREQ(DBDateTime::SetToDaysAgo(366).c_str(), "2023/03/01 07:08:09");
}

// Just after midnight in summer, a day count that lands in winter: a step
// taken with the summer offset would land an hour early, on the day before.
TEST(DBDateTime, DaysAgoIsRightAcrossDaylightSavingChanges) {
  ZoneGuard zone("Europe/Berlin");
  struct Case {
    std::time_t now;
    int days;
    const char* expected;
  };
  const Case cases[] = {
      {At(2024, 4, 2, 0, 30), 3, "2024/03/30 00:30:00"},   // back over spring forward
      {At(2024, 11, 1, 23, 30), 7, "2024/10/25 23:30:00"}, // back over fall back
      {At(2024, 10, 28, 0, 10), 1, "2024/10/27 00:10:00"},
      {At(2024, 3, 31, 3, 30), 1, "2024/03/30 03:30:00"},  // today is the change day
      {At(2024, 4, 1, 2, 30), 1, "2024/03/31 02:30:00"},   // kept though 02:30 did not exist then
  };
  for (const Case& c : cases) {
    FakeClock clock(c.now);
    EXPECT_STREQ(DBDateTime::SetToDaysAgo(c.days).c_str(), c.expected)
        << "days " << c.days << " from " << logtest::Stamp(c.now);
  }
}

// Counting 21960 days back from 2024 lands before 1970, so false is returned and out keeps
// 2000/01/01. 365 days reach 2023/06/02 because the year before 2024/06/01 holds 2024/02/29.
TEST(DBDateTime, DaysAgoBefore1970IsReportedNotReplacedByNow) {
  ZoneGuard zone("UTC");
  FakeClock clock(At(2024, 6, 1));
  DBDateTime out("2000/01/01");
  EXPECT_FALSE(DBDateTime::ComputeDaysAgo(60L * 366, out));
  EXPECT_FALSE(DBDateTime::ComputeDaysAgo(4294967294LL, out));
  EXPECT_STREQ(out.c_str(), "2000/01/01");
  EXPECT_TRUE(DBDateTime::ComputeDaysAgo(365, out));
  EXPECT_STREQ(out.c_str(), "2023/06/02 12:00:00");
}

}  // namespace
