// Shutdown and restart schedules: the table is read at start-up, changed
// by the web forms and checked once a minute, whether the UPS answers or
// not: an entry that falls due while it does not is reported and waits for
// the UPS until its five-minute window ends.
#include <cstdio>
#include <ctime>
#include <list>
#include <string>

#include "ActionFailure.h"
#include "AdminNotice.h"
#include "PowerJournal.h"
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

std::string HourMinute(const struct tm& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", t.tm_hour, t.tm_min);
  return text;
}

std::string DueAt(const SSchedule& entry) { return HourMinute(entry.when); }

std::string EntryName(int index, const SSchedule& entry) {
  return "Schedule entry " + std::to_string(index) + " (" + EntryAction(entry) + ", due at " +
         DueAt(entry) + ")";
}

// What the entry does when it runs, for the journal: "OS shutdown now, UPS
// switch-off in 120 s".
std::string EntryPlan(const SSchedule& entry) {
  const int upsDelay = entry.os ? entry.osDelay : 0;
  std::string plan = std::string(entry.os ? "OS shutdown now" : "no OS shutdown") +
                     ", UPS switch-off in " + std::to_string(upsDelay) + " s";
  if (entry.action == 1) {
    plan += ", on again " + std::to_string(RestartDelaySeconds(entry)) + " s later";
  }
  return plan;
}

// A due entry's commands go to the connected UPS; the OS shutdown to the
// service. Each step is a line of the power journal, as an alarm's are.
class CAppScheduleTarget : public CScheduleTarget {
 public:
  explicit CAppScheduleTarget(CQuellorApp& app) : m_App(app) {}

  bool UPSAnswers() override {
    return m_App.IsDeviceConnected() && DeviceAnswers(m_App.GetDevice());
  }
  void Runs(int index, const SSchedule& entry) override {
    m_nIndex = index;
    JournalPowerLine(hbt::levelWarn, EntryName(index, entry) + " runs: " + EntryPlan(entry));
  }
  void DelayedShutdown(int shutdownSeconds) override {
    hbt::CUPSDeviceObject& ups = UPS();
    const int counted = ups.DelayedShutdownSeconds(shutdownSeconds);
    ups.DelayedShutdown(shutdownSeconds);
    // This run's own: an OS shutdown that fails cancels it.
    m_App.NoteOwnSwitchOff();
    JournalPowerLine(hbt::levelWarn,
                     "UPS command to shutdown in " + std::to_string(counted) + " seconds.");
    ReportIfCut(shutdownSeconds, counted);
  }
  void DelayedRestart(int shutdownSeconds, int restartSeconds) override {
    hbt::CUPSDeviceObject& ups = UPS();
    const int counted = ups.DelayedShutdownSeconds(shutdownSeconds);
    ups.DelayedRestart(shutdownSeconds, restartSeconds);
    m_App.NoteOwnSwitchOff();
    JournalPowerLine(hbt::levelWarn, "UPS command to restart: shutdown in " +
                                         std::to_string(counted) + " seconds, on again " +
                                         std::to_string(restartSeconds) + " seconds later.");
    ReportIfCut(shutdownSeconds, counted);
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
  void WaitingForUPS(int index, const SSchedule& entry, const struct tm& windowEnd) override {
    CQLRException report(qlr::kScheduleWaitingForUPS, 4, std::to_string(index).c_str(),
                         EntryAction(entry).c_str(), DueAt(entry).c_str(),
                         HourMinute(windowEnd).c_str());
    ReportWarningToLog(report);
  }
  void WindowEnded(int index, const SSchedule& entry, const struct tm& windowEnd) override {
    NotCarriedOut(index, entry,
                  CQLRException(qlr::kScheduleWindowEnded, 1, HourMinute(windowEnd).c_str())
                      .GetPlainText());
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
  // As on the alarm path: the UPS switches off sooner than the entry said.
  void ReportIfCut(int asked, int counted) {
    if (counted >= asked) return;
    CQLRException report(qlr::kScheduleDelayShortened, 3, std::to_string(asked).c_str(),
                         std::to_string(m_nIndex).c_str(), std::to_string(counted).c_str());
    ReportToUserAndLog(report);
  }

  CQuellorApp& m_App;
  // The entry whose command goes out.
  int m_nIndex = -1;
};

struct tm LocalTimeNow() {
  const std::time_t seconds = std::time(nullptr);
  struct tm local = {};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace

void CQuellorApp::ReadSchedule() { m_Schedules.Read(m_strINIFile); }

CQuellorApp::Schedule& CQuellorApp::GetSchedule(int index) { return m_Schedules.Get(index); }

ScheduleMap& CQuellorApp::GetSchedule() { return m_Schedules.Get(); }

int CQuellorApp::SetSchedule(int index, const Schedule& entry) {
  return m_Schedules.Set(index, entry);
}

void CQuellorApp::ProcessSchedule(unsigned long now) {
  CAppScheduleTarget target(*this);
  // The first check comes at once: the clock starts near 0 at boot, so a
  // stamp of 0 cannot mean "never".
  if (m_bScheduleChecked &&
      static_cast<hbt::DWORD>(now - m_dwLastScheduleCheck) <= kCheckIntervalMs) {
    // An entry waiting for the UPS runs on the pass it answers.
    if (m_Schedules.HasWaiting()) m_Schedules.ProcessWaiting(LocalTimeNow(), target);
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
  m_Schedules.Process(LocalTimeNow(), target);
  m_dwLastScheduleCheck = hbt::GetMillSecCount();
  m_bScheduleChecked = true;
}
