#include "AdminNotice.h"

#include <syslog.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "HBT.h"
#include "QLRException.h"

namespace {

struct Notice {
  std::string identity;
  std::string text;
  // The check that reported it and the run that last did; an empty check:
  // reported outside any, kept for the life of the service.
  std::string check;
  unsigned long run = 0;
};

std::vector<Notice>& Notices() {
  static std::vector<Notice> notices;
  return notices;
}

// The innermost check running; one thread, so no locking.
CAdminNoticeCheck* g_currentCheck = nullptr;
unsigned long g_runs = 0;

// The Status page shows the latest errors; older ones are in the logs.
constexpr std::size_t kErrorsShown = 20;

std::vector<SAdminError>& Errors() {
  static std::vector<SAdminError> errors;
  return errors;
}

std::string WithoutLineFeeds(const std::string& text) {
  std::string shown = text;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  return shown;
}

// Said where the notice was said: whoever read it in the journal learns
// there that it no longer holds.
void Withdraw(const Notice& notice) {
  hbt::CDebug::Trace(hbt::levelWarn, "Set-up notice withdrawn, its cause has gone: %s\n",
                     notice.text.c_str());
  if (CQLRException::IsLogging()) {
    CQLRException::WriteToLog(LOG_NOTICE, "Set-up notice withdrawn, its cause has gone: " +
                                              notice.text + "\n");
  }
}

}  // namespace

void ReportAdminNotice(const std::string& text, const std::string& identity) {
  const std::string shown = WithoutLineFeeds(text);
  const std::string id = identity.empty() ? shown : identity;
  std::vector<Notice>& notices = Notices();
  auto known = std::find_if(notices.begin(), notices.end(),
                            [&](const Notice& notice) { return notice.identity == id; });
  if (known != notices.end()) {
    known->text = shown;
    if (g_currentCheck != nullptr && known->check == g_currentCheck->Name()) {
      known->run = g_currentCheck->Run();
    }
    return;
  }
  Notice notice;
  notice.identity = id;
  notice.text = shown;
  if (g_currentCheck != nullptr) {
    notice.check = g_currentCheck->Name();
    notice.run = g_currentCheck->Run();
  }
  notices.push_back(std::move(notice));
  hbt::CDebug::Trace(hbt::levelWarn, "Warning: %s", text.c_str());
  if (CQLRException::IsLogging()) CQLRException::WriteToLog(LOG_WARNING, text);
}

std::vector<std::string> AdminNotices() {
  std::vector<std::string> texts;
  for (const Notice& notice : Notices()) texts.push_back(notice.text);
  return texts;
}

CAdminNoticeCheck::CAdminNoticeCheck(std::string name)
    : m_name(std::move(name)),
      m_run(++g_runs),
      m_exceptions(std::uncaught_exceptions()),
      m_outer(g_currentCheck) {
  g_currentCheck = this;
}

CAdminNoticeCheck::~CAdminNoticeCheck() {
  g_currentCheck = m_outer;
  // A check cut short has not looked again at everything it reported.
  if (std::uncaught_exceptions() > m_exceptions) return;
  std::vector<Notice>& notices = Notices();
  auto gone = std::stable_partition(notices.begin(), notices.end(), [&](const Notice& notice) {
    return notice.check != m_name || notice.run == m_run;
  });
  std::for_each(gone, notices.end(), Withdraw);
  notices.erase(gone, notices.end());
}

void ReportAdminError(CQLRException& report) {
  report.SetLastErrorImp();
  report.ReportToLog();
  std::vector<SAdminError>& errors = Errors();
  const std::string text = report.GetPlainText();
  SAdminError error;
  auto same = std::find_if(errors.begin(), errors.end(),
                           [&](const SAdminError& shown) { return shown.text == text; });
  if (same != errors.end()) {
    error = *same;
    errors.erase(same);
  } else if (errors.size() == kErrorsShown) {
    errors.erase(errors.begin());
  }
  error.text = text;
  ++error.count;
  error.last = std::time(nullptr);
  errors.push_back(error);
}

const std::vector<SAdminError>& AdminErrors() { return Errors(); }
