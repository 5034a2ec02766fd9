// Shutdown and restart schedules: the table is read at start-up, changed
// by the web forms and checked once a minute, whether the UPS answers or
// not: an entry that falls due while it does not is reported, not lost.
#include <cstdio>
#include <ctime>
#include <list>
#include <string>

#include "AdminNotice.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"
#include "UPSDevice.h"

namespace {

constexpr hbt::DWORD kCheckIntervalMs = 60000;

// What a due entry does, for its reports: "UPS and server shutdown" ...
std::string EntryAction(const SSchedule& entry) {
  const bool restart = entry.action == 1;
  if (entry.os) return restart ? "UPS restart and server shutdown" : "UPS and server shutdown";
  return restart ? "UPS restart" : "UPS shutdown";
}

std::string DueAt(const SSchedule& entry) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", entry.when.tm_hour, entry.when.tm_min);
  return text;
}

// A due entry's commands go to the connected UPS; the OS shutdown to the
// service.
class CAppScheduleTarget : public CScheduleTarget {
 public:
  explicit CAppScheduleTarget(CQuellorApp& app) : m_App(app) {}

  void DelayedShutdown(int shutdownSeconds) override {
    UPS().DelayedShutdown(shutdownSeconds);
    m_App.NoteOwnSwitchOff();
  }
  void DelayedRestart(int shutdownSeconds, int restartSeconds) override {
    UPS().DelayedRestart(shutdownSeconds, restartSeconds);
    m_App.NoteOwnSwitchOff();
  }
  void ShutdownOS() override { m_App.ShutdownOS(); }
  // After the server went down, the event log says why.
  void CarriedOut(int index, const SSchedule& entry) override {
    m_App.RecordServiceEvent(RecordCode(entry), std::to_string(index), qlr::kRecordCarriedOut);
  }
  void NotCarriedOut(int index, const SSchedule& entry, const std::string& reason) override {
    const std::string number = std::to_string(index);
    CQLRException report(entry.os ? qlr::kScheduleServerNotShutDown : qlr::kScheduleNotCarriedOut,
                         4, number.c_str(), EntryAction(entry).c_str(), DueAt(entry).c_str(),
                         reason.c_str());
    ReportAdminError(report);
    const std::list<std::string> fields{
        CQLRException(RecordCode(entry), 1, number.c_str()).GetPlainText(),
        CQLRException(qlr::kRecordNotCarriedOut, 1, reason.c_str()).GetPlainText()};
    m_App.RecordServiceEvent(fields);
  }

 private:
  static int RecordCode(const SSchedule& entry) {
    const bool restart = entry.action == 1;
    if (entry.os) {
      return restart ? qlr::kRecordScheduledServerRestart : qlr::kRecordScheduledServerShutdown;
    }
    return restart ? qlr::kRecordScheduledRestart : qlr::kRecordScheduledShutdown;
  }
  // The service's device, when it answers: a command for a UPS that does
  // not would go nowhere.
  hbt::CUPSDeviceObject& UPS() {
    hbt::CAbstractDeviceObject* device = m_App.IsDeviceConnected() ? m_App.GetDevice() : nullptr;
    auto* ups = dynamic_cast<hbt::CUPSDeviceObject*>(device);
    if (ups == nullptr || !ups->IsConnected()) throw new CQLRException(qlr::kNoDevice);
    return *ups;
  }

  CQuellorApp& m_App;
};

}  // namespace

void CQuellorApp::ReadSchedule() { m_Schedules.Read(m_strINIFile); }

CQuellorApp::Schedule& CQuellorApp::GetSchedule(int index) { return m_Schedules.Get(index); }

ScheduleMap& CQuellorApp::GetSchedule() { return m_Schedules.Get(); }

int CQuellorApp::SetSchedule(int index, const Schedule& entry) {
  return m_Schedules.Set(index, entry);
}

void CQuellorApp::ProcessSchedule(unsigned long now) {
  // The first check comes at once: the clock starts near 0 at boot, so a
  // stamp of 0 cannot mean "never".
  if (m_bScheduleChecked &&
      static_cast<hbt::DWORD>(now - m_dwLastScheduleCheck) <= kCheckIntervalMs) {
    return;
  }
  // Just after start-up the UPS is still being looked for: the first check
  // waits for it, a minute at most, which leaves a due entry in its window.
  if (!m_bScheduleChecked && !(m_pDevice && m_pDevice->IsConnected())) {
    if (!m_bScheduleWaitStarted) {
      m_dwLastScheduleCheck = static_cast<hbt::DWORD>(now);
      m_bScheduleWaitStarted = true;
    }
    if (static_cast<hbt::DWORD>(now - m_dwLastScheduleCheck) <= kCheckIntervalMs) return;
  }
  std::time_t seconds = std::time(nullptr);
  struct tm local = {};
  localtime_r(&seconds, &local);
  CAppScheduleTarget target(*this);
  m_Schedules.Process(local, target);
  m_dwLastScheduleCheck = hbt::GetMillSecCount();
  m_bScheduleChecked = true;
}
