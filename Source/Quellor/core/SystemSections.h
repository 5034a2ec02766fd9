// The INI sections that belong to the service itself. A web or API user's
// preferences live in a section named after the user, so no user may be
// named like one of these.
#ifndef QUELLOR_CORE_SYSTEMSECTIONS_H
#define QUELLOR_CORE_SYSTEMSECTIONS_H

#include <string>
#include <vector>

// The fixed sections of the settings file.
const std::vector<std::string>& FixedSystemSections();
// The English texts of the standard UPS alarms, whose sections hold the
// alarms' event settings.
const std::vector<std::string>& StandardAlarmSections();
// Case-insensitive match against names.
bool MatchesSectionName(const std::vector<std::string>& names, const char* name);

// The name of names that a mistyped name most likely meant: the fewest
// letters inserted, left out, changed or swapped, ignoring case, and no more
// than a third of the name's length (at least one). Empty when none is as
// near.
std::string NearestSectionName(const std::string& name, const std::vector<std::string>& names);

#endif
