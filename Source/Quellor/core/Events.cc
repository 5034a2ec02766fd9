// UPS alarms and the events bound to them: one pass per main-loop pass.
#include <memory>

#include "AlarmTable.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"

void CQuellorApp::ProcessEvents(unsigned long) {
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
    // A new alarm's deadlines count from now, when it is first seen, not
    // from the start of a pass that spent seconds finding the UPS again.
    const unsigned long seen = hbt::GetMillSecCount();
    ProcessAlarmTable(m_Alarms, present, seen, GetINIFile(), m_EventServices);
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    error->IfReportToLog();
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    CQLRException(qlr::kDeviceLibraryError, 1, "CQuellorApp::ProcessEvents()").IfReportToLog();
  }
}
