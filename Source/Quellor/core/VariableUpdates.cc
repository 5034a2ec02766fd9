// Where the refreshed variable table meets the command API's automatic
// updates.
#include "QuellorApp.h"

// The command API server does not exist yet, so no client can have asked
// for automatic updates. When it does, it gets a copy of the table (the
// records are shared) and the device here, after every refresh.
void CQuellorApp::PushVariableUpdates() {
  if (m_pAPIHandler == nullptr) return;
}
