// UPS alarms and the events bound to them: one pass per main-loop pass.
#include <memory>

#include "AlarmTable.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"

void CQuellorApp::ProcessEvents(unsigned long now) {
  try {
    std::vector<SPresentAlarm> present = IsUPSContactClosure()
                                             ? CollectContactClosureAlarms(GetLatestVariables())
                                             : CollectDeviceAlarms(*GetDevice());
    ProcessAlarmTable(m_Alarms, present, now, GetINIFile(), m_EventServices);
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    error->IfReportToLog();
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    CQLRException(qlr::kDeviceLibraryError, 1, "CQuellorApp::ProcessEvents()").IfReportToLog();
  }
}
