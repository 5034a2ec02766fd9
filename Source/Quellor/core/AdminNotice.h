// Something the administrator must hear of although the service goes on: a
// malformed settings line, a message file that cannot be read, a web server
// that nobody can log into, a set-up that leaves the server unprotected.
#ifndef QUELLOR_CORE_ADMINNOTICE_H
#define QUELLOR_CORE_ADMINNOTICE_H

#include <ctime>
#include <string>
#include <vector>

// Traces the text (ending in a line feed) as a warning, which in the
// foreground reaches standard error; in daemon mode, where the trace
// usually goes nowhere, it is also written to syslog at warning priority.
// The text is kept for the Status page. A notice already reported is not
// reported again: the identity tells which one it is (the text when
// empty), so that a notice naming a line of the settings file is still the
// same notice when an edit elsewhere moves the line (its text is updated).
void ReportAdminNotice(const std::string& text, const std::string& identity = std::string());

// The texts reported so far and not withdrawn, oldest first, without their
// line feeds.
std::vector<std::string> AdminNotices();

// One run of a check whose cause the administrator can put right while the
// service runs (a setting, a file). While it lives, the notices reported
// belong to the check; when it ends, the check's notices of earlier runs
// that this run did not report again are withdrawn, their cause having
// gone. A run ended by an exception withdraws nothing. Runs nest; a notice
// belongs to the innermost. Notices reported outside any run stay.
class CAdminNoticeCheck {
 public:
  explicit CAdminNoticeCheck(std::string name);
  ~CAdminNoticeCheck();
  CAdminNoticeCheck(const CAdminNoticeCheck&) = delete;
  CAdminNoticeCheck& operator=(const CAdminNoticeCheck&) = delete;

  const std::string& Name() const { return m_name; }
  unsigned long Run() const { return m_run; }

 private:
  std::string m_name;
  unsigned long m_run;
  int m_exceptions;
  CAdminNoticeCheck* m_outer;
};

class CQLRException;
// Something that failed while the service runs and left the server less
// protected than its settings say (a scheduled shutdown not carried out,
// say): the user's last error, traced at error level, written to syslog in
// every mode, and kept for the Status page.
void ReportAdminError(CQLRException& report);

// An error as the Status page shows it: an error that came again with the
// same text is one entry, counted, with the time it last came.
struct SAdminError {
  std::string text;
  unsigned count = 0;
  std::time_t last = 0;
};

// The errors reported so far, the least recent first (the most recent few
// only).
const std::vector<SAdminError>& AdminErrors();

#endif
