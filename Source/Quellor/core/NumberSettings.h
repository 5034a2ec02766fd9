// The numbers of the daemon's own sections, each with its range, its
// default and what a value outside the range is read as: the getters read
// them through this table (SettingNumbers.h) and the set-up review names
// every value that is not read as written, so the two cannot disagree.
// The web and API ports are not here: a port that cannot be one stops
// start-up instead.
#ifndef QUELLOR_CORE_NUMBERSETTINGS_H
#define QUELLOR_CORE_NUMBERSETTINGS_H

#include <vector>

#include "SettingNumbers.h"

struct SNumberSetting {
  const char* section;
  ini::SNumberKey number;
};

namespace numbersettings {

extern const SNumberSetting kAPIMaxConnectionsPerAddress;
extern const SNumberSetting kRefreshRate;
extern const SNumberSetting kBaudRate;
extern const SNumberSetting kUPSPollInterval;
extern const SNumberSetting kContactClosureUPS;
extern const SNumberSetting kLoggingEnabled;
extern const SNumberSetting kLoggingInterval;
extern const SNumberSetting kLimitDataLogSize;
extern const SNumberSetting kLimitEventLogSize;
extern const SNumberSetting kLimitDataLogTime;
extern const SNumberSetting kLimitEventLogTime;
extern const SNumberSetting kDataLogFileCount;
extern const SNumberSetting kEventLogFileCount;
extern const SNumberSetting kCommandTimeLimit;
extern const SNumberSetting kDebugOn;
extern const SNumberSetting kDebugLevel;
extern const SNumberSetting kTraceFileSize;
extern const SNumberSetting kNominalBatteryVoltage;
extern const SNumberSetting kKelvaneReadExtraBytes;

// All of the above, in the order of the sample settings file.
const std::vector<const SNumberSetting*>& FixedNumberSettings();

// "Type_" with a schedule entry's index appended: -1, or no key, for an
// index without an entry.
const ini::SNumberKey& ScheduleTypeKey();
// The other number keys of one entry, its index appended to the key (the
// two delays are in ActionSettings.h). The Schedules page writes them all;
// any whole number is read as written.
const std::vector<ini::SNumberKey>& ScheduleEntryNumberKeys();
// "MaxSchedule": the highest entry index; -1, or no key, none.
const ini::SNumberKey& MaxScheduleKey();

}  // namespace numbersettings

#endif
