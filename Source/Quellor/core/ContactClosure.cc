/*
 * Builds the three fixed variable descriptions of contact-closure mode and reads their values from
 * the port's modem-control lines. The constructor binds each identifier to its description in
 * m_Entries, whose pointers refer to the object's own members, hence no copying. ReadValue needs
 * no instance state.
 */
#include "ContactClosure.h"

namespace {

constexpr hbt::DWORD kLoggedText = hbt::VAR_LOG | hbt::VAR_TEXT;

}  // namespace

CContactClosureVariables::CContactClosureVariables()
    : m_BatteryStatus("Battery Status", "", hbt::dvdtStringEnumerator, kLoggedText,
                      hbt::NULL_IDENTIFIER, {"OK", "Low"}),
      m_OutputSource("Output Source", "", hbt::dvdtStringEnumerator, kLoggedText,
                     hbt::NULL_IDENTIFIER, {"Normal", "Battery"}),
      m_Model("Model", "", hbt::dvdtString, hbt::VAR_TEXT, hbt::NULL_IDENTIFIER),
      m_Entries{{{&hbt::IDUPS_BATTERY_STATUS, &m_BatteryStatus},
                 {&hbt::IDUPS_OUTPUT_SOURCE, &m_OutputSource},
                 {&hbt::ID_MODEL, &m_Model}}} {
  // Index 1 is "Low" and "Battery" in the enumerator lists above.
  m_BatteryStatus.SetWarning(1);
  m_OutputSource.SetWarning(1);
}

hbt::SDeviceVariableObject CContactClosureVariables::ReadValue(
    const hbt::IDENTIFIER& id, const hbt::CSerialCommunicationsObject& link) {
  hbt::SDeviceVariableObject value;
  if (id == hbt::IDUPS_BATTERY_STATUS) {
    // An open line reads as OK; the UPS closes it to signal the condition.
    value.strValue = link.IsPinOpen(hbt::CSerialCommunicationsObject::pinLowBattery) ? "OK" : "Low";
  } else if (id == hbt::IDUPS_OUTPUT_SOURCE) {
    value.strValue =
        link.IsPinOpen(hbt::CSerialCommunicationsObject::pinOnBattery) ? "Normal" : "Battery";
  } else if (id == hbt::ID_MODEL) {
    value.strValue = "Contact Closure UPS";
  }
  return value;
}
