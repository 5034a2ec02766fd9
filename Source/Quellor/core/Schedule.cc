// Shutdown and restart schedules.
#include "QuellorApp.h"

// No schedule is read yet, so none is due.
void CQuellorApp::ReadSchedule() {}

void CQuellorApp::ProcessSchedule(unsigned long now) {}
