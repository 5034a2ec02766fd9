#include "AlarmTable.h"

#include <algorithm>

#include "Identifiers.h"
#include "UPSActionShutdown.h"

std::vector<SPresentAlarm> CollectDeviceAlarms(const hbt::CAbstractDeviceObject& device) {
  std::vector<SPresentAlarm> present;
  if (!device.IsGetSupported(hbt::ID_ALARMS) || !device.IsGetSupported(hbt::ID_ALARM_COUNT)) {
    return present;
  }
  const hbt::SDeviceVariableObject& list = device.Get(hbt::ID_ALARMS);
  int count = device.Get(hbt::ID_ALARM_COUNT).nValue;
  const hbt::VariableArray* elements = list.GetArray();
  unsigned n = count > 0 ? std::min(static_cast<unsigned>(count), elements->size()) : 0;
  for (unsigned i = 0; i < n; ++i) {
    const hbt::IDENTIFIER& id = (*elements)[static_cast<int>(i)]->idValue;
    present.push_back({id, device.GetAlarmDescription(id, hbt::langUSEnglish)});
  }
  return present;
}

std::vector<SPresentAlarm> CollectContactClosureAlarms(const ProcessedVariableMap& variables) {
  std::vector<SPresentAlarm> present;
  for (const auto& [id, variable] : variables) {
    const std::string& text = variable->m_Value.strValue;
    if (id == hbt::IDUPS_BATTERY_STATUS && text == "Low") {
      present.push_back({id, "Low Battery"});
    } else if (id == hbt::IDUPS_OUTPUT_SOURCE && text == "Battery") {
      present.push_back({id, "On Battery"});
    }
  }
  return present;
}

void ProcessAlarmTable(ProcessedAlarmMap& table, const std::vector<SPresentAlarm>& present,
                       unsigned long now, const char* iniFile, CEventServices& services) {
  for (auto& [id, alarm] : table) alarm.m_bActive = false;

  for (const SPresentAlarm& alarm : present) {
    auto known = table.find(alarm.Id);
    if (known != table.end()) {
      known->second.m_bActive = true;
      continue;
    }
    ProcessedAlarm record(services, alarm.Id, alarm.Description);
    // Without an action the alarm is set up afresh on its next pass, so a
    // section changed meanwhile takes effect.
    if (record.m_Event.Setup(now, iniFile, alarm.Description.c_str())) {
      table.emplace(alarm.Id, std::move(record));
    }
  }

  for (auto& [id, alarm] : table) {
    if (alarm.m_bActive != alarm.m_bTracedActive) {
      hbt::CDebug::Trace(hbt::levelInfo, "%d ALARM:%s %s\n",
                         static_cast<int>(hbt::GetMillSecCount()),
                         alarm.m_strDescription.c_str(), alarm.m_bActive ? "ON" : "OFF");
      alarm.m_bTracedActive = alarm.m_bActive;
    }
    alarm.m_Event.ProcessActions(now, alarm.m_bActive, &alarm.m_Id);
  }

  // A switch-off still owed when its alarm goes (the UPS answered on the
  // clearing pass, then dropped out before the command) would go with the
  // event: the entry stays until the UPS is told or the command is given up.
  for (auto it = table.begin(); it != table.end();) {
    const bool keep = it->second.m_bActive || it->second.m_Event.OwesUPSCommand();
    it = keep ? std::next(it) : table.erase(it);
  }
}

std::vector<CUPSActionShutdown*> ShutdownActionsOf(ProcessedAlarmMap& table) {
  std::vector<CUPSActionShutdown*> actions;
  for (auto& [id, alarm] : table) {
    for (const auto& action : alarm.m_Event.GetActions()) {
      if (auto* shutdown = dynamic_cast<CUPSActionShutdown*>(action.get())) {
        actions.push_back(shutdown);
      }
    }
  }
  return actions;
}
