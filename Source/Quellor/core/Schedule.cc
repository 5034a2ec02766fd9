// Shutdown and restart schedules: the table is read at start-up, changed
// by the web forms and checked once a minute while the UPS is connected.
#include <ctime>
#include <string>

#include "QuellorApp.h"
#include "ServiceCodes.h"
#include "UPSDevice.h"

namespace {

constexpr hbt::DWORD kCheckIntervalMs = 60000;

// A due entry's commands go to the connected UPS; the OS shutdown to the
// service.
class CAppScheduleTarget : public CScheduleTarget {
 public:
  explicit CAppScheduleTarget(CQuellorApp& app) : m_App(app) {}

  void DelayedShutdown(int shutdownSeconds) override { UPS().DelayedShutdown(shutdownSeconds); }
  void DelayedRestart(int shutdownSeconds, int restartSeconds) override {
    UPS().DelayedRestart(shutdownSeconds, restartSeconds);
  }
  void ShutdownOS() override { m_App.ShutdownOS(); }
  // After the server went down, the event log says why.
  void CarryingOut(int index, const SSchedule& entry) override {
    const bool restart = entry.action == 1;
    int what = restart ? qlr::kRecordScheduledRestart : qlr::kRecordScheduledShutdown;
    if (entry.os) {
      what = restart ? qlr::kRecordScheduledServerRestart : qlr::kRecordScheduledServerShutdown;
    }
    m_App.RecordServiceEvent(what, std::to_string(index), qlr::kRecordCarriedOut);
  }

 private:
  hbt::CUPSDeviceObject& UPS() {
    auto* ups = dynamic_cast<hbt::CUPSDeviceObject*>(m_App.GetDevice());
    if (ups == nullptr) throw new CQLRException(qlr::kNoDevice);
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
  std::time_t seconds = std::time(nullptr);
  struct tm local = {};
  localtime_r(&seconds, &local);
  CAppScheduleTarget target(*this);
  m_Schedules.Process(local, target);
  m_dwLastScheduleCheck = hbt::GetMillSecCount();
  m_bScheduleChecked = true;
}
