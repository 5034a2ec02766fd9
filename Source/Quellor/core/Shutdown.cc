// Handing the operating system's shutdown to the "osshutdown" script, and
// watching it from the main loop until it has either taken the shutdown on
// or failed. Only a shutdown under way ends the daemon: a server whose
// shutdown failed is still running on the UPS and must stay watched. Nor
// does the daemon end while a silent UPS is still owed its switch-off: a
// server halted without it stays off when the mains return, so the UPS is
// polled until it answers and is told, or until the system stops the
// daemon, and the journal says which.
#include <cstring>
#include <string>

#include "ActionFailure.h"
#include "AdminNotice.h"
#include "PowerJournal.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"

extern char** environ;

namespace {

// The script inherits the daemon's environment (PATH above all: it looks
// for systemctl and shutdown).
hbt::StringArray InheritedEnvironment() {
  hbt::StringArray entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

}  // namespace

void CQuellorApp::ShutdownOS() {
  const std::string script = m_strBaseDir + "osshutdown";
  if (m_bOSShutdownHandedOver) {
    hbt::CDebug::Trace(hbt::levelInfo, "%s has already handed the shutdown to the system\n",
                       script.c_str());
    return;
  }
  if (m_OSShutdown.IsRunning()) {
    hbt::CDebug::Trace(hbt::levelInfo, "%s is already running (process %d)\n", script.c_str(),
                       m_OSShutdown.Pid());
    return;
  }
  // This shutdown takes over from one that failed: if it fails too, the
  // cancel of the switch-off is owed again.
  m_bOwnCancelOwed = false;
  int error = 0;
  if (!m_OSShutdown.Start(script, InheritedEnvironment(), hbt::GetMillSecCount(), &error)) {
    const std::string reason = std::strerror(error);
    CQLRException report(qlr::kOSShutdownFailed, 2, script.c_str(), reason.c_str());
    ReportOSShutdownFailure(report, script + ": cannot be run: " + reason);
    return;
  }
  JournalPowerLine(hbt::levelWarn, "OS shutdown started: " + script + " (process " +
                                       std::to_string(m_OSShutdown.Pid()) + ")");
}

void CQuellorApp::WatchOSShutdown(unsigned long now) {
  if (!m_OSShutdown.IsRunning()) return;
  const COSShutdownRun::Outcome outcome = m_OSShutdown.Check(static_cast<hbt::DWORD>(now));
  for (const std::string& line : m_OSShutdown.TakeLines()) {
    JournalPowerLine(hbt::levelWarn, "osshutdown: " + line);
  }
  const std::string script = m_strBaseDir + "osshutdown";
  switch (outcome) {
    case COSShutdownRun::Outcome::kRunning:
      return;
    case COSShutdownRun::Outcome::kSucceeded:
      HandOverOSShutdown(hbt::levelSuccess,
                         "OS shutdown under way: " + script + " ended with exit status 0");
      return;
    case COSShutdownRun::Outcome::kStillRunningAtBound:
      HandOverOSShutdown(hbt::levelWarn, "OS shutdown taken as under way: " + script +
                                             " still runs after " +
                                             std::to_string(m_OSShutdown.BoundMs() / 1000) + " s");
      return;
    case COSShutdownRun::Outcome::kEndedStatusUnknown:
      // Nothing says it failed: a cancelled switch-off would leave a server
      // that halts switched off for good.
      HandOverOSShutdown(hbt::levelWarn, "OS shutdown taken as under way: " + script + " " +
                                             m_OSShutdown.EndStatus());
      return;
    case COSShutdownRun::Outcome::kFailed:
      break;
  }
  const std::string& last = m_OSShutdown.LastLine();
  const std::string lastShown = last.empty() ? std::string("none") : "\"" + last + "\"";
  CQLRException report(qlr::kOSShutdownScriptFailed, 3, script.c_str(),
                       m_OSShutdown.EndStatus().c_str(), lastShown.c_str());
  // The log's fields hold no commas.
  std::string record = script + ": " + m_OSShutdown.EndStatus();
  if (!last.empty()) record += "; last output: " + lastShown;
  ReportOSShutdownFailure(report, record);
}

void CQuellorApp::HandOverOSShutdown(hbt::TraceLevel level, const std::string& line) {
  m_bOSShutdownHandedOver = true;
  if (!IsUPSSwitchOffOwed()) {
    JournalPowerLine(level, line + "; Quellor ends");
    ForceShutdown();
    return;
  }
  JournalPowerLine(level, line);
  JournalPowerLine(hbt::levelWarn,
                   "The UPS is still owed its switch-off and does not answer: Quellor keeps "
                   "polling it, tells it as soon as it answers, then ends");
}

void CQuellorApp::EndOnceTheUPSIsTold() {
  if (!m_bOSShutdownHandedOver || !CheckContinue() || IsUPSSwitchOffOwed()) return;
  JournalPowerLine(hbt::levelWarn, "No UPS switch-off is owed any more; Quellor ends");
  ForceShutdown();
}

// Also while the script runs: a system going down stops its services
// without waiting for it.
void CQuellorApp::NoteStopRequest() {
  if (!CheckContinue() || !IsOSShutdownUnderWay() || !IsUPSSwitchOffOwed()) return;
  JournalPowerLine(hbt::levelError,
                   "Quellor stopped by the system while the UPS is still owed its switch-off: the "
                   "UPS never answered, was not told, and will not switch the server off and on "
                   "again");
}

// An error for the journal and syslog in every mode, the last error and the
// Status page, and an event-log record: the administrator must learn that
// the server did not go down, wherever they look.
void CQuellorApp::ReportOSShutdownFailure(CQLRException& report, const std::string& record) {
  ReportAdminError(report);
  RecordServiceEvent(qlr::kRecordOSShutdown, record, qlr::kRecordFailed);
  CancelOwnSwitchOff();
}
