// Data-log records of the variable table, and export and purge of the logs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>

#include "APICmdCruncher.h"
#include "DeviceHistory.h"
#include "PollClock.h"
#include "QuellorApp.h"
#include "PollingCodes.h"
#include "ServiceCodes.h"

namespace {

constexpr hbt::DWORD kMillisecondsPerMinute = 60000;

bool IsLogged(const ProcessedVariable& record) {
  return record.m_pInfo != nullptr && (record.m_pInfo->Usage & hbt::VAR_LOG) != 0;
}

bool StateChanged(const ProcessedVariable& record) {
  return record.m_bWarning != record.m_bPrevWarning || record.m_bCritical != record.m_bPrevCritical;
}

// The brace-encoded value; empty when it cannot be shown.
std::string LogField(const ProcessedVariable& record) {
  std::string text;
  try {
    if (CAPICmdCruncher::FormatDeviceVariable(*record.m_pInfo, *record.m_pId, record.m_Value, -1,
                                              text, 0) != RsltSuccess) {
      text.clear();
    }
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    error->Report();
    text.clear();
  }
  return text;
}

}  // namespace

bool CQuellorApp::IsDataLogRecordDue(hbt::DWORD now) const {
  const hbt::DWORD interval =
      static_cast<hbt::DWORD>(GetLoggingInterval() * kMillisecondsPerMinute);
  if (pollclock::MoreThan(now, m_dwLastDataLogRecord, interval)) return true;
  for (const auto& entry : m_LastVariables) {
    if (IsLogged(*entry.second) && StateChanged(*entry.second)) return true;
  }
  return false;
}

void CQuellorApp::LogVariables(unsigned long now) {
  try {
    if (!IsLoggingEnabled() || !m_pDataLog) return;
    if (!IsDataLogRecordDue(static_cast<hbt::DWORD>(now))) return;
    std::list<std::string> fields;
    for (const auto& entry : m_LastVariables) {
      if (IsLogged(*entry.second)) fields.push_back(LogField(*entry.second));
    }
    errno = 0;
    if (!m_pDataLog->Append(fields)) {
      // The stamp stays, so the record is tried again at the next
      // processing; the user hears of the failure once.
      const int failure = errno;
      CQLRException report(qlr::kVariableError);
      if (m_DataLogAppendReport.First()) {
        hbt::CDebug::Trace(hbt::levelError, "A data log record cannot be written in %s: %s\n",
                           m_Settings.GetString("Server", "Data Log Path", "").c_str(),
                           failure != 0 ? std::strerror(failure) : "unknown reason");
        report.IfReportToLog();
      } else {
        hbt::CDebug::Trace(hbt::levelInfo, "A data log record cannot be written, again\n");
      }
      return;
    }
    if (m_DataLogAppendReport.Reported()) {
      hbt::CDebug::Trace(hbt::levelInfo, "Data log records are written again\n");
      m_DataLogAppendReport.Clear();
    }
    m_dwLastDataLogRecord = pollclock::StampNow();
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> failure(raw);
    CQLRException(qlr::kVariableError).IfReportToLog();
  }
}

void CQuellorApp::GetLogColumnNames(std::list<std::string>& names) const {
  names.push_back("Date");
  names.push_back("Time");
  // The kept names outlive the UPS connection, as the records they head do.
  names.insert(names.end(), m_LoggedVariableNames.begin(), m_LoggedVariableNames.end());
}

void CQuellorApp::KeepLoggedVariableNames() {
  m_LoggedVariableNames.clear();
  for (const auto& entry : m_LastVariables) {
    if (IsLogged(*entry.second)) {
      m_LoggedVariableNames.push_back(entry.second->m_pInfo->GetName(hbt::langUSEnglish));
    }
  }
}

// The name comes from a form: only a plain file name inside the export
// directory is taken, and the file must not exist yet. The export is
// written to a private temporary file first and then linked to its name,
// which fails rather than replace anything that appeared there meanwhile;
// a half-written export never shows under the name.
void CQuellorApp::ExportLogFile(const char* fileName) {
  if (!m_pDataLog) throw new CQLRException(qlr::kExportFailed);
  try {
    if (!IsValidFileName(fileName)) throw new CQLRException(qlr::kExportFailed);
    std::string target = GetExportPath(fileName);
    std::string temporary = GetExportPath(".export.XXXXXX");
    int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) throw new CQLRException(qlr::kExportFailed);
    ::close(fd);
    std::list<std::string> columns;
    GetLogColumnNames(columns);
    bool exported = m_pDataLog->Export(temporary.c_str(), columns);
    bool linked = exported && ::link(temporary.c_str(), target.c_str()) == 0;
    ::unlink(temporary.c_str());
    if (!linked) throw new CQLRException(qlr::kExportFailed);
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> cause(raw);
    throw new CQLRException(qlr::kExportFailed);
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> cause(raw);
    throw new CQLRException(qlr::kExportFailed);
  }
}

void CQuellorApp::PurgeDataLog() { PurgeLog(m_pDataLog.get()); }

void CQuellorApp::PurgeEventLog() { PurgeLog(m_pEventLog.get()); }

void CQuellorApp::PurgeLog(CDeviceHistory* log) {
  if (log == nullptr || !log->PurgeAll()) throw new CQLRException(qlr::kPurgeFailed);
}
