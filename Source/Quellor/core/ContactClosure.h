// Contact-closure mode: a UPS without a serial protocol that signals through
// the port's modem-control lines. The service shows it as three fixed
// variables whose values come from those lines.
#ifndef QUELLOR_CORE_CONTACTCLOSURE_H
#define QUELLOR_CORE_CONTACTCLOSURE_H

#include <array>

#include "DeviceVariable.h"
#include "SerialCommunications.h"
#include "VariableInformation.h"

class CContactClosureVariables {
 public:
  struct Entry {
    const hbt::IDENTIFIER* pId;
    hbt::CDeviceVariableInformationObject* pInfo;
  };

  CContactClosureVariables();
  CContactClosureVariables(const CContactClosureVariables&) = delete;
  CContactClosureVariables& operator=(const CContactClosureVariables&) = delete;

  // "Battery Status", "Output Source" and "Model", with their descriptions.
  const std::array<Entry, 3>& Entries() const { return m_Entries; }

  // The value of one of the three variables as the lines show it now: the
  // battery is "OK" while its line is open, else "Low"; the output source
  // "Normal" while its line is open, else "Battery"; the model a fixed text.
  // Any other identifier gives an empty value.
  static hbt::SDeviceVariableObject ReadValue(const hbt::IDENTIFIER& id,
                                              const hbt::CSerialCommunicationsObject& link);

 private:
  hbt::CEnumVariableInformationObject m_BatteryStatus;
  hbt::CEnumVariableInformationObject m_OutputSource;
  hbt::CDeviceVariableInformationObject m_Model;
  std::array<Entry, 3> m_Entries;
};

#endif
