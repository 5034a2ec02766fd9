// Something the administrator must hear of although the service goes on: a
// malformed settings line, a message file that cannot be read, a web server
// that nobody can log into.
#ifndef QUELLOR_CORE_ADMINNOTICE_H
#define QUELLOR_CORE_ADMINNOTICE_H

#include <string>

// Traces the text (ending in a line feed) as a warning, which in the
// foreground reaches standard error; in daemon mode, where the trace
// usually goes nowhere, it is also written to syslog at warning priority.
void ReportAdminNotice(const std::string& text);

#endif
