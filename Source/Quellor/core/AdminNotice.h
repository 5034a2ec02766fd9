// Something the administrator must hear of although the service goes on: a
// malformed settings line, a message file that cannot be read, a web server
// that nobody can log into, a set-up that leaves the server unprotected.
#ifndef QUELLOR_CORE_ADMINNOTICE_H
#define QUELLOR_CORE_ADMINNOTICE_H

#include <string>
#include <vector>

// Traces the text (ending in a line feed) as a warning, which in the
// foreground reaches standard error; in daemon mode, where the trace
// usually goes nowhere, it is also written to syslog at warning priority.
// The text is kept for the Status page. A text already reported is not
// reported again.
void ReportAdminNotice(const std::string& text);

// The texts reported so far, oldest first, without their line feeds.
const std::vector<std::string>& AdminNotices();

class CQLRException;
// Something that failed while the service runs and left the server less
// protected than its settings say (a scheduled shutdown not carried out,
// say): the user's last error, traced at error level, written to syslog in
// every mode, and kept for the Status page.
void ReportAdminError(CQLRException& report);

// The errors reported so far, oldest first (the most recent few only).
const std::vector<std::string>& AdminErrors();

#endif
