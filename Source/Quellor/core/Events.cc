// UPS alarms and the events bound to them.
#include "QuellorApp.h"

// No alarm table is kept yet: alarms raise no event.
void CQuellorApp::ProcessEvents(unsigned long now) {}
