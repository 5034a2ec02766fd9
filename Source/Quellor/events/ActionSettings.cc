/*
 * Reads an alarm section's action switches and delays through one set of tables and helpers.
 * AlarmDelayKeys gives each delay key its range, its default and what that default means.
 * FindAlarmDelayKey and EnabledKeyOf map a delay name to its entry and to the switch that owns it.
 * ReadDelay and DelayReadingNote hand the text to the shared number reader in ini. FindIdleActions
 * reads the section through the caller's SectionValue lookup and lists each switched-on action
 * whose settings leave it nothing to do.
 */
#include "ActionSettings.h"

#include <climits>

#include "EventKeys.h"
#include "UPSActionPaging.h"
#include "UPSActionSNMPTrap.h"
#include "UPSActionSendEmail.h"

namespace actionsettings {
namespace {

// Space, tab and carriage return. A text made only of these, or an empty one, counts as unset.
const char kBlanks[] = " \t\r";

bool IsBlank(const std::string& text) { return text.find_first_not_of(kBlanks) == std::string::npos; }

// True when every numbered key from 0 to count - 1 is blank.
bool AllBlank(const SectionValue& value, const char* prefix, int count) {
  // With count 0 the loop does not run, and the keys count as blank. With prefix
  // Paging_PagerNumber and count 3 it reads Paging_PagerNumber0, Paging_PagerNumber1 and
  // Paging_PagerNumber2, and stops at the first non-blank one.
  for (int index = 0; index < count; ++index) {
    if (!IsBlank(value(prefix + std::to_string(index)))) return false;
  }
  return true;
}

// As the event reads a switch: the whole value, but for the carriage
// return of a file saved with CR LF line ends, which must not switch every
// action off, the shutdown included.
std::string SwitchValue(const std::string& text) {
  // Only trailing carriage returns are dropped: "true\r" reads "true". " true" and "true " stay
  // different from "true", so they read as off.
  std::string value = text;
  while (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

// The lookup gives an empty text for an absent key, so an absent switch is off.
bool IsOn(const SectionValue& value, const char* key) { return IsSwitchOn(value(key)); }

}  // namespace

const std::vector<SDelayKey>& AlarmDelayKeys() {
  // Each entry holds the key, the range from -1 or 0 up to INT_MAX, the default, the meaning of
  // that default, the unit and a noun for the value. Only the two shutdown delays start at -1. The
  // UPS delay defaults to -1, so an unset one sends no switch-off.
  static const std::vector<SDelayKey> keys = {
      {EP_SHUTDOWN_OS_DELAY, -1, INT_MAX, 0,
       "the operating system is shut down as soon as the alarm is seen", "seconds", "delay"},
      {EP_SHUTDOWN_UPS_DELAY, -1, INT_MAX, -1, "the UPS is not told to switch off", "seconds",
       "delay"},
      {EP_BROADCAST_DELAY, 0, INT_MAX, 0, "the terminals are told as soon as the alarm is seen",
       "seconds", "delay"},
      {EP_PAGING_DELAY, 0, INT_MAX, 0, "the pagers are called as soon as the alarm is seen",
       "seconds", "delay"},
      {EP_SEND_EMAIL_DELAY, 0, INT_MAX, 0, "the mail is sent as soon as the alarm is seen",
       "seconds", "delay"},
      {EP_SYSTEM_COMMAND_DELAY, 0, INT_MAX, 0, "the command runs as soon as the alarm is seen",
       "seconds", "delay"},
  };
  return keys;
}

// A linear search on the whole name. A schedule key or an unknown key gives null.
const SDelayKey* FindAlarmDelayKey(const std::string& key) {
  for (const SDelayKey& known : AlarmDelayKeys()) {
    if (key == known.key) return &known;
  }
  return nullptr;
}

// Both shutdown delays belong to Shutdown_Enabled. A key that is not in the table, such as a
// schedule delay key, gives an empty text rather than null.
const char* EnabledKeyOf(const SDelayKey& key) {
  static const struct {
    const char* delay;
    const char* enabled;
  } kOwners[] = {
      {EP_SHUTDOWN_OS_DELAY, EP_SHUTDOWN_ENABLED},
      {EP_SHUTDOWN_UPS_DELAY, EP_SHUTDOWN_ENABLED},
      {EP_BROADCAST_DELAY, EP_BROADCAST_ENABLED},
      {EP_PAGING_DELAY, EP_PAGING_ENABLED},
      {EP_SEND_EMAIL_DELAY, EP_SEND_EMAIL_ENABLED},
      {EP_SYSTEM_COMMAND_DELAY, EP_SYSTEM_COMMAND_ENABLED},
  };
  for (const auto& owner : kOwners) {
    if (std::string(key.key) == owner.delay) return owner.enabled;
  }
  return "";
}

SDelayReading ReadDelay(const std::string& text, const SDelayKey& key) {
  // The reading's value is narrowed to int with a static_cast.
  const ini::SNumberReading reading = ini::ReadNumber(text, key);
  return {reading.kind, static_cast<int>(reading.value)};
}

std::string DelayReadingNote(const SDelayKey& key, const std::string& text, bool actionOn) {
  return ini::NumberReadingNote(key, text, actionOn);
}

const SDelayKey& ScheduleOSDelayKey() {
  static const SDelayKey key = {"OS_Delay_", 0, INT_MAX, 30,
                                "the UPS switches off 30 s after the entry's time", "seconds",
                                "delay"};
  return key;
}

const SDelayKey& ScheduleRestartDelayKey() {
  static const SDelayKey key = {"Restart_Delay_", 0, INT_MAX, 1,
                                "the UPS comes back after 1 of the entry's units",
                                "the entry's units", "delay"};
  return key;
}

const std::vector<const char*>& AlarmSwitchKeys() {
  static const std::vector<const char*> keys = {
      EP_LOGGING_ENABLED, EP_SHUTDOWN_ENABLED,       EP_BROADCAST_ENABLED, EP_PAGING_ENABLED,
      EP_SEND_EMAIL_ENABLED, EP_SYSTEM_COMMAND_ENABLED, EP_SNMP_TRAP_ENABLED,
  };
  return keys;
}

// An exact, case-sensitive comparison after SwitchValue, so "True" and "yes" are off.
bool IsSwitchOn(const std::string& text) { return SwitchValue(text) == STR_TRUE; }

// Empty counts as known because an absent key reads as empty. "false" is spelled out here because
// EventKeys defines only the true text.
bool IsSwitchText(const std::string& text) {
  const std::string value = SwitchValue(text);
  return value.empty() || value == STR_TRUE || value == "false";
}

std::vector<SIdleAction> FindIdleActions(const SectionValue& value) {
  std::vector<SIdleAction> idle;
  // The shutdown is idle only when both delays read as -1. An unset or unreadable OS delay falls
  // back to its default of 0, so it still shuts the system down.
  if (IsOn(value, EP_SHUTDOWN_ENABLED)) {
    // Dereferenced without a check because both names are in AlarmDelayKeys.
    const SDelayKey& os = *FindAlarmDelayKey(EP_SHUTDOWN_OS_DELAY);
    const SDelayKey& ups = *FindAlarmDelayKey(EP_SHUTDOWN_UPS_DELAY);
    if (ReadDelay(value(os.key), os).seconds == -1 && ReadDelay(value(ups.key), ups).seconds == -1) {
      idle.push_back({EP_SHUTDOWN_ENABLED,
                      "the shutdown is on, but it shuts nothing down: neither the operating "
                      "system nor the UPS (both delays are -1)"});
    }
  }
  // Pager numbers are numbered keys from 0 to kPagerCount - 1. One non-blank number is enough to
  // make paging not idle.
  if (IsOn(value, EP_PAGING_ENABLED) && AllBlank(value, EP_PAGING_PAGERNUMBER, CUPSActionPaging::kPagerCount)) {
    idle.push_back({EP_PAGING_ENABLED, "paging is on, but no pager number is set"});
  }
  if (IsOn(value, EP_SEND_EMAIL_ENABLED) && AllBlank(value, EP_SEND_EMAIL_RECIPIENT, CUPSActionSendEmail::kRecipientCount)) {
    idle.push_back({EP_SEND_EMAIL_ENABLED, "e-mail is on, but no recipient is set"});
  }
  // The command counts as set when either the path for the alarm appearing or the path for it
  // clearing is non-blank.
  if (IsOn(value, EP_SYSTEM_COMMAND_ENABLED) &&
      IsBlank(value(EP_SYSTEM_COMMAND_CMD_PATH_ADD)) &&
      IsBlank(value(EP_SYSTEM_COMMAND_CMD_PATH_REMOVE))) {
    idle.push_back({EP_SYSTEM_COMMAND_ENABLED,
                    "the system command is on, but no command is set, neither for the alarm "
                    "appearing nor for it clearing"});
  }
  // An empty community stands for the default one; a trap needs a manager.
  if (IsOn(value, EP_SNMP_TRAP_ENABLED) && AllBlank(value, EP_SNMP_TRAP_AGENT_ADDRESS, CUPSActionSNMPTrap::kSlots)) {
    idle.push_back({EP_SNMP_TRAP_ENABLED, "SNMP traps are on, but no manager address is set"});
  }
  return idle;
}

}  // namespace actionsettings
