/*
 * Checks one alarm section's posted fields before any is saved: each delay field is rewritten to
 * its plain number or reported with its label and range, then the actions are checked against the
 * section as it would stand once saved. Delay messages come first, in field order, then those for
 * actions left with nothing to run.
 */
#include "AlarmFields.h"

#include <cctype>

namespace webform {
namespace {

// How the page names each delay beside its key.
const char* PageLabel(const std::string& key) {
  static const struct {
    const char* key;
    const char* label;
  } labels[] = {
      {"Shutdown_OS_Delay", "Shutdown: Operating system after"},
      {"Shutdown_UPS_Delay", "Shutdown: UPS switches off after"},
      {"Broadcast_Delay", "Broadcast: After"},
      {"Paging_Delay", "Paging: After"},
      {"SendEmail_Delay", "E-mail: After"},
      {"SystemCommand_Delay", "System command: After"},
  };
  for (const auto& entry : labels) {
    if (key == entry.key) return entry.label;
  }
  return "";
}

std::string DelayError(const actionsettings::SDelayKey& key, const std::string& text) {
  // E.g. key Broadcast_Delay with lowest -1 and text "abc" gives: Error:  Broadcast_Delay
  // ("Broadcast: After") must be a whole number of seconds from -1 to 2147483647 (-1: this part is
  // off), not "abc".
  return std::string("Error:  ") + key.key + " (\"" + PageLabel(key.key) +
         "\") must be a whole number of seconds from " + std::to_string(key.lowest) +
         " to 2147483647" + (key.lowest == -1 ? " (-1: this part is off)" : "") + ", not \"" +
         text + "\".";
}

std::string Capitalised(std::string text) {
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::vector<std::string> CheckAlarmFields(std::vector<SFormField>& fields,
                                          const actionsettings::SectionValue& stored) {
  std::vector<std::string> errors;
  for (SFormField& field : fields) {
    const actionsettings::SDelayKey* key = actionsettings::FindAlarmDelayKey(field.name);
    if (key == nullptr) continue;
    const actionsettings::SDelayReading reading = actionsettings::ReadDelay(field.value, *key);
    if (reading.kind != actionsettings::DelayText::kWhole) {
      errors.push_back(DelayError(*key, field.value));
    } else {
      field.value = std::to_string(reading.seconds);
    }
  }
  // The section as it would stand once saved.
  const auto after = [&](const std::string& key) {
    // The first posted field of that name wins; a rejected delay still counts here with its posted
    // text.
    for (const SFormField& field : fields) {
      if (field.name == key) return field.value;
    }
    return stored(key);
  };
  for (const actionsettings::SIdleAction& idle : actionsettings::FindIdleActions(after)) {
    errors.push_back("Error:  " + Capitalised(idle.problem) +
                     ": nothing would run at the alarm. Fill that in, or turn the action off.");
  }
  return errors;
}

}  // namespace webform
