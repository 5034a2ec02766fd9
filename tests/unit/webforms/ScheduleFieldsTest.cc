// The schedule form's fields: every check with its message, the storing
// conventions of the entry, and the defaults of the fields a page leaves out.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ScheduleFields.h"

namespace {

typedef std::map<std::string, std::string> Fields;

struct Result {
  std::vector<std::string> errors;
  int index = -2;
  SSchedule entry;
};

Fields Valid() {
  return {{"Event", "-1"},        {"TYPE", "0"},       {"Date", "07/14/2030"},
          {"Time", "08:05"},      {"Action", "1"},     {"ResartDelayUnits", "1"},
          {"RestartDelay", "15"}, {"OSShutdown", "1"}, {"ShutdownDelay", "45"}};
}

// Calls the reader with a lookup that answers each field name with its value, or with the default
// the reader passes when the name is absent; DefaultsOfAbsentOrBlankFields relies on that
// fallback.
Result Read(const Fields& fields) {
  // Saturday 01/01/2000 at 00:00: every valid date of these tests lies
  // after it.
  struct tm now = {};
  // Years count from 1900, so 100 is 2000; tm_mon stays 0 (January) from the zeroing above, and a
  // negative tm_isdst is the C library's flag for daylight saving time being unknown.
  now.tm_year = 100;
  now.tm_mday = 1;
  now.tm_wday = 6;
  now.tm_isdst = -1;
  Result r;
  // Errors come back as the result, while the index and the entry are filled through the two
  // out-parameters.
  r.errors = webform::ReadScheduleFields(
      [&](const char* name, const char* defaultValue) {
        auto found = fields.find(name);
        return found != fields.end() ? found->second : std::string(defaultValue);
      },
      now, r.index, r.entry);
  return r;
}

// Only one field differs from Valid(), so any error in the result comes from that field.
Result With(const std::string& name, const std::string& value) {
  Fields fields = Valid();
  fields[name] = value;
  return Read(fields);
}

std::vector<std::string> Only(const std::string& message) { return {message}; }

// The entry keeps struct tm's counting: July is tm_mon 6 and 2030 is tm_year 130, while `last`
// stays all zero.
TEST(ScheduleFields, OneTimeEntryInTheLibraryCounting) {
  Result r = Read(Valid());
  ASSERT_TRUE(r.errors.empty());
  EXPECT_EQ(-1, r.index);
  EXPECT_TRUE(r.entry.enabled);
  EXPECT_EQ(0, r.entry.type);
  EXPECT_EQ(6, r.entry.when.tm_mon);
  EXPECT_EQ(14, r.entry.when.tm_mday);
  EXPECT_EQ(130, r.entry.when.tm_year);
  EXPECT_EQ(8, r.entry.when.tm_hour);
  EXPECT_EQ(5, r.entry.when.tm_min);
  EXPECT_EQ(1, r.entry.action);
  EXPECT_EQ(1, r.entry.restartDelayUnits);
  EXPECT_EQ(15, r.entry.restartDelay);
  EXPECT_TRUE(r.entry.os);
  EXPECT_EQ(45, r.entry.osDelay);
  EXPECT_EQ(0, r.entry.last.tm_year);
  EXPECT_EQ(0, r.entry.last.tm_min);
}

// The weekday comes from the entry's own date, not from now's 6. 02/30/2005 gets 3 because it
// rolls over to 03/02/2005, a Wednesday.
TEST(ScheduleFields, OneTimeEntryKeepsTheWeekdayOfItsOwnDate) {
  // Sent on a Saturday (the fixed now); the dates fall on other days.
  const struct {
    const char* date;
    int weekday;
  } cases[] = {{"07/14/2030", 0}, {"12/19/2025", 5}, {"02/29/2028", 2}, {"02/30/2005", 3}};
  for (const auto& c : cases) {
    Result r = With("Date", c.date);
    ASSERT_TRUE(r.errors.empty()) << c.date;
    EXPECT_EQ(c.weekday, r.entry.when.tm_wday) << c.date;
  }
}

// The hour must be 0 to 23 and the minute 0 to 59, with exactly two fields around one colon;
// single digits such as "0:0" are accepted.
TEST(ScheduleFields, Times) {
  EXPECT_EQ(Only("Error: Invalid time!"), With("Time", "24:00").errors);
  EXPECT_TRUE(With("Time", "23:59").errors.empty());
  EXPECT_TRUE(With("Time", "0:0").errors.empty());
  for (const char* bad : {"12:60", "-1:10", "12", "12:", "ab:cd", "", "12:30:00"}) {
    EXPECT_EQ(Only("Error: Invalid time!"), With("Time", bad).errors) << bad;
  }
}

TEST(ScheduleFields, DatesAreCheckedByFieldOnly) {
  EXPECT_TRUE(With("Date", "02/30/2005").errors.empty());
  EXPECT_TRUE(With("Date", "1/1/2000").errors.empty());
  for (const char* bad : {"1/1/1999", "13/1/2005", "0/10/2005", "1/32/2005", "1/2005", ""}) {
    EXPECT_EQ(Only("Error: Invalid date!"), With("Date", bad).errors) << bad;
  }
}

// DOW accepts 0 to 8 and is stored as given; 7 and 8 are the weekday and every-day choices that
// ScheduleLineValues shows.
TEST(ScheduleFields, RepeatingEntryTakesTheDayOfTheWeek) {
  Fields fields = Valid();
  fields["TYPE"] = "1";
  fields["Date"] = "garbage";  // not read for a repeating entry
  for (int day : {0, 6, 7, 8}) {
    fields["DOW"] = std::to_string(day);
    Result r = Read(fields);
    ASSERT_TRUE(r.errors.empty()) << day;
    EXPECT_EQ(1, r.entry.type);
    EXPECT_EQ(day, r.entry.when.tm_wday);
  }
  for (const char* bad : {"9", "-1", "", "monday"}) {
    fields["DOW"] = bad;
    EXPECT_EQ(Only("Error: Invalid day of week!"), Read(fields).errors) << bad;
  }
}

// Any TYPE other than 1 is stored as a one-time entry.
TEST(ScheduleFields, OtherTypesAreOneTimeEntries) {
  Result r = With("TYPE", "5");
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(0, r.entry.type);
}

TEST(ScheduleFields, ActionUnitsAndIndex) {
  EXPECT_EQ(Only("Error: Invalid action!"), With("Action", "2").errors);
  EXPECT_EQ(Only("Error: Invalid action!"), With("Action", "").errors);
  EXPECT_EQ(Only("Error: Invalid ResartDelayUnits!"), With("ResartDelayUnits", "3").errors);
  EXPECT_EQ(Only("Error: Invalid ResartDelayUnits!"), With("ResartDelayUnits", "-1").errors);
  EXPECT_EQ(4, With("Event", "4").index);
  // An index that does not read as one never falls back to entry 0.
  for (const char* bad : {"", "x", "-2", "10000"}) {
    EXPECT_EQ(Only("Error: Invalid schedule index!"), With("Event", bad).errors) << bad;
  }
  // The delay messages quote the page's label for the field and the text that was sent.
  EXPECT_EQ(Only("Error: Invalid RestartDelay! \"Restart after\" must be a whole number from 0 "
                 "to 2147483647, not \"-5\"."),
            With("RestartDelay", "-5").errors);
  EXPECT_EQ(Only("Error: Invalid ShutdownDelay! \"the UPS switching off ... seconds later\" must be "
                 "a whole number from 0 to 2147483647, not \"soon\"."),
            With("ShutdownDelay", "soon").errors);
}

// Checking does not stop at the first failure, and the messages keep the order date, time, action.
TEST(ScheduleFields, EveryFailedCheckIsListed) {
  Fields fields = Valid();
  fields["Date"] = "1/1/1999";
  fields["Time"] = "25:00";
  fields["Action"] = "7";
  EXPECT_EQ((std::vector<std::string>{"Error: Invalid date!", "Error: Invalid time!",
                                      "Error: Invalid action!"}),
            Read(fields).errors);
}

// A leading space is allowed, but a suffix, a sign, an exponent or anything past 2147483647 is
// refused.
TEST(ScheduleFields, DelaysAreWholeNumbersOfZeroOrMore) {
  const struct {
    const char* text;
    int seconds;  // -1: refused
  } cases[] = {{"10min", -1}, {"abc", -1},          {"-5", -1},  {"1e3", -1},
               {"2147483647", 2147483647}, {" 30", 30}, {"0", 0}, {"2147483648", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const char* field : {"ShutdownDelay", "RestartDelay"}) {
      Result r = With(field, c.text);
      if (c.seconds == -1) {
        ASSERT_EQ(r.errors.size(), 1u);
        // rfind with position 0 can only match at the start, so this is a prefix test on the
        // message.
        EXPECT_EQ(r.errors[0].rfind(std::string("Error: Invalid ") + field + "! ", 0), 0u)
            << r.errors[0];
      } else {
        EXPECT_TRUE(r.errors.empty()) << r.errors.front();
        EXPECT_EQ(std::string(field) == "ShutdownDelay" ? r.entry.osDelay : r.entry.restartDelay,
                  c.seconds);
      }
    }
  }
}

// A one-time entry in the past would be listed, then dropped unrun at the
// next check.
TEST(ScheduleFields, AOneTimeEntryMustLieAhead) {
  // Now is 00:00 on 01/01/2000, so the same minute is refused while 00:01 passes: the entry must
  // lie strictly after now.
  Fields fields = Valid();
  fields["Date"] = "01/01/2000";
  fields["Time"] = "00:00";
  EXPECT_EQ(Only("Error: The date 01/01/2000 at 00:00 has passed: a one-time schedule must lie "
                 "in the future."),
            Read(fields).errors);
  fields["Time"] = "00:01";
  EXPECT_TRUE(Read(fields).errors.empty());
  // A repeating entry comes back, whatever its time.
  fields["TYPE"] = "1";
  fields["DOW"] = "8";
  fields["Time"] = "00:00";
  EXPECT_TRUE(Read(fields).errors.empty());
}

// An absent RestartDelay becomes 60, a blank ShutdownDelay becomes 30, and an absent OSShutdown
// leaves the shutdown off; "2" leaves it off as well.
TEST(ScheduleFields, DefaultsOfAbsentOrBlankFields) {
  Fields fields = Valid();
  fields.erase("RestartDelay");
  fields.erase("OSShutdown");
  fields["ShutdownDelay"] = "";
  Result r = Read(fields);
  ASSERT_TRUE(r.errors.empty());
  EXPECT_EQ(60, r.entry.restartDelay);
  EXPECT_FALSE(r.entry.os);
  EXPECT_EQ(30, r.entry.osDelay);
  EXPECT_FALSE(With("OSShutdown", "2").entry.os);
}

}  // namespace
