/*
 * Holds the last alarms seen while the link is up, and after a loss returns them, plus a
 * low-battery alarm when the UPS was on battery.
 */
#include "HeldAlarms.h"

#include "Identifiers.h"

bool CHeldAlarms::NoteSeen(const std::vector<SPresentAlarm>& present) {
  m_LastSeen = present;
  const bool ended = m_bLost;
  m_bLost = false;
  m_bLowBatteryAdded = false;
  return ended;
}

bool CHeldAlarms::NoteLost(const std::string& lowBattery) {
  if (m_bLost) return false;
  m_bLost = true;
  m_strLowBattery = lowBattery;
  // Added only when absent, so Present never lists low battery twice.
  m_bLowBatteryAdded = WasOnBattery() && !Holds(hbt::IDUPS_ALARM_LOW_BATTERY);
  return m_bLowBatteryAdded;
}

std::vector<SPresentAlarm> CHeldAlarms::Present() const {
  std::vector<SPresentAlarm> present = m_LastSeen;
  if (m_bLowBatteryAdded) present.push_back({hbt::IDUPS_ALARM_LOW_BATTERY, m_strLowBattery});
  return present;
}

bool CHeldAlarms::WasOnBattery() const { return Holds(hbt::IDUPS_ALARM_ON_BATTERY); }

bool CHeldAlarms::Holds(const hbt::IDENTIFIER& id) const {
  for (const SPresentAlarm& alarm : m_LastSeen) {
    if (alarm.Id == id) return true;
  }
  return false;
}
