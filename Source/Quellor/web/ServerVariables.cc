// Server variables: the service's settings and one schedule entry as page
// texts.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "ASPHandler.h"
#include "QuellorApp.h"
#include "ServerVariables.h"

namespace {

// No comment on this line.
std::string Number(unsigned value) { return std::to_string(value); }

// strftime returns 0 when the result would not fit in the 100 bytes, so such a result comes back
// as an empty string rather than a partial one.
std::string Format(const struct tm& when, const char* format) {
  char text[100];
  std::size_t n = std::strftime(text, sizeof text, format, &when);
  return std::string(text, n);
}

// The current local time, used for the date and time defaults when no entry is given; localtime_r
// fills the caller's struct rather than a shared one.
struct tm Now() {
  std::time_t now = std::time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  return local;
}

std::string AddressText(const CQuellorApp& app) {
  const unsigned char* address = app.GetServerAddress();
  if (address == nullptr) return std::string();
  return Number(address[0]) + "." + Number(address[1]) + "." + Number(address[2]) + "." +
         Number(address[3]);
}

// tm_wday values 7 and 8 get their own texts before the range check, so they never reach strftime.
std::string DayText(const struct tm& when) {
  if (when.tm_wday == 7) return "Weekday";
  if (when.tm_wday == 8) return "Day";
  // strftime's weekday names cover 0..6 only.
  if (when.tm_wday < 0 || when.tm_wday > 6) return std::string();
  return Format(when, "%A");
}

// A schedule variable: from the entry, or the default without one.
bool ScheduleVariable(const char* name, const SSchedule* entry, std::string& text) {
  // Each name selects one field. Without an entry the defaults describe a new "date" shutdown
  // entry at today's date and the current time, with day Monday, a 60-second restart delay, no OS
  // shutdown and an OS delay of 30.
  if (std::strcmp(name, SCHEDULE_TYPE) == 0) {
    text = entry != nullptr && entry->type != 0 ? "repeating" : "date";
  } else if (std::strcmp(name, SCHEDULE_DATE) == 0) {
    text = Format(entry != nullptr ? entry->when : Now(), "%m/%d/%Y");
  } else if (std::strcmp(name, SCHEDULE_DAY) == 0) {
    text = entry != nullptr ? DayText(entry->when) : "Monday";
  } else if (std::strcmp(name, SCHEDULE_TIME) == 0) {
    text = Format(entry != nullptr ? entry->when : Now(), "%H:%M");
  } else if (std::strcmp(name, SCHEDULE_ACTION) == 0) {
    text = entry != nullptr && entry->action != 0 ? "Restart" : "Shutdown";
  } else if (std::strcmp(name, SCHEDULE_RESTART_DELAY) == 0) {
    text = entry != nullptr ? std::to_string(entry->restartDelay) : "60";
  } else if (std::strcmp(name, SCHEDULE_RESTART_DELAY_UNITS) == 0) {
    text = entry != nullptr ? ScheduleUnitsText(entry->restartDelayUnits) : "Seconds";
  } else if (std::strcmp(name, SCHEDULE_OS_SHUTDOWN) == 0) {
    text = entry != nullptr && entry->os ? "true" : "false";
  } else if (std::strcmp(name, SCHEDULE_OS_SHUTDOWN_DELAY) == 0) {
    text = entry != nullptr ? std::to_string(entry->osDelay) : "30";
  } else {
    // An unknown name under the "Schedule " prefix fails here and is never tried as a setting.
    return false;
  }
  return true;
}

// Nine characters: "Schedule" and its space, the prefix shared by every SCHEDULE_ name.
bool IsScheduleName(const char* name) { return std::strncmp(name, "Schedule ", 9) == 0; }

bool SettingVariable(CQuellorApp& app, const char* name, std::string& text) {
  struct Entry {
    const char* name;
    std::string (*read)(CQuellorApp&);
  };
  // A static table of names and readers. The first exact name match is read, and flag settings
  // come out as "1" or "0".
  static const Entry kSettings[] = {
      {SERVER_ADDRESS, [](CQuellorApp& a) { return AddressText(a); }},
      {API_PORT, [](CQuellorApp& a) { return Number(a.GetAPIPort()); }},
      {WEB_PORT, [](CQuellorApp& a) { return Number(a.GetWebPort()); }},
      {COMM_PORT, [](CQuellorApp& a) { return a.GetCommPort(); }},
      {BAUD_RATE, [](CQuellorApp& a) { return Number(a.GetBaudRate()); }},
      {REFRESH_RATE, [](CQuellorApp& a) { return Number(a.GetRefreshRate()); }},
      {LOGGING_ENABLED, [](CQuellorApp& a) { return Number(a.IsLoggingEnabled() ? 1 : 0); }},
      {LOGGING_INTERVAL, [](CQuellorApp& a) { return Number(a.GetLoggingInterval()); }},
      {LIMIT_DATA_LOG_SIZE, [](CQuellorApp& a) { return Number(a.GetLimitDataLogSize()); }},
      {LIMIT_DATA_LOG_TIME, [](CQuellorApp& a) { return Number(a.GetLimitDataLogTime()); }},
      {LIMIT_EVENT_LOG_SIZE, [](CQuellorApp& a) { return Number(a.GetLimitEventLogSize()); }},
      {LIMIT_EVENT_LOG_TIME, [](CQuellorApp& a) { return Number(a.GetLimitEventLogTime()); }},
      {SMTP_SERVER, [](CQuellorApp& a) { return a.GetSMTPAddress(); }},
      {CONTACT_CLOSURE_UPS, [](CQuellorApp& a) { return Number(a.IsUPSContactClosure() ? 1 : 0); }},
  };
  for (const Entry& entry : kSettings) {
    if (std::strcmp(name, entry.name) == 0) {
      text = entry.read(app);
      return true;
    }
  }
  return false;
}

}  // namespace

bool CASPHandler::ServerVariable(int argc, char_t** argv, std::string& text) {
  CQuellorApp* app = GetApp();
  // Fails when the name, the arguments or the application object is missing; text is then left
  // unchanged.
  if (argc < 1 || argv == nullptr || argv[0] == nullptr || app == nullptr) return false;
  const char* name = argv[0];
  try {
    std::string value;
    if (IsScheduleName(name)) {
      // An empty index is a page's query field left out (a new entry): the
      // defaults, as without the argument.
      int index = argc > 1 && argv[1] != nullptr && argv[1][0] != '\0' ? std::atoi(argv[1]) : -1;
      // Index -1 means no entry, so ScheduleVariable gives its defaults; any other index is looked
      // up in the application's schedule table.
      const SSchedule* entry = index == -1 ? nullptr : &app->GetSchedule(index);
      if (!ScheduleVariable(name, entry, value)) return false;
    } else if (!SettingVariable(*app, name, value)) {
      return false;
    }
    // text is written only on success; a failed lookup leaves it as it was.
    text = value;
    return true;
  } catch (CQLRException* raw) {
    // The exception is thrown by pointer; the unique_ptr deletes it once it has been logged, and
    // the variable reports failure.
    std::unique_ptr<CQLRException> error(raw);
    error->IfReportToLog();
    return false;
  }
}
