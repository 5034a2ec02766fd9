// Finding the UPS and keeping it connected: one poll step per pass, driver
// search through the plug-in loader, and the baud-rate hunt.
//
// A rate's driver search asks one library per pass, so that the command API
// and the web pages wait for one probe at most, not for every library's.
// The libraries of one rate are asked in consecutive passes without the poll
// step's pacing between them: for the hunt they are one step, as when they
// were asked all at once.
//
// Reports that would repeat on every poll while a condition lasts (no driver
// configured, nothing received, a driver that fails to start) reach the user
// once; afterwards they only go to the trace until the condition clears.
#include <cstdlib>
#include <memory>
#include <string>

#include "PollClock.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"

namespace {

// Where the poll step reads "UPSPollInterval", its default is 1 s.
constexpr unsigned kDefaultPollIntervalMs = 1000;
// The loader stops at the first empty key anyway; the bound keeps a
// settings file full of keys from stalling a pass.
constexpr int kMaxDriverLibraries = 100;

void ReportRepeating(CQLRException& report, CRepeatedReport& condition) {
  if (condition.First()) {
    report.IfReportToLog();
  } else {
    report.ReportRepeat();
  }
}

std::string DriverLibraryKey(int n) { return "Device_DLL_" + std::to_string(n); }

}  // namespace

bool CQuellorApp::HasDriverLibrary(int n) const {
  return !GetString(DriverLibraryKey(n).c_str()).empty();
}

std::string CQuellorApp::ListDriverLibraries() const {
  std::string list;
  for (int n = 0; n < kMaxDriverLibraries; ++n) {
    std::string value = GetString(DriverLibraryKey(n).c_str());
    if (value.empty()) break;
    list += '\t';
    list += value;
    list += '\n';
  }
  return list;
}

void CQuellorApp::CommunicateUPS(unsigned long now) {
  if (!m_pComm) throw new CQLRException(qlr::kNoDevice);
  const hbt::DWORD tick = static_cast<hbt::DWORD>(now);
  const hbt::DWORD interval = m_Settings.GetUPSPollInterval(kDefaultPollIntervalMs);
  m_dwPollStepMs = interval / 2;
  if (m_dwLastPoll != 0 && static_cast<hbt::DWORD>(tick - m_dwLastPoll) <= interval / 2) return;

  if (m_pDevice) {
    if (m_pDevice->IsConnected()) {
      // The steps of a connected UPS are spaced from start to start, so its
      // poll cycle (and the time to notice a power failure) keeps its length
      // however long the exchanges take.
      const hbt::DWORD started = pollclock::StampNow();
      m_pDevice->PerformBackgroundProcessing();
      m_dwLastPoll = started;
      return;
    }
    const std::string lowBattery = LowBatteryDescription();
    DropDevice();
    CQLRException(qlr::kConnectionLost).IfReportToLog();
    RecordServiceEvent(qlr::kRecordLinkLost, "", qlr::kRecordDeclared);
    NoteLinkLost(lowBattery);
    if (!KeepLinkIfAlive()) {
      m_dwLastPoll = pollclock::StampNow();
      return;
    }
  } else if (m_uPassCount == 0) {
    CQLRException(qlr::kSearching).IfReportToLog();
  }
  if (!TryToConnect(tick)) return;
  m_dwLastPoll = pollclock::StampNow();
}

std::string CQuellorApp::LowBatteryDescription() const {
  std::string text;
  try {
    if (m_pDevice) {
      text = m_pDevice->GetAlarmDescription(hbt::IDUPS_ALARM_LOW_BATTERY, hbt::langUSEnglish);
    }
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> failure(raw);
  }
  return text.empty() ? std::string("Low Battery") : text;
}

void CQuellorApp::NoteLinkLost(const std::string& lowBattery) {
  if (!m_HeldAlarms.NoteLost(lowBattery)) return;
  hbt::CDebug::Trace(hbt::levelWarn,
                     "The UPS was on battery when its link was lost: taken as %s from now on\n",
                     lowBattery.c_str());
  CQLRException(qlr::kLinkLostOnBattery, 1, lowBattery.c_str()).IfReportToLog();
}

unsigned CQuellorApp::MsUntilNextPoll(unsigned long now) const {
  if (m_dwLastPoll == 0) return 0;
  const hbt::DWORD since = static_cast<hbt::DWORD>(static_cast<hbt::DWORD>(now) - m_dwLastPoll);
  return since > m_dwPollStepMs ? 0 : m_dwPollStepMs - since + 1;
}

// A port that vanished (a USB adapter pulled, a pseudo-terminal closed)
// fails on the old descriptor forever; dropping the link lets the next pass
// open the port afresh, and its failure is reported like any failed open.
bool CQuellorApp::KeepLinkIfAlive() {
  if (!m_pComm) return false;
  try {
    m_pComm->SetupDevice();
    return true;
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> failure(raw);
    hbt::CDebug::Trace(hbt::levelWarn, "The serial port %s no longer works; it will be opened again\n",
                       m_pComm->GetDeviceName());
    CleanupComms();
    return false;
  }
}

bool CQuellorApp::TryToConnect(hbt::DWORD now) {
  try {
    try {
      unsigned baud = m_DriverSearch.Rate();
      if (baud == 0) {
        baud = GetConnectBaudRate(now);
        if (baud == 0) return false;
        if (!AnnounceDriverSearch()) return true;
      }
      ConnectUPS(baud);
      if (m_DriverSearch.InProgress()) return false;
      if (!m_pDevice) throw new hbt::CDeviceExceptionObject(nullptr, hbt::deIdentifiyDevice);
      SetBaudRate(baud, false);
      if (m_dwHuntStart != 0) {
        hbt::CDebug::Trace(hbt::levelInfo, "End Baud Hunting\n");
        m_dwHuntStart = 0;
      }
      StartConnectedDevice();
    } catch (hbt::CDeviceExceptionObject* raw) {
      OnIdentificationFailure(std::unique_ptr<hbt::CDeviceExceptionObject>(raw));
    }
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    if (m_Hunt.FirstEmptyResponse()) {
      error->IfReportToLog();
    } else {
      error->ReportRepeat();
    }
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    hbt::CDebug::Trace(hbt::levelWarn, "Connecting to the UPS failed (code %lu)\n",
                       static_cast<unsigned long>(static_cast<hbt::DWORD>(error->GetIdentifier())));
  }
  return true;
}

bool CQuellorApp::AnnounceDriverSearch() {
  const std::string drivers = ListDriverLibraries();
  if (drivers.empty()) {
    CQLRException report(qlr::kNoDriverConfigured, 2, GetINIFile(),
                         "Device_DLL_[zero-based index]");
    ReportRepeating(report, m_NoDriverReport);
    return false;
  }
  m_NoDriverReport.Clear();
  // One trace line per library: a trace line never holds a line end.
  hbt::CDebug::Trace(hbt::levelInfo, "Search for UPS Devices with these Dlls:\n");
  std::size_t start = 0;
  while (start < drivers.size()) {
    std::size_t end = drivers.find('\n', start);
    if (end == std::string::npos) end = drivers.size();
    hbt::CDebug::Trace(hbt::levelInfo, "%s\n", drivers.substr(start, end - start).c_str());
    start = end + 1;
  }
  return true;
}

void CQuellorApp::OnIdentificationFailure(std::unique_ptr<hbt::CDeviceExceptionObject> failure) {
  failure.reset();
  const bool first = m_dwHuntStart == 0;
  m_dwHuntStart = pollclock::StampNow();
  const std::string port = m_pComm->GetDeviceName();
  const unsigned rate = m_pComm->GetBaudRate();
  if (!KeepLinkIfAlive()) return;
  if (m_lProbeBytes <= 0) {
    CQLRException report(qlr::kNoDataReceived, 2, port.c_str(), std::to_string(rate).c_str());
    ReportRepeating(report, m_EmptyResponseReport);
    return;
  }
  if (first) m_Hunt.Restart();
  hbt::CDebug::Trace(hbt::levelWarn, "%s failed on Port=%s BaudRate=%d. %s Baud Hunt in %d secs\n",
                     first ? "Connect" : "Baud Hunt", port.c_str(), static_cast<int>(rate),
                     first ? "Begin" : "Continue",
                     static_cast<int>(CBaudHunt::kStartDelayMs / 1000));
}

void CQuellorApp::StartConnectedDevice() {
  try {
    m_pDevice->Connect();
    std::string protocol;
    if (m_pDevice->IsGetSupported(hbt::ID_PROTOCOL)) {
      protocol = m_pDevice->Get(hbt::ID_PROTOCOL).strValue;
    }
    CQLRException(qlr::kConnected, 3, protocol.c_str(), m_pComm->GetDeviceName(),
                  std::to_string(m_pComm->GetBaudRate()).c_str())
        .IfReportToLog();
    NameLogsAfterDevice();
    SetupVarMap();
    // The loss lasts until the alarm pass reads the UPS's own alarms; the
    // log learns of the return now, when it is declared.
    if (m_HeldAlarms.IsLost()) RecordServiceEvent(qlr::kRecordLinkBack, "", qlr::kRecordDeclared);
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> failure(raw);
    DropDevice();
    CQLRException report(qlr::kConnectionEnded);
    ReportRepeating(report, m_ConnectFailedReport);
    return;
  }
  m_Hunt.NoteConnected();
  m_EmptyResponseReport.Clear();
  m_ConnectFailedReport.Clear();
}

// The logs keep their names when the device cannot name them: that is no
// reason to give up a working connection.
void CQuellorApp::NameLogsAfterDevice() {
  try {
    UpdateLogNames();
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    hbt::CDebug::Trace(hbt::levelWarn, "The log names stay as they are:\n");
    error->Report();
  }
}

void CQuellorApp::ConnectUPS(unsigned baud) {
  if (!m_pComm) {
    m_DriverSearch.End();
    return;
  }
  if (m_pDevice) DropDevice();
  if (m_DriverSearch.Rate() != baud && !BeginDriverSearch(baud)) return;
  ProbeNextLibrary();
}

bool CQuellorApp::BeginDriverSearch(unsigned baud) {
  m_DriverSearch.End();
  try {
    m_pComm->SetBaudRate(baud);
  } catch (hbt::CExceptionObject* raw) {
    // The port refused the rate or vanished: no driver can answer on it.
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    hbt::CDebug::Trace(hbt::levelWarn, "CommPort=%s refused BaudRate=%u (code %lu)\n",
                       m_pComm->GetDeviceName(), baud,
                       static_cast<unsigned long>(static_cast<hbt::DWORD>(error->GetIdentifier())));
    return false;
  }
  hbt::CDebug::Trace(hbt::levelInfo, "Trying CommPort=%s at BaudRate=%d\n", m_pComm->GetDeviceName(),
                     static_cast<int>(m_pComm->GetBaudRate()));
  m_lProbeBytes = 0;
  m_DriverSearch.Begin(baud);
  return true;
}

void CQuellorApp::ProbeNextLibrary() {
  hbt::CAbstractDeviceObject* device = nullptr;
  try {
    for (int n = m_DriverSearch.NextLibrary();; ++n) {
      const auto outcome =
          hbt::CAbstractDeviceObject::CreateFromSetting(n, false, *m_pComm, *this, &device);
      if (outcome == hbt::CAbstractDeviceObject::poSkipped) continue;
      if (outcome == hbt::CAbstractDeviceObject::poNotRecognised && HasDriverLibrary(n + 1)) {
        m_DriverSearch.ContinueAt(n + 1);
        return;
      }
      break;
    }
  } catch (hbt::CExceptionObject* raw) {
    // No plug-in knew the device: the hunt goes on, and says so when it
    // gives up on this rate.
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    device = nullptr;
  } catch (...) {
    // The service's own failure (its settings store, say) ends the search
    // too: the next attempt starts afresh.
    m_DriverSearch.End();
    throw;
  }
  m_DriverSearch.End();
  m_pDevice.reset(device);
}

unsigned CQuellorApp::GetConnectBaudRate(unsigned long now) {
  if (m_dwHuntStart == 0) return GetBaudRate();
  unsigned rate = 0;
  if (m_Hunt.Next(static_cast<hbt::DWORD>(now), m_dwHuntStart, &rate) ==
      CBaudHunt::Step::kCycleDone) {
    const bool received = m_lProbeBytes >= 1;
    CQLRException report(qlr::kNoUPSFound, 2, m_pComm ? m_pComm->GetDeviceName() : "",
                         received ? "Indecipherable" : "No");
    if (m_Hunt.FirstIdentificationFailure()) {
      report.IfReportToLog();
    } else {
      report.ReportRepeat();
    }
    m_Hunt.NoteCycleReported();
  }
  return rate;
}
