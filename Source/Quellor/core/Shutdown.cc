// Handing the operating system's shutdown to the "osshutdown" script, and
// watching it from the main loop until it has either taken the shutdown on
// or failed. Only a shutdown under way ends the daemon: a server whose
// shutdown failed is still running on the UPS and must stay watched. A
// script still running at the bound is taken as under way, but watched to
// its end: should it fail after all, the shutdown is a failed one, and the
// daemon stays. Nor does the daemon end while a silent UPS is still owed
// its switch-off: a server halted without it stays off when the mains
// return, so the UPS is polled until it answers and is told (with its
// whole delay: the halt may be anywhere along its way), or until the wait
// for it ends or the system stops the daemon, and the journal says which.
// A switch-off dropped after an earlier failure is ordered again when
// another OS shutdown starts: the server that halts then needs it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "ActionFailure.h"
#include "AdminNotice.h"
#include "AlarmTable.h"
#include "PowerJournal.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"
#include "UPSActionShutdown.h"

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

// The wait for a silent UPS after the hand-over: twice the longest UPS delay
// owed, so a link that comes back while the halt is still in progress is
// used, and never less than this.
constexpr hbt::DWORD kLeastOwedWaitMs = 60000;

std::string LocalClockIn(hbt::DWORD ms) {
  const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(ms / 1000);
  struct tm local = {};
  localtime_r(&at, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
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
  OrderDroppedSwitchOffsAgain();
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

// The actions whose switch-off an earlier failure dropped, in the order the
// UPS was told before: the one it counted last is counted again.
void CQuellorApp::OrderDroppedSwitchOffsAgain() {
  std::vector<CUPSActionShutdown*> again;
  for (CUPSActionShutdown* action : ShutdownActionsOf(m_Alarms)) {
    if (action->NeedsOrderAgain(m_bOwnSwitchOffCancelled)) again.push_back(action);
  }
  std::stable_sort(again.begin(), again.end(), [](const auto* a, const auto* b) {
    return a->OrderSequence() < b->OrderSequence();
  });
  const unsigned long now = hbt::GetMillSecCount();
  for (CUPSActionShutdown* action : again) action->OrderAgain(now);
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
  if (m_bOSShutdownHandedOver) {
    // Taken as under way at the bound, it has failed after all: the server
    // is not going down, and is handled as after any failed shutdown.
    m_bOSShutdownHandedOver = false;
    m_bOwedWaitStarted = false;
    JournalPowerLine(hbt::levelError, "OS shutdown failed after it was taken as under way: " +
                                          script + " " + m_OSShutdown.EndStatus() +
                                          "; the server is not going down, and Quellor keeps "
                                          "monitoring");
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

// Called when the script ends well (or is taken as under way) and at the
// bound; a script that ends after the bound comes here a second time.
void CQuellorApp::HandOverOSShutdown(hbt::TraceLevel level, const std::string& line) {
  const bool again = m_bOSShutdownHandedOver;
  m_bOSShutdownHandedOver = true;
  const bool scriptRuns = m_OSShutdown.IsRunning();
  if (!IsUPSSwitchOffOwed()) {
    if (!scriptRuns) {
      JournalPowerLine(level, line + "; Quellor ends");
      ForceShutdown();
      return;
    }
    JournalPowerLine(level, line + "; it is still watched: should it fail, the shutdown counts "
                                   "as failed and Quellor keeps monitoring, else Quellor ends "
                                   "when it ends");
    return;
  }
  JournalPowerLine(level, line);
  if (scriptRuns) {
    JournalPowerLine(hbt::levelWarn, "osshutdown is still watched: should it fail, the "
                                     "shutdown counts as failed and Quellor keeps monitoring");
  }
  if (!again) StartOwedSwitchOffWait();
}

void CQuellorApp::StartOwedSwitchOffWait() {
  int longest = 0;
  for (const CUPSActionShutdown* action : ShutdownActionsOf(m_Alarms)) {
    if (action->OwesUPSCommand()) longest = std::max(longest, action->UPSDelaySeconds());
  }
  // Held in 32 bits as every interval: a delay of weeks waits 24 days.
  const std::uint64_t twice = 2000 * static_cast<std::uint64_t>(longest);
  m_dwOwedWaitMs = static_cast<hbt::DWORD>(
      std::clamp<std::uint64_t>(twice, kLeastOwedWaitMs, std::numeric_limits<std::int32_t>::max()));
  m_dwOwedWaitStart = hbt::GetMillSecCount();
  m_bOwedWaitStarted = true;
  m_strOwedWaitEnd = LocalClockIn(m_dwOwedWaitMs);
  JournalPowerLine(hbt::levelWarn,
                   "The UPS is still owed its switch-off and does not answer: Quellor keeps "
                   "polling it until " +
                       m_strOwedWaitEnd + " (" + std::to_string(m_dwOwedWaitMs / 1000) +
                       " s), tells it as soon as it answers, with its whole delay, then ends; "
                       "should it not answer by then, the switch-off is given up all the same");
}

void CQuellorApp::EndOnceTheUPSIsTold() {
  if (!m_bOSShutdownHandedOver || !CheckContinue()) return;
  if (IsUPSSwitchOffOwed()) {
    if (!m_bOwedWaitStarted) StartOwedSwitchOffWait();
    const hbt::DWORD waited = hbt::GetMillSecCount() - m_dwOwedWaitStart;
    if (waited < m_dwOwedWaitMs) return;
    GiveUpOwedSwitchOffs();
  }
  if (!m_bOwedWaitStarted) return;
  m_bOwedWaitStarted = false;
  if (m_OSShutdown.IsRunning()) {
    JournalPowerLine(hbt::levelWarn,
                     "No UPS switch-off is owed any more; Quellor ends when osshutdown ends");
    return;
  }
  JournalPowerLine(hbt::levelWarn, "No UPS switch-off is owed any more; Quellor ends");
  ForceShutdown();
}

void CQuellorApp::GiveUpOwedSwitchOffs() {
  const std::string seconds = std::to_string(m_dwOwedWaitMs / 1000);
  CQLRException report(qlr::kOwedSwitchOffWaitEnded, 2, seconds.c_str(),
                       m_strOwedWaitEnd.c_str());
  ReportAdminError(report);
  for (CUPSActionShutdown* action : ShutdownActionsOf(m_Alarms)) {
    action->GiveUpOwed("the UPS did not answer in the " + seconds +
                       " s after the OS shutdown was handed to the system");
  }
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
