// The schedule form's fields turned into a schedule entry. Every check
// that fails adds its message; the entry is stored only when none failed.
#ifndef QUELLOR_WEB_SCHEDULEFIELDS_H
#define QUELLOR_WEB_SCHEDULEFIELDS_H

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "ScheduleTable.h"

namespace webform {

// The value of a form field, or defaultValue when the field is absent.
typedef std::function<std::string(const char* name, const char* defaultValue)> FieldReader;

// The highest schedule index a form may name; the schedule table reads no
// further either.
constexpr int kHighestScheduleIndex = 9999;

// Reads "Event", "TYPE", "DOW", "Date", "Time", "Action",
// "ResartDelayUnits", "RestartDelay", "OSShutdown" and "ShutdownDelay".
// The entry starts in use at the local time `now`, never run; a one-time
// entry must lie after `now`, or it would be dropped unrun. Returns the
// messages of the failed checks (none: index and entry are complete;
// index -1 asks for a free index).
std::vector<std::string> ReadScheduleFields(const FieldReader& field, const struct tm& now,
                                            int& index, SSchedule& entry);

}  // namespace webform

#endif
