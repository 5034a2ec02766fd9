#include "AdminNotice.h"

#include <syslog.h>

#include <algorithm>

#include "HBT.h"
#include "QLRException.h"

namespace {

std::vector<std::string>& Notices() {
  static std::vector<std::string> notices;
  return notices;
}

// The Status page shows the latest errors; older ones are in the logs.
constexpr std::size_t kErrorsShown = 20;

std::vector<std::string>& Errors() {
  static std::vector<std::string> errors;
  return errors;
}

}  // namespace

void ReportAdminNotice(const std::string& text) {
  std::string shown = text;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  std::vector<std::string>& notices = Notices();
  if (std::find(notices.begin(), notices.end(), shown) != notices.end()) return;
  notices.push_back(shown);
  hbt::CDebug::Trace(hbt::levelWarn, "Warning: %s", text.c_str());
  if (CQLRException::IsLogging()) CQLRException::WriteToLog(LOG_WARNING, text);
}

const std::vector<std::string>& AdminNotices() { return Notices(); }

void ReportAdminError(CQLRException& report) {
  report.SetLastErrorImp();
  report.ReportToLog();
  std::vector<std::string>& errors = Errors();
  if (errors.size() == kErrorsShown) errors.erase(errors.begin());
  errors.push_back(report.GetPlainText());
}

const std::vector<std::string>& AdminErrors() { return Errors(); }
