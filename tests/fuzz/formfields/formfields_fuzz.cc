// A form body as arbitrary bytes, as a POST hands it over before any login
// is checked: decoded into fields, then read by the forms' field readers
// (numbers, delays, device values against their descriptions, the schedule
// form).
// Nothing may crash, and what the readers accept must be what they promise.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ActionSettings.h"
#include "FieldCheck.h"
#include "Internal.h"
#include "NumberText.h"
#include "ScheduleFields.h"
#include "VariableInformation.h"

namespace {

using hbt::CDeviceVariableInformationObject;
using hbt::CEnumVariableInformationObject;
using hbt::CRange;
using hbt::CRangedDeviceVariableInformationObject;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The kinds of description the device forms check fields against.
struct Descriptions {
  CRangedDeviceVariableInformationObject voltage{
      "Transfer Voltage", "", hbt::dvdtReal, 0, hbt::NULL_IDENTIFIER,
      {CRange(hbt::MinMax, 90.0, 140.0), CRange(hbt::Warning, 100.0, 110.0)}};
  CRangedDeviceVariableInformationObject delay{"Seconds Until Shutdown", "", hbt::dvdtInteger, 0,
                                               hbt::NULL_IDENTIFIER, {CRange(hbt::MinMax, 12, 600)}};
  CRangedDeviceVariableInformationObject name{"Identifier", "", hbt::dvdtString, 0,
                                              hbt::NULL_IDENTIFIER, {CRange(hbt::MinMax, 1, 8)}};
  CEnumVariableInformationObject sensitivity{"Sensitivity", "", hbt::dvdtIntegerEnumerator, 0,
                                             hbt::NULL_IDENTIFIER, {0, 1, 2}};
  CEnumVariableInformationObject alarm{"Audible Alarm", "", hbt::dvdtStringEnumerator, 0,
                                       hbt::NULL_IDENTIFIER, {"Enabled", "Disabled"}};
  CDeviceVariableInformationObject date{"Battery Replaced", "", hbt::dvdtDate, 0,
                                        hbt::NULL_IDENTIFIER};
};

// An optional sign, then decimal digits only.
bool IsSignedDigits(const std::string& text) {
  const std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (start == text.size()) return false;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

void CheckNumbers(const std::string& text) {
  long whole = 0;
  int small = 0;
  double real = 0;
  webform::ParseWholeNumber(text, whole);
  webform::ParseInt(text, small);
  if (webform::ParseReal(text, real) && !std::isfinite(real)) std::abort();
  // The strict readers the forms and setvalue share: the whole text is the
  // number, or it is refused.
  long strictWhole = 0;
  if (numbertext::ParseLong(text, strictWhole) && !IsSignedDigits(text)) std::abort();
  int strictInt = 0;
  if (numbertext::ParseInt(text, strictInt) &&
      (!numbertext::ParseLong(text, strictWhole) || strictWhole != strictInt))
    std::abort();
  double strictReal = 0;
  if (numbertext::ParseReal(text, strictReal) &&
      (!std::isfinite(strictReal) || text.find_first_of(" \t") != std::string::npos))
    std::abort();
}

// Every delay key of an alarm section: a text read as written is a whole
// number no lower than the key allows; any other is read as the key's
// default.
void CheckDelays(const std::string& text) {
  for (const actionsettings::SDelayKey& key : actionsettings::AlarmDelayKeys()) {
    const actionsettings::SDelayReading reading = actionsettings::ReadDelay(text, key);
    if (reading.kind == actionsettings::DelayText::kWhole ? reading.seconds < key.lowest
                                                          : reading.seconds != key.fallback)
      std::abort();
  }
}

void CheckDeviceValue(const Descriptions& d, const std::string& text) {
  std::string error;
  hbt::SDeviceVariableObject value;
  if (webform::CheckFieldValue(d.voltage, "Transfer Voltage", text, value, error) &&
      !(value.rValue >= 90.0 && value.rValue <= 140.0))
    std::abort();   // a real outside its range let through
  if (webform::CheckFieldValue(d.delay, "Seconds Until Shutdown", text, value, error) &&
      (value.nValue < 12 || value.nValue > 600))
    std::abort();
  if (webform::CheckFieldValue(d.name, "Identifier", text, value, error) &&
      (value.strValue.empty() || value.strValue.size() > 8))
    std::abort();
  webform::CheckFieldValue(d.sensitivity, "Sensitivity", text, value, error);
  if (webform::CheckFieldValue(d.alarm, "Audible Alarm", text, value, error) &&
      value.strValue != "Enabled" && value.strValue != "Disabled")
    std::abort();
  if (webform::CheckFieldValue(d.date, "Battery Replaced", text, value, error) &&
      (value.dateValue.nMonth < 1 || value.dateValue.nMonth > 12 || value.dateValue.nDay < 1 ||
       value.dateValue.nDay > 31))
    std::abort();
}

void CheckSchedule(const Fields& fields) {
  // A fixed "now", so that a finding replays.
  struct tm now = {};
  strptime("2025-06-02 13:07", "%Y-%m-%d %H:%M", &now);
  now.tm_isdst = -1;
  mktime(&now);
  // As the kit's websGetVar: a field given more than once is read as the
  // last of its name, since each one replaces the value before it.
  auto reader = [&](const char* name, const char* defaultValue) {
    for (auto f = fields.rbegin(); f != fields.rend(); ++f)
      if (f->first == name) return f->second;
    return std::string(defaultValue);
  };
  int index = -2;
  SSchedule entry;
  if (webform::ReadScheduleFields(reader, now, index, entry).empty() &&
      (index < -1 || index > webform::kHighestScheduleIndex))
    std::abort();   // an entry accepted with an index the table cannot hold
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Descriptions descriptions;
  if (size > 8192) return 0;
  const std::string body(reinterpret_cast<const char*>(data), size);
  Fields fields;
  if (!webkit::ParseUrlEncoded(body, fields)) return 0;
  for (const auto& f : fields) {
    // Decoded fields reach C strings: a NUL would cut them short unseen.
    if (f.first.empty() || f.first.find('\0') != std::string::npos ||
        f.second.find('\0') != std::string::npos)
      std::abort();
    CheckNumbers(f.second);
    CheckDelays(f.second);
    CheckDeviceValue(descriptions, f.second);
  }
  CheckSchedule(fields);
  return 0;
}
