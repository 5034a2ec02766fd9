// The service's copy of the UPS variables.
#include "QuellorApp.h"

// The copy is not kept yet: there is nothing to refresh, build or forget.
void CQuellorApp::ProcessUPS(unsigned long now) {}

void CQuellorApp::SetupVarMap() {}

void CQuellorApp::CleanupVarMap() {}
