// The command API's place in the service: created at start-up on [API] Port,
// pumped once per pass, moved when the port setting changes.
#include "PortProbe.h"
#include "QuellorApp.h"

// The service offers no command API server yet: start-up creates none and a
// pass has none to pump.
void CQuellorApp::SetupAPI() {}

void CQuellorApp::CleanupAPI() {}

void CQuellorApp::PumpAPI() {}

bool CQuellorApp::MoveAPIPort(unsigned short port) { return CanListenOn(port); }
