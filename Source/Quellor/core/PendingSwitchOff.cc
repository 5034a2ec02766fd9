// A UPS switch-off that would cut a running server: one that the service
// did not order in this run, and one it ordered for an OS shutdown that
// then failed.
//
// A stopped service (a restart, an update) may leave the UPS counting down
// to a switch-off that its last run ordered. If the mains came back in the
// meantime, nothing would abort it, and the UPS would cut the power of the
// server that is running again. The service is the UPS's only master, so a
// count-down it did not order in this run is left over: once the UPS
// answers with the mains on, and unless a shutdown of this run is under
// way, it is cancelled. On battery the alarms' own shutdowns decide, and
// the check waits for the mains. A UPS that reports a pending switch-off
// is told to cancel only when it reports one; for one that cannot, a
// switch-off is assumed possible.
//
// When the OS shutdown fails after the UPS was told to switch off, the
// server is still running and would lose its power mid-flight when the
// count-down ends; it is cancelled, and the server runs on the battery
// while the administrator, told by the failure report, steps in.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ActionFailure.h"
#include "AdminNotice.h"
#include "AlarmTable.h"
#include "PowerJournal.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"

namespace {

bool Holds(const std::vector<SPresentAlarm>& alarms, const hbt::IDENTIFIER& id) {
  return std::any_of(alarms.begin(), alarms.end(),
                     [&](const SPresentAlarm& alarm) { return alarm.Id == id; });
}

// Tells the UPS to abort its switch-off; false, with the reason, when the
// command fails.
bool SendAbort(hbt::CAbstractDeviceObject& device, std::string* reason) {
  try {
    device.Command(hbt::IDUPS_COMMAND_ABORT_SHUTDOWN,
                   hbt::CommandParameters(
                       device.GetCommandParams(hbt::IDUPS_COMMAND_ABORT_SHUTDOWN).size()));
  } catch (...) {
    *reason = DescribeCommandFailure();
    return false;
  }
  return true;
}

}  // namespace

void CQuellorApp::CancelForeignSwitchOff() {
  if (!m_bForeignSwitchOffPossible || !m_pDevice || !m_pDevice->IsConnected()) return;
  // A server going down needs whatever switch-off the UPS counts down.
  if (IsOSShutdownUnderWay()) return;
  std::vector<SPresentAlarm> alarms;
  try {
    alarms = CollectDeviceAlarms(*m_pDevice);
  } catch (hbt::CExceptionObject* raw) {
    // Whether the mains are on is not known: the next pass looks again.
    std::unique_ptr<hbt::CExceptionObject> failure(raw);
    return;
  }
  if (Holds(alarms, hbt::IDUPS_ALARM_ON_BATTERY)) return;
  m_bForeignSwitchOffPossible = false;
  hbt::CAbstractDeviceObject& device = *m_pDevice;
  const bool reported = device.GetSupportedAlarms().count(hbt::IDUPS_ALARM_SHUTDOWN_PENDING) > 0;
  if (reported && !Holds(alarms, hbt::IDUPS_ALARM_SHUTDOWN_PENDING)) return;
  if (!device.IsCommandSupported(hbt::IDUPS_COMMAND_ABORT_SHUTDOWN)) return;
  const int what = reported ? qlr::kRecordStaleSwitchOff : qlr::kRecordPossibleStaleSwitchOff;
  std::string reason;
  if (!SendAbort(device, &reason)) {
    CQLRException report(qlr::kStaleSwitchOffNotCancelled, 1, reason.c_str());
    ReportToUserAndLog(report);
    RecordServiceEvent({CQLRException(what).GetPlainText(),
                        CQLRException(qlr::kRecordNotCancelled, 1, reason.c_str()).GetPlainText()});
    return;
  }
  if (!reported) {
    // Nothing was known to be pending: a precaution taken at every start,
    // no news for the administrator.
    CQLRException(qlr::kStaleSwitchOffAssumed).Report();
    RecordServiceEvent(what, "", qlr::kRecordCancelledAsPrecaution);
    return;
  }
  CQLRException report(qlr::kStaleSwitchOffReported);
  ReportWarningToLog(report);
  RecordServiceEvent(what, "", qlr::kRecordCancelled);
}

void CQuellorApp::NoteOwnSwitchOff() {
  m_bForeignSwitchOffPossible = false;
  m_bOwnSwitchOffOrdered = true;
  m_bOwnSwitchOffCancelled = false;
  if (!m_bOwnCancelOwed) return;
  // The cancel was owed for an order this one replaces: sent now, it would
  // undo the new order.
  m_bOwnCancelOwed = false;
  m_bOwnCancelFailureReported = false;
  JournalPowerLine(hbt::levelWarn,
                   "The owed cancel of the earlier UPS switch-off is dropped: a new switch-off "
                   "has been ordered");
}

void CQuellorApp::CancelOwnSwitchOff() {
  if (!m_bOwnSwitchOffOrdered) return;
  m_bOwnSwitchOffCancelled = true;
  m_bOwnCancelOwed = true;
  m_bOwnCancelFailureReported = false;
  TryOwnSwitchOffCancel();
}

void CQuellorApp::RetryOwnSwitchOffCancel() {
  if (m_bOwnCancelOwed && !IsOSShutdownUnderWay()) TryOwnSwitchOffCancel();
}

void CQuellorApp::TryOwnSwitchOffCancel() {
  std::string reason = "No UPS is connected.";
  if (m_pDevice && m_pDevice->IsConnected() &&
      m_pDevice->IsCommandSupported(hbt::IDUPS_COMMAND_ABORT_SHUTDOWN) &&
      SendAbort(*m_pDevice, &reason)) {
    m_bOwnCancelOwed = false;
    m_bOwnSwitchOffOrdered = false;
    CQLRException report(qlr::kOwnSwitchOffCancelled);
    ReportWarningToLog(report);
    RecordServiceEvent(qlr::kRecordOwnSwitchOff, "", qlr::kRecordCancelled);
    return;
  }
  // Said once; the cancel is tried again on every pass the UPS answers.
  if (m_bOwnCancelFailureReported) return;
  m_bOwnCancelFailureReported = true;
  CQLRException report(qlr::kOwnSwitchOffNotCancelled, 1, reason.c_str());
  ReportAdminError(report);
  RecordServiceEvent({CQLRException(qlr::kRecordOwnSwitchOff).GetPlainText(),
                      CQLRException(qlr::kRecordNotCancelled, 1, reason.c_str()).GetPlainText()});
}
