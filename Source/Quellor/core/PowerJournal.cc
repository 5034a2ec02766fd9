/*
 * Sends each power line to the trace, uncounted, and to syslog while the service logs, at a
 * priority that matches its level.
 */
#include "PowerJournal.h"

#include <syslog.h>

#include "QLRException.h"

namespace {

int SyslogPriority(hbt::TraceLevel level) {
  switch (level) {
    case hbt::levelError:
      return LOG_ERR;
    case hbt::levelSuccess:
      return LOG_NOTICE;
    // levelWarn, and every level that JournalPowerLine raises to it, lands here.
    default:
      return LOG_WARNING;
  }
}

}  // namespace

void JournalPowerLine(hbt::TraceLevel level, const std::string& line) {
  if (level != hbt::levelSuccess && level != hbt::levelError) level = hbt::levelWarn;
  hbt::CDebug::TraceUncounted(level, "%s\n", line.c_str());
  if (CQLRException::IsLogging()) CQLRException::WriteToLog(SyslogPriority(level), line);
}
