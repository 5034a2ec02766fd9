#include "ActionSettings.h"

#include <charconv>

#include "EventKeys.h"
#include "UPSActionPaging.h"
#include "UPSActionSNMPTrap.h"
#include "UPSActionSendEmail.h"

namespace actionsettings {
namespace {

const char kBlanks[] = " \t\r";

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(kBlanks) == std::string::npos; }

// True when every numbered key from 0 to count - 1 is blank.
bool AllBlank(const SectionValue& value, const char* prefix, int count) {
  for (int index = 0; index < count; ++index) {
    if (!IsBlank(value(prefix + std::to_string(index)))) return false;
  }
  return true;
}

// As the event reads a switch: the whole value, but for the carriage
// return of a file saved with CR LF line ends, which must not switch every
// action off, the shutdown included.
std::string SwitchValue(const std::string& text) {
  std::string value = text;
  while (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

bool IsOn(const SectionValue& value, const char* key) { return IsSwitchOn(value(key)); }

}  // namespace

const std::vector<SDelayKey>& AlarmDelayKeys() {
  static const std::vector<SDelayKey> keys = {
      {EP_SHUTDOWN_OS_DELAY, -1, 0,
       "the operating system is shut down as soon as the alarm is seen"},
      {EP_SHUTDOWN_UPS_DELAY, -1, -1, "the UPS is not told to switch off"},
      {EP_BROADCAST_DELAY, 0, 0, "the terminals are told as soon as the alarm is seen"},
      {EP_PAGING_DELAY, 0, 0, "the pagers are called as soon as the alarm is seen"},
      {EP_SEND_EMAIL_DELAY, 0, 0, "the mail is sent as soon as the alarm is seen"},
      {EP_SYSTEM_COMMAND_DELAY, 0, 0, "the command runs as soon as the alarm is seen"},
  };
  return keys;
}

const SDelayKey* FindAlarmDelayKey(const std::string& key) {
  for (const SDelayKey& known : AlarmDelayKeys()) {
    if (key == known.key) return &known;
  }
  return nullptr;
}

bool ParseWholeNumber(const std::string& text, int& value) {
  const std::string number = Trimmed(text);
  if (number.empty()) return false;
  const char* first = number.data();
  const char* last = first + number.size();
  // from_chars takes a minus sign but not a plus.
  if (*first == '+' && number.size() > 1 && first[1] != '-') ++first;
  int parsed = 0;
  const std::from_chars_result result = std::from_chars(first, last, parsed);
  if (result.ec != std::errc() || result.ptr != last) return false;
  value = parsed;
  return true;
}

SDelayReading ReadDelay(const std::string& text, const SDelayKey& key) {
  if (IsBlank(text)) return {DelayText::kAbsent, key.fallback};
  int seconds = 0;
  if (!ParseWholeNumber(text, seconds)) return {DelayText::kNotWhole, key.fallback};
  if (seconds < key.lowest) return {DelayText::kOutOfRange, key.fallback};
  return {DelayText::kWhole, seconds};
}

std::string DelayReadingNote(const SDelayKey& key, const std::string& text) {
  const SDelayReading reading = ReadDelay(text, key);
  if (reading.kind == DelayText::kAbsent || reading.kind == DelayText::kWhole) return "";
  std::string note = "\"" + text + "\" is ";
  note += reading.kind == DelayText::kNotWhole
              ? "not a whole number of seconds"
              : "below " + std::to_string(key.lowest) + ", the least this delay can be";
  return note + "; it is read as " + std::to_string(reading.seconds) +
         ", as if it were not set: " + key.fallbackMeaning;
}

const SDelayKey& ScheduleOSDelayKey() {
  static const SDelayKey key = {"OS_Delay_", 0, 30,
                                "the UPS switches off 30 s after the entry's time"};
  return key;
}

const SDelayKey& ScheduleRestartDelayKey() {
  static const SDelayKey key = {"Restart_Delay_", 0, 1,
                                "the UPS comes back after 1 of the entry's units"};
  return key;
}

const std::vector<const char*>& AlarmSwitchKeys() {
  static const std::vector<const char*> keys = {
      EP_LOGGING_ENABLED, EP_SHUTDOWN_ENABLED,       EP_BROADCAST_ENABLED, EP_PAGING_ENABLED,
      EP_SEND_EMAIL_ENABLED, EP_SYSTEM_COMMAND_ENABLED, EP_SNMP_TRAP_ENABLED,
  };
  return keys;
}

bool IsSwitchOn(const std::string& text) { return SwitchValue(text) == STR_TRUE; }

bool IsSwitchText(const std::string& text) {
  const std::string value = SwitchValue(text);
  return value.empty() || value == STR_TRUE || value == "false";
}

std::vector<SIdleAction> FindIdleActions(const SectionValue& value) {
  std::vector<SIdleAction> idle;
  if (IsOn(value, EP_SHUTDOWN_ENABLED)) {
    const SDelayKey& os = *FindAlarmDelayKey(EP_SHUTDOWN_OS_DELAY);
    const SDelayKey& ups = *FindAlarmDelayKey(EP_SHUTDOWN_UPS_DELAY);
    if (ReadDelay(value(os.key), os).seconds == -1 && ReadDelay(value(ups.key), ups).seconds == -1) {
      idle.push_back({EP_SHUTDOWN_ENABLED,
                      "the shutdown is on, but it shuts nothing down: neither the operating "
                      "system nor the UPS (both delays are -1)"});
    }
  }
  if (IsOn(value, EP_PAGING_ENABLED) && AllBlank(value, EP_PAGING_PAGERNUMBER, CUPSActionPaging::kPagerCount)) {
    idle.push_back({EP_PAGING_ENABLED, "paging is on, but no pager number is set"});
  }
  if (IsOn(value, EP_SEND_EMAIL_ENABLED) && AllBlank(value, EP_SEND_EMAIL_RECIPIENT, CUPSActionSendEmail::kRecipientCount)) {
    idle.push_back({EP_SEND_EMAIL_ENABLED, "e-mail is on, but no recipient is set"});
  }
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
