// The service's copy of the UPS variables, refreshed at the processing
// interval, and at once in a pass where the UPS's alarms changed: the
// clients then read what the event log records in that same pass.
#include <memory>
#include <vector>

#include "AlarmTable.h"
#include "PollClock.h"
#include "QuellorApp.h"
#include "PollingCodes.h"
#include "ServiceCodes.h"

namespace {

// Where the refresh reads "UPSPollInterval", its default is 10 s.
constexpr unsigned kDefaultProcessingIntervalMs = 10000;

}  // namespace

void CQuellorApp::ProcessUPS(unsigned long now) {
  const hbt::DWORD tick = static_cast<hbt::DWORD>(now);
  const hbt::DWORD interval = m_Settings.GetUPSPollInterval(kDefaultProcessingIntervalMs);
  std::vector<hbt::DWORD> alarms = DeviceAlarmIds();
  if (alarms == m_RefreshedAlarmIds && !pollclock::MoreThan(tick, m_dwLastVarProcessing, interval)) {
    return;
  }
  try {
    // Contact-closure mode has no connection that would build the table;
    // it is built on pass 0, or whenever it is missing.
    if (m_uPassCount == 0 || m_LastVariables.empty()) SetupVarMap();
    RefreshVariables();
    PushVariableUpdates();
    LogVariables(now);
    m_dwLastVarProcessing = pollclock::StampNow();
    m_RefreshedAlarmIds = std::move(alarms);
    m_ProcessingFailedReport.Clear();
  } catch (hbt::CExceptionObject* raw) {
    // The stamp stays: the next pass tries again.
    std::unique_ptr<hbt::CExceptionObject> failure(raw);
    CQLRException report(qlr::kVariableError);
    if (m_ProcessingFailedReport.First()) {
      report.IfReportToLog();
    } else {
      report.ReportRepeat();
    }
    DropVanishedContactLines(*failure);
  }
}

std::vector<hbt::DWORD> CQuellorApp::DeviceAlarmIds() const {
  std::vector<hbt::DWORD> ids;
  if (IsUPSContactClosure() || !m_pDevice || !m_pDevice->IsConnected()) return ids;
  try {
    for (const SPresentAlarm& alarm : CollectDeviceAlarms(*m_pDevice)) {
      ids.push_back(static_cast<hbt::DWORD>(alarm.Id));
    }
  } catch (hbt::CExceptionObject* raw) {
    // The refresh and the alarm pass meet the same failure and report it.
    std::unique_ptr<hbt::CExceptionObject> failure(raw);
    ids.clear();
  }
  return ids;
}

// In contact-closure mode the lines are all there is of the UPS: a port that
// went away is dropped, so the next pass opens it again by name and a port
// that stays away is reported as such.
void CQuellorApp::DropVanishedContactLines(const hbt::CExceptionObject& failure) {
  if (!IsUPSContactClosure() ||
      dynamic_cast<const hbt::CCommunicationsExceptionObject*>(&failure) == nullptr) {
    return;
  }
  hbt::CDebug::Trace(hbt::levelError, "The contact lines of %s cannot be read; reopening the port\n",
                     m_pComm ? m_pComm->GetDeviceName() : "");
  CleanupComms();
}

void CQuellorApp::RefreshVariables() {
  // A table just built flags every entry, so every subscriber hears every
  // value once.
  const bool everything = m_uPassCount == 0 || m_bFreshTable;
  for (auto& entry : m_LastVariables) {
    ProcessedVariable& record = *entry.second;
    record.m_bPrevWarning = record.m_bWarning;
    record.m_bPrevCritical = record.m_bCritical;
    record.m_bWarning = false;
    record.m_bCritical = false;
    hbt::SDeviceVariableObject value;
    if (!ReadVariable(record, value)) {
      // Nothing new is known: the old value and its state stand.
      record.m_bChanged = false;
      record.m_bWarning = record.m_bPrevWarning;
      record.m_bCritical = record.m_bPrevCritical;
      continue;
    }
    record.m_bChanged = everything || !compare_varibale(record.m_Value, value, record.m_pInfo);
    assign_variable(record.m_Value, value, record.m_pInfo);
    record.m_bWarning = is_set(value, hbt::Warning, record.m_pInfo);
    if (!record.m_bWarning) record.m_bCritical = is_set(value, hbt::Critical, record.m_pInfo);
  }
  m_bFreshTable = false;
}

// One variable that cannot be read must not keep the others from being
// refreshed: its failure reaches the user once, then the trace on every
// processing until it reads again.
bool CQuellorApp::ReadVariable(const ProcessedVariable& record, hbt::SDeviceVariableObject& value) {
  const hbt::IDENTIFIER& id = *record.m_pId;
  if (IsUPSContactClosure()) {
    if (!m_pComm) throw new CQLRException(qlr::kNoDevice);
    value = CContactClosureVariables::ReadValue(id, *m_pComm);
    return true;
  }
  hbt::CAbstractDeviceObject* device = GetDevice();
  try {
    value = device->Get(id);
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> failure(raw);
    const char* name = record.m_pInfo != nullptr ? record.m_pInfo->GetName(hbt::langUSEnglish) : "";
    const unsigned code = static_cast<hbt::DWORD>(failure->GetIdentifier());
    CQLRException report(qlr::kVariableError);
    if (m_FailingVariables.insert(id).second) {
      hbt::CDebug::Trace(hbt::levelError, "Reading the variable %s (0x%X) failed with 0x%X\n", name,
                         static_cast<unsigned>(static_cast<hbt::DWORD>(id)), code);
      report.IfReportToLog();
    } else {
      hbt::CDebug::Trace(hbt::levelInfo, "Reading the variable %s (0x%X) failed again with 0x%X\n",
                         name, static_cast<unsigned>(static_cast<hbt::DWORD>(id)), code);
    }
    return false;
  }
  if (m_FailingVariables.erase(id) != 0) {
    hbt::CDebug::Trace(hbt::levelInfo, "The variable %s reads again\n",
                       record.m_pInfo != nullptr ? record.m_pInfo->GetName(hbt::langUSEnglish) : "");
  }
  return true;
}
