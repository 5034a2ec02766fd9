#include "MailDate.h"

#include <cstdio>

namespace {

const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// asctime itself is not reentrant and overruns its static buffer for years
// beyond four digits; this builds the same form into a string.
std::string FormatBrokenDownTime(const std::tm& t) {
  char text[64];
  int day = t.tm_wday >= 0 && t.tm_wday < 7 ? t.tm_wday : 0;
  int month = t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0;
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDayNames[day],
                kMonthNames[month], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                1900 + t.tm_year);
  return text;
}

}  // namespace

std::string FormatMailDate(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) != nullptr) return FormatBrokenDownTime(local);
  std::time_t epoch = 0;
  std::tm utc{};
  gmtime_r(&epoch, &utc);
  return FormatBrokenDownTime(utc);
}
