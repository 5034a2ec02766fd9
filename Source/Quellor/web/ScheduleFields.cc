#include "ScheduleFields.h"

#include <ctime>

#include "ActionSettings.h"
#include "FieldCheck.h"

namespace webform {
namespace {

// "A<separator>B..." split into exactly `count` whole numbers.
bool ReadNumbers(const std::string& text, char separator, int count, int* numbers) {
  std::size_t start = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t end = i + 1 < count ? text.find(separator, start) : text.size();
    if (end == std::string::npos) return false;
    if (!ParseInt(text.substr(start, end - start), numbers[i])) return false;
    start = end + 1;
  }
  return true;
}

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// The weekday of the date's own day (0 Sunday), not of the day the form
// was sent: pages and the schedule table read it back. Worked out at noon
// UTC, away from any change of clocks; a day past the month's end (02/30)
// counts on into the next month, as the C library's own dates do.
int WeekdayOf(const struct tm& date) {
  struct tm day = {};
  day.tm_year = date.tm_year;
  day.tm_mon = date.tm_mon;
  day.tm_mday = date.tm_mday;
  day.tm_hour = 12;
  if (timegm(&day) == static_cast<std::time_t>(-1)) return date.tm_wday;
  return day.tm_wday;
}

// A field left empty counts as absent: pages leave the delays of an action
// that does not use them blank.
std::string FieldOrDefault(const FieldReader& field, const char* name, const char* defaultValue) {
  std::string text = field(name, defaultValue);
  return text.find_first_not_of(" \t") == std::string::npos ? defaultValue : text;
}

void ReadDelayField(const FieldReader& field, const char* name, const char* defaultValue,
                    const actionsettings::SDelayKey& key, const char* label, int& seconds,
                    std::vector<std::string>& errors) {
  const std::string text = FieldOrDefault(field, name, defaultValue);
  const actionsettings::SDelayReading reading = actionsettings::ReadDelay(text, key);
  if (reading.kind == actionsettings::DelayText::kWhole) {
    seconds = reading.seconds;
    return;
  }
  errors.push_back(std::string("Error: Invalid ") + name + "! " + label +
                   " must be a whole number from 0 to 2147483647, not \"" + text + "\".");
}

// Whether the moment (local time, whole minutes) lies after now. A moment
// the clocks skip or repeat is taken as the C library places it.
bool LiesAhead(const struct tm& when, const struct tm& now) {
  struct tm moment = when;
  moment.tm_sec = 0;
  moment.tm_isdst = -1;
  struct tm current = now;
  return std::mktime(&moment) > std::mktime(&current);
}

std::string Formatted(const struct tm& when, const char* format) {
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, format, &when);
  return std::string(text, length);
}

}  // namespace

std::vector<std::string> ReadScheduleFields(const FieldReader& field, const struct tm& now,
                                            int& index, SSchedule& entry) {
  std::vector<std::string> errors;
  entry = SSchedule();
  entry.enabled = true;
  entry.when = now;

  // An index that does not read as one must not fall back to 0: that would
  // overwrite the first schedule.
  if (!ParseInt(field("Event", ""), index) ||
      !(index == -1 || InRange(index, 0, kHighestScheduleIndex))) {
    errors.push_back("Error: Invalid schedule index!");
  }

  bool dateRead = false;
  bool timeRead = false;
  int type = 0;
  ParseInt(field("TYPE", ""), type);
  if (type == 1) {
    entry.type = 1;
    int day = -1;
    if (!ParseInt(field("DOW", ""), day) || !InRange(day, 0, 8)) {
      errors.push_back("Error: Invalid day of week!");
    } else {
      entry.when.tm_wday = day;
    }
  } else {
    // Anything but a repeating entry is a one-time entry: the table treats
    // every other non-zero type as repeating, on a day never checked here.
    entry.type = 0;
    int date[3] = {0, 0, 0};
    if (!ReadNumbers(field("Date", ""), '/', 3, date) || !InRange(date[0], 1, 12) ||
        !InRange(date[1], 1, 31) || date[2] < 2000) {
      errors.push_back("Error: Invalid date!");
    } else {
      dateRead = true;
      entry.when.tm_mon = date[0] - 1;
      entry.when.tm_mday = date[1];
      entry.when.tm_year = date[2] - 1900;
      entry.when.tm_wday = WeekdayOf(entry.when);
    }
  }

  int time[2] = {0, 0};
  if (!ReadNumbers(field("Time", ""), ':', 2, time) || !InRange(time[0], 0, 23) ||
      !InRange(time[1], 0, 59)) {
    errors.push_back("Error: Invalid time!");
  } else {
    timeRead = true;
    entry.when.tm_hour = time[0];
    entry.when.tm_min = time[1];
    entry.when.tm_sec = 0;
  }

  if (!ParseInt(field("Action", ""), entry.action) || !InRange(entry.action, 0, 1)) {
    errors.push_back("Error: Invalid action!");
  }
  if (!ParseInt(field("ResartDelayUnits", ""), entry.restartDelayUnits) ||
      !InRange(entry.restartDelayUnits, 0, 2)) {
    errors.push_back("Error: Invalid ResartDelayUnits!");
  }
  // Negative delays would reach the UPS as nonsense commands; the delays
  // are read as the schedule table reads them from the settings file.
  ReadDelayField(field, "RestartDelay", "60", actionsettings::ScheduleRestartDelayKey(),
                 "\"Restart after\"", entry.restartDelay, errors);
  int os = 0;
  entry.os = ParseInt(FieldOrDefault(field, "OSShutdown", "0"), os) && os == 1;
  ReadDelayField(field, "ShutdownDelay", "30", actionsettings::ScheduleOSDelayKey(),
                 "\"the UPS switching off ... seconds later\"", entry.osDelay, errors);
  if (entry.type == 0 && timeRead && dateRead && !LiesAhead(entry.when, now)) {
    errors.push_back("Error: The date " + Formatted(entry.when, "%m/%d/%Y at %H:%M") +
                     " has passed: a one-time schedule must lie in the future.");
  }
  return errors;
}

}  // namespace webform
