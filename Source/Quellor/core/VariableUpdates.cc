// Where the refreshed variable table meets the command API's automatic
// updates.
#include <memory>

#include "APICmdHandler.h"
#include "QuellorApp.h"

// The command API gets a copy of the table (the records are shared) and the
// device after every refresh, and sends the changed values to the clients
// that asked for them; its lines wait for the pump after the select, so
// that the alarms of this refresh are not kept behind them. A failure of the API's sockets
// is reported here, so that it never keeps the data log from its record.
void CQuellorApp::PushVariableUpdates() {
  if (m_pAPIHandler == nullptr) return;
  try {
    m_pAPIHandler->OnVarChanged(m_LastVariables, m_pDevice.get());
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> failure(raw);
    failure->IfReportToLog();
  }
}
