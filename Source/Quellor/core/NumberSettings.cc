/*
 * Defines the daemon's numeric settings as constants. Each gives a section and a key, the lowest
 * and highest accepted value, a default, and a sentence telling what the default means. Some also
 * give a unit, two OutOfRange rules, a text shown when a value is refused, and a name for the
 * default. FixedNumberSettings lists the fixed settings. The schedule-entry keys are name prefixes
 * ending in "_", handed out by separate functions.
 */
#include "NumberSettings.h"

#include <climits>

#include "EventServices.h"
#include "ScheduleTable.h"

namespace numbersettings {
namespace {

using ini::OutOfRange;

}  // namespace

// The lowest is 1, so zero connections per address is never accepted.
const SNumberSetting kAPIMaxConnectionsPerAddress = {
    "API",
    {"Max Connections Per Address", 1, UINT_MAX, 16,
     "16 command API clients are served at once from one address"}};
// 0 is accepted here, unlike the connection limit above.
const SNumberSetting kRefreshRate = {
    "Web Server", {"Refresh Rate", 0, UINT_MAX, 15, "the pages refresh every 15 s", "seconds"}};
const SNumberSetting kBaudRate = {
    "Comms", {"Baud Rate", 1, UINT_MAX, 9600, "the hunt for the UPS starts at 9600 baud"}};
// Both rules are kFallback, and the last text names the outcome "the default".
const SNumberSetting kUPSPollInterval = {
    "Comms",
    {"UPSPollInterval", 0, UINT_MAX, 1000,
     "the UPS is polled every 1000 ms and its values are gone through every 10000 ms",
     "milliseconds", "setting", OutOfRange::kFallback, OutOfRange::kFallback, "", "the default"}};
// Any whole number: 0 is off, any other on.
const SNumberSetting kContactClosureUPS = {
    "Server",
    {"Contact Closure UPS", INT_MIN, INT_MAX, 0, "the UPS is not a contact-closure one"}};
// Any whole number is accepted; the default of 1 is on.
const SNumberSetting kLoggingEnabled = {
    "Server", {"Logging Enabled", INT_MIN, INT_MAX, 1, "data logging is on"}};
const SNumberSetting kLoggingInterval = {
    "Server",
    {"Logging Interval", 0, UINT_MAX, 15, "a data-log record is written every 15 minutes",
     "minutes"}};
const SNumberSetting kLimitDataLogSize = {
    "Server",
    {"Limit Data Log Size", 0, UINT_MAX, 0, "the data log has no size limit", "megabytes"}};
const SNumberSetting kLimitEventLogSize = {
    "Server",
    {"Limit Event Log Size", 0, UINT_MAX, 0, "the event log has no size limit", "megabytes"}};
const SNumberSetting kLimitDataLogTime = {
    "Server",
    {"Limit Data Log Time", 0, UINT_MAX, 30, "the data log keeps 30 days of records", "days"}};
const SNumberSetting kLimitEventLogTime = {
    "Server",
    {"Limit Event Log Time", 0, UINT_MAX, 30, "the event log keeps 30 days of records", "days"}};
// Both rules are kAsWritten, and the text says start-up stops, so a count such as 0 or 11 is kept
// as written rather than adjusted.
const SNumberSetting kDataLogFileCount = {
    "Server",
    {"Data Log File Count", 1, 10, 10, "the data log keeps 10 files", "", "setting",
     OutOfRange::kAsWritten, OutOfRange::kAsWritten,
     "Quellor does not start with it: a log file count must lie between 1 and 10"}};
const SNumberSetting kEventLogFileCount = {
    "Server",
    {"Event Log File Count", 1, 10, 10, "the event log keeps 10 files", "", "setting",
     OutOfRange::kAsWritten, OutOfRange::kAsWritten,
     "Quellor does not start with it: a log file count must lie between 1 and 10"}};
// The range is 1 to 86400 seconds. The description states 120 s, so it must be changed along with
// kDefaultCommandTimeLimitSeconds.
const SNumberSetting kCommandTimeLimit = {
    "Server",
    {"Command Time Limit", 1, 86400, kDefaultCommandTimeLimitSeconds,
     "a broadcast or an alarm's shell command may run for 120 s before it is stopped",
     "seconds"}};
// Only 1 turns the trace on.
const SNumberSetting kDebugOn = {"Debug", {"On", 0, 1, 0, "no trace file is written"}};
// Both rules are kNearest: a Level of 7 reads as 3, and -1 reads as 0.
const SNumberSetting kDebugLevel = {
    "Debug",
    {"Level", 0, 3, 2, "the trace holds warnings, errors and successes", "", "setting",
     OutOfRange::kNearest, OutOfRange::kNearest}};
// 0 is the default too.
const SNumberSetting kTraceFileSize = {
    "Debug",
    {"Trace File Size", 0, 1024, 10, "the trace file is set aside at 10 megabytes", "megabytes",
     "setting", OutOfRange::kFallback, OutOfRange::kNearest}};

// The drivers' own numbers: the plug-ins read them by the same rule, and the
// review names them with the daemon's.
const SNumberSetting kNominalBatteryVoltage = {
    "HBT",
    {"Nominal Battery Voltage", 0, INT_MAX, 0,
     "the driver takes the battery's nominal voltage from nomvltgs.ini or from the voltage it "
     "measures, and keeps the text as it is",
     "volts", "setting", OutOfRange::kFallback, OutOfRange::kFallback, "", "not known"}};

// One rule is kFallback and the other kNearest, as for Trace File Size, with a range of 0 to 1024
// bytes.
const SNumberSetting kKelvaneReadExtraBytes = {
    "HBT",
    {"Kelvane Read Extra Bytes", 0, 1024, 1, "the Kelvane driver waits for one byte after a reply",
     "bytes", "setting", OutOfRange::kFallback, OutOfRange::kNearest}};

// Built on the first call and the same vector on every later call; it holds the addresses of all
// 19 constants above.
const std::vector<const SNumberSetting*>& FixedNumberSettings() {
  static const std::vector<const SNumberSetting*> settings = {
      &kBaudRate,          &kUPSPollInterval,   &kRefreshRate,        &kAPIMaxConnectionsPerAddress,
      &kContactClosureUPS, &kLoggingEnabled,    &kLoggingInterval,    &kLimitDataLogSize,
      &kLimitEventLogSize, &kLimitDataLogTime,  &kLimitEventLogTime,  &kDataLogFileCount,
      &kEventLogFileCount, &kCommandTimeLimit,  &kDebugOn,            &kDebugLevel,
      &kTraceFileSize,     &kNominalBatteryVoltage, &kKelvaneReadExtraBytes,
  };
  return settings;
}

// Each prefix accepts any int and defaults to 0, and each description says what that 0 means for
// its key, such as January for a month or 1900 for a year.
const std::vector<ini::SNumberKey>& ScheduleEntryNumberKeys() {
  static const std::vector<ini::SNumberKey> keys = {
      {"Action_", INT_MIN, INT_MAX, 0, "the entry shuts the UPS down"},
      {"OS_", INT_MIN, INT_MAX, 0, "the entry does not shut the operating system down"},
      {"Restart_Delay_Units_", INT_MIN, INT_MAX, 0, "the restart delay is in hours"},
      {"Month_", INT_MIN, INT_MAX, 0, "the entry's month is January"},
      {"Day_", INT_MIN, INT_MAX, 0, "the entry's day of the month is 0"},
      {"Year_", INT_MIN, INT_MAX, 0, "the entry's year is 1900"},
      {"WeekDay_", INT_MIN, INT_MAX, 0, "the entry's day of the week is Sunday"},
      {"Hour_", INT_MIN, INT_MAX, 0, "the entry's hour is 0"},
      {"Minute_", INT_MIN, INT_MAX, 0, "the entry's minute is 0"},
      {"Last_Month_", INT_MIN, INT_MAX, 0, "the month of the entry's last run is January"},
      {"Last_Day_", INT_MIN, INT_MAX, 0, "the day of the entry's last run is 0"},
      {"Last_Year_", INT_MIN, INT_MAX, 0, "the year of the entry's last run is 1900"},
      {"Last_WeekDay_", INT_MIN, INT_MAX, 0, "the weekday of the entry's last run is Sunday"},
      {"Last_Hour_", INT_MIN, INT_MAX, 0, "the hour of the entry's last run is 0"},
      {"Last_Minute_", INT_MIN, INT_MAX, 0, "the minute of the entry's last run is 0"},
  };
  return keys;
}

// Kept apart from the list above because its default is -1, which marks the entry as not in use.
const ini::SNumberKey& ScheduleTypeKey() {
  static const ini::SNumberKey key = {"Type_", INT_MIN, INT_MAX, -1, "the entry is not in use"};
  return key;
}

// The highest value is CScheduleTable::kHighestIndex, so no larger index is read, and the default
// of -1 reads no entry.
const ini::SNumberKey& MaxScheduleKey() {
  static const ini::SNumberKey key = {"MaxSchedule", INT_MIN, CScheduleTable::kHighestIndex, -1,
                                      "no schedule entry is read", "", "setting",
                                      OutOfRange::kFallback, OutOfRange::kNearest};
  return key;
}

}  // namespace numbersettings
