// The power path's own lines: what an administrator reads afterwards to learn
// why a server went down or stayed up (an alarm that starts a shutdown, the
// UPS told to switch off or not to, the OS shutdown started, failed or
// skipped, a power command sent by a user). They are written at warning
// level or above, so a quiet journal ([Debug] On=0) keeps them, and in
// daemon mode, where the trace usually goes nowhere, to syslog as well.
#ifndef QUELLOR_CORE_POWERJOURNAL_H
#define QUELLOR_CORE_POWERJOURNAL_H

#include <string>

#include "HBT.h"

// One line (without its line feed) at levelSuccess, levelWarn or levelError;
// a finer level is raised to levelWarn.
void JournalPowerLine(hbt::TraceLevel level, const std::string& line);

#endif
