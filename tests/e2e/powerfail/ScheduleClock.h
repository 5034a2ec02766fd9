// A daemon clock for schedule tests: the daemon runs in a time zone of its
// own (TZ with an offset to the second), chosen so that its local time is
// a given number of seconds from noon when it starts. A daily entry at
// 12:00 then falls due when the test wants it, whatever the real time, so
// no test waits for a real minute boundary or for midnight to pass.
#ifndef QUELLOR_TESTS_E2E_POWERFAIL_SCHEDULECLOCK_H
#define QUELLOR_TESTS_E2E_POWERFAIL_SCHEDULECLOCK_H

#include <cstdio>
#include <ctime>
#include <string>

#include "support/DaemonLauncher.h"

namespace e2e {

constexpr int kDaySeconds = 24 * 3600;
constexpr int kNoonSeconds = 12 * 3600;

// The TZ value whose local time of day is noon + secondsFromNoon now.
inline std::string TimeZoneAtNoonPlus(int secondsFromNoon) {
  const std::time_t now = std::time(nullptr);
  const int utcOfDay = static_cast<int>(now % kDaySeconds);
  int offset = (kNoonSeconds + secondsFromNoon - utcOfDay) % kDaySeconds;
  if (offset < -kDaySeconds / 2) offset += kDaySeconds;
  if (offset >= kDaySeconds / 2) offset -= kDaySeconds;
  // POSIX counts offsets westward: "QLR-01:00:00" is an hour ahead of UTC.
  const char sign = offset >= 0 ? '-' : '+';
  const int magnitude = offset >= 0 ? offset : -offset;
  char text[32];
  std::snprintf(text, sizeof text, "QLR%c%02d:%02d:%02d", sign, magnitude / 3600,
                magnitude / 60 % 60, magnitude % 60);
  return text;
}

// The daemon's next start runs with its local time at noon +
// secondsFromNoon (negative: before noon).
inline void StartDaemonClockAt(quellor::test::DaemonLauncher& daemon, int secondsFromNoon) {
  daemon.SetWrapper({"/usr/bin/env", "TZ=" + TimeZoneAtNoonPlus(secondsFromNoon)});
}

// A daily entry (every day of the week) at 12:00 that shuts the UPS and the
// server down, the UPS osDelay seconds after the entry runs.
inline void ScheduleServerShutdownAtNoon(quellor::test::DaemonLauncher& daemon,
                                         const std::string& osDelay) {
  daemon.Ini()
      .Set("Schedule", "MaxSchedule", "0")
      .Set("Schedule", "Type_0", "1")
      .Set("Schedule", "Action_0", "0")
      .Set("Schedule", "WeekDay_0", "8")
      .Set("Schedule", "Hour_0", "12")
      .Set("Schedule", "Minute_0", "0")
      .Set("Schedule", "OS_0", "1")
      .Set("Schedule", "OS_Delay_0", osDelay);
}

}  // namespace e2e

#endif
