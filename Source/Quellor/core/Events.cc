// UPS alarms and the events bound to them: one pass per main-loop pass.
#include <memory>

#include "AlarmTable.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"

void CQuellorApp::ProcessEvents(unsigned long now) {
  try {
    std::vector<SPresentAlarm> present;
    if (IsUPSContactClosure()) {
      present = CollectContactClosureAlarms(GetLatestVariables());
    } else if (m_HeldAlarms.IsLost() && !(m_pDevice && m_pDevice->IsConnected())) {
      // A lost link is no news about the alarms: they stay as last seen.
      present = m_HeldAlarms.Present();
    } else {
      present = CollectDeviceAlarms(*GetDevice());
      if (m_HeldAlarms.NoteSeen(present)) {
        hbt::CDebug::Trace(hbt::levelInfo, "The UPS answers again: its own alarms apply\n");
      }
    }
    ProcessAlarmTable(m_Alarms, present, now, GetINIFile(), m_EventServices);
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    error->IfReportToLog();
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    CQLRException(qlr::kDeviceLibraryError, 1, "CQuellorApp::ProcessEvents()").IfReportToLog();
  }
}
