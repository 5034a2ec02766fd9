// The service's table of present UPS alarms, each with the event that acts
// on it. An alarm gets an entry on the first pass it is present (when its
// INI section enables at least one action), is called on every pass with
// whether it is still present, and is dropped after the first pass on
// which it is gone, when its actions have delivered their removal, and no
// action still owes a silent UPS its command (until then it is called on
// every pass as gone).
#ifndef QUELLOR_CORE_ALARMTABLE_H
#define QUELLOR_CORE_ALARMTABLE_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "AbstractDevice.h"
#include "EventServices.h"
#include "ProcessedVariable.h"
#include "UPSEvent.h"

// One entry of the alarm table. Move-only: the event owns the actions.
struct ProcessedAlarm {
  ProcessedAlarm(CEventServices& services, const hbt::IDENTIFIER& id, std::string description)
      : m_Event(services), m_Id(id), m_strDescription(std::move(description)) {}
  ProcessedAlarm(ProcessedAlarm&&) noexcept = default;
  ProcessedAlarm& operator=(ProcessedAlarm&&) noexcept = default;
  ProcessedAlarm(const ProcessedAlarm&) = delete;
  ProcessedAlarm& operator=(const ProcessedAlarm&) = delete;

  CUPSEvent m_Event;
  // The alarm's identifier; in contact-closure mode the identifier of the
  // variable that raised it.
  hbt::IDENTIFIER m_Id;
  // The alarm's English description: the event's INI section.
  std::string m_strDescription;
  // Present on this pass.
  bool m_bActive = true;
  // Its appearance is in the trace; the trace tells changes, not every pass.
  bool m_bTracedActive = false;
};

typedef std::map<hbt::IDENTIFIER, ProcessedAlarm, hbt::IDPredictor> ProcessedAlarmMap;

struct SPresentAlarm {
  hbt::IDENTIFIER Id;
  std::string Description;
};

// The alarms the device lists now: the first ID_ALARM_COUNT elements of
// ID_ALARMS (never beyond the list), each with its English description;
// none unless the device gives both variables. Device errors pass on.
std::vector<SPresentAlarm> CollectDeviceAlarms(const hbt::CAbstractDeviceObject& device);

// Contact-closure mode: "Low" in the battery status stands for "Low
// Battery", "Battery" in the output source for "On Battery", each keyed by
// the variable's identifier.
std::vector<SPresentAlarm> CollectContactClosureAlarms(const ProcessedVariableMap& variables);

class CUPSActionShutdown;
// The shutdown actions of every entry, in the table's order.
std::vector<CUPSActionShutdown*> ShutdownActionsOf(ProcessedAlarmMap& table);

// One pass over the table with the alarms present now: new alarms are set
// up from iniFile (and kept only when their event has an action), every
// entry's event is called, and the entries whose alarm is gone are removed
// (those that still owe the UPS a command once they owe it no more).
// What an event throws passes on, and the pass ends there: nothing is
// removed on that pass.
void ProcessAlarmTable(ProcessedAlarmMap& table, const std::vector<SPresentAlarm>& present,
                       unsigned long now, const char* iniFile, CEventServices& services);

#endif
