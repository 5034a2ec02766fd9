// Names of the server variables that the pages read (aspGetServerVariable,
// aspPrintServerVariable) and that the server settings form takes as its
// field names. Compared exactly.
#ifndef QUELLOR_WEB_SERVERVARIABLES_H
#define QUELLOR_WEB_SERVERVARIABLES_H

constexpr char SERVER_ADDRESS[] = "Address";
constexpr char API_PORT[] = "API Port";
constexpr char WEB_PORT[] = "Web Port";
constexpr char COMM_PORT[] = "Comm Port";
constexpr char BAUD_RATE[] = "Baud Rate";
constexpr char REFRESH_RATE[] = "Refresh Rate";
constexpr char LOGGING_ENABLED[] = "Logging_Enabled";
constexpr char LOGGING_INTERVAL[] = "Logging Interval";
constexpr char LIMIT_DATA_LOG_SIZE[] = "LimitDataLogSize";
constexpr char LIMIT_DATA_LOG_TIME[] = "LimitDataLogTime";
constexpr char LIMIT_EVENT_LOG_SIZE[] = "LimitEventLogSize";
constexpr char LIMIT_EVENT_LOG_TIME[] = "LimitEventLogTime";
constexpr char SMTP_SERVER[] = "SMTP Server";
constexpr char SCHEDULE_TYPE[] = "Schedule Type";
constexpr char SCHEDULE_DATE[] = "Schedule Date";
constexpr char SCHEDULE_DAY[] = "Schedule Day";
constexpr char SCHEDULE_TIME[] = "Schedule Time";
constexpr char SCHEDULE_ACTION[] = "Schedule Action";
constexpr char SCHEDULE_RESTART_DELAY[] = "Schedule Restart Delay";
constexpr char SCHEDULE_RESTART_DELAY_UNITS[] = "Schedule Restart Delay Units";
constexpr char SCHEDULE_OS_SHUTDOWN[] = "Schedule OS Shutdown";
constexpr char SCHEDULE_OS_SHUTDOWN_DELAY[] = "Schedule OS Shutdown Delay";
constexpr char CONTACT_CLOSURE_UPS[] = "Contact_Closure_UPS";

#include <string>

// A schedule's restart-delay unit as the pages show it: 0 "Hours",
// 1 "Minutes", 2 "Seconds", anything else "ERROR".
std::string ScheduleUnitsText(int units);

#endif
