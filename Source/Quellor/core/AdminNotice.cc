#include "AdminNotice.h"

#include <syslog.h>

#include "HBT.h"
#include "QLRException.h"

void ReportAdminNotice(const std::string& text) {
  hbt::CDebug::Trace(hbt::levelWarn, "Warning: %s", text.c_str());
  if (CQLRException::IsLogging()) CQLRException::WriteToLog(LOG_WARNING, text);
}
