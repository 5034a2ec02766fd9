// Where the refreshed variable table meets the command API's automatic
// updates.
#include <memory>

#include "APICmdHandler.h"
#include "QuellorApp.h"

// The command API gets a copy of the table (the records are shared) and the
// device after every refresh; it pumps its sockets and sends the changed
// values to the clients that asked for them. A failure of the API's sockets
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
