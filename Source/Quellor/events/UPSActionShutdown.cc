#include "UPSActionShutdown.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "ActionFailure.h"
#include "PowerJournal.h"
#include "QLRException.h"
#include "ServiceCodes.h"
#include "ShutdownJournal.h"
#include "UPSDevice.h"

namespace {

constexpr int kPartOff = -1;

// Every switch-off order of the service's actions, counted: when they are
// ordered again, the UPS must end up counting the one it got last.
std::uint64_t g_qwOrdersSent = 0;

hbt::CAbstractDeviceObject& DeviceOf(CEventServices& services) {
  hbt::CAbstractDeviceObject* device = services.GetDevice();
  if (device == nullptr) throw new CQLRException(qlr::kNoDevice);
  return *device;
}

// One empty value per parameter the device describes for the command, so
// the driver never reads a parameter that was not passed.
hbt::CommandParameters ParametersFor(hbt::CAbstractDeviceObject& device,
                                     const hbt::IDENTIFIER& command) {
  return hbt::CommandParameters(device.GetCommandParams(command).size());
}

}  // namespace

CUPSActionShutdown::CUPSActionShutdown(CEventServices& services, hbt::DWORD setupTime,
                                       int osDelaySeconds, int upsDelaySeconds)
    : CUPSAction(services),
      m_bOSShutdown(osDelaySeconds != kPartOff),
      m_bUPSShutdown(upsDelaySeconds != kPartOff),
      m_OSDelay(setupTime, m_bOSShutdown ? osDelaySeconds : 0),
      m_SinceSetup(setupTime),
      m_nUPSDelay(m_bUPSShutdown ? upsDelaySeconds : 0) {}

CUPSActionShutdown::~CUPSActionShutdown() {
  if (m_UPSCommand == UPSCommand::kOwed) Services().SettleOwedUPSSwitchOff();
}

void CUPSActionShutdown::SetUPSCommand(UPSCommand next) {
  if (m_UPSCommand != UPSCommand::kOwed && next == UPSCommand::kOwed) {
    Services().OweUPSSwitchOff();
  } else if (m_UPSCommand == UPSCommand::kOwed && next != UPSCommand::kOwed) {
    Services().SettleOwedUPSSwitchOff();
  }
  m_UPSCommand = next;
}

void CUPSActionShutdown::DoAction(unsigned long now, bool active, const char* name,
                                  const hbt::IDENTIFIER*) {
  bool osDue = m_OSDelay.Exceeded(static_cast<hbt::DWORD>(now));
  const std::uint64_t sinceSetupMs = m_SinceSetup.At(static_cast<hbt::DWORD>(now));
  bool changed = SetActive(active);
  m_strAlarm = name != nullptr ? name : "";
  const std::string& alarm = m_strAlarm;
  if (m_bUPSShutdown && active && m_UPSCommand == UPSCommand::kNotTried) {
    SendShutdown(alarm, m_nUPSDelay);
  } else if (m_UPSCommand == UPSCommand::kOwed) {
    TellOwedShutdown(alarm, active, sinceSetupMs);
  }
  if (m_bOSShutdown && !m_bOSShutdownDone && IsActive() && osDue) {
    m_bOSShutdownDone = true;
    Services().ShutdownOS();
  }
  if (changed && !active) {
    JournalShutdownAlarmCleared(alarm, m_bOSShutdown && !m_bOSShutdownDone);
  }
  // A command that never reached a UPS has nothing to abort. Nor is one
  // aborted while the system is going down: the halted server needs the
  // UPS's power cycle to start again (an OS shutdown that fails cancels it
  // then).
  if (changed && !active && m_bUPSShutdown &&
      (m_UPSCommand == UPSCommand::kSent || m_UPSCommand == UPSCommand::kFailed) &&
      !Services().IsOSShutdownUnderWay()) {
    RunReportingFailure("CUPSActionShutdown::DoAction() - part2", [this] { SendAbort(); });
  }
}

// A device that cannot even say whether it answers does not.
bool CUPSActionShutdown::UPSAnswers() { return DeviceAnswers(Services().GetDevice()); }

// The server's power depends on this command: a command that cannot go out
// is an error for the user and the system log, whatever the mode. Nothing
// that happens to it may keep the OS shutdown from running on time.
void CUPSActionShutdown::SendShutdown(const std::string& alarm, int delay) {
  // Decided first: a command that failed is not repeated on every pass.
  SetUPSCommand(UPSCommand::kFailed);
  std::string reason;
  if (!UPSAnswers()) {
    // A UPS that is silent now (one that went quiet on battery is taken as
    // at low battery) gets the command once it answers again.
    SetUPSCommand(UPSCommand::kOwed);
    reason = CQLRException(qlr::kNoDevice).GetPlainText() +
             " It is told as soon as it answers again, with the delay that is left.";
  } else {
    reason = TrySendShutdown(alarm, delay, nullptr);
    if (reason.empty()) {
      SetUPSCommand(UPSCommand::kSent);
      return;
    }
  }
  ReportNotSent(alarm, delay, reason);
}

// While the server goes down the command is owed whatever the alarm does
// now: a server halted without it stays off when the mains return. Before
// that, it serves the alarm, and goes with it.
void CUPSActionShutdown::TellOwedShutdown(const std::string& alarm, bool active,
                                          std::uint64_t sinceSetupMs) {
  const bool serverGoingDown = Services().IsOSShutdownUnderWay();
  if (m_bOSShutdownDone && !serverGoingDown) {
    GiveUpOwedShutdown(alarm, "its OS shutdown failed, and the server runs on");
    return;
  }
  if (!UPSAnswers()) return;
  if (!active && !serverGoingDown) {
    GiveUpOwedShutdown(alarm, "the alarm has cleared");
    return;
  }
  SendOwedShutdown(alarm, sinceSetupMs);
}

void CUPSActionShutdown::GiveUpOwedShutdown(const std::string& alarm, const std::string& reason) {
  SetUPSCommand(UPSCommand::kGivenUp);
  JournalPowerLine(hbt::levelWarn, "The UPS switch-off owed for the " + alarm +
                                       " alarm is not sent: " + reason + ".");
}

// The UPS counts from when it is told: it gets what is left of its delay,
// so that it switches off when the settings said, never sooner than it can
// count (the driver rounds up). Once the system has taken the shutdown on,
// the halt may be anywhere along its way: the UPS gets its whole delay.
void CUPSActionShutdown::SendOwedShutdown(const std::string& alarm, std::uint64_t sinceSetupMs) {
  const bool handedOver = Services().IsOSShutdownHandedOver();
  const int delay = handedOver ? std::max(m_nUPSDelay, 1) : DelayLeft(sinceSetupMs);
  int counted = delay;
  const std::string reason = TrySendShutdown(alarm, delay, &counted);
  if (reason.empty()) {
    SetUPSCommand(UPSCommand::kSent);
    CQLRException told(handedOver ? qlr::kOwedUPSShutdownSentWhole : qlr::kOwedUPSShutdownSent, 3,
                       std::to_string(counted).c_str(), alarm.c_str(),
                       std::to_string(m_nUPSDelay).c_str());
    ReportWarningToLog(told);
    return;
  }
  // Gone again before the exchange: still owed, and already reported.
  if (!UPSAnswers()) return;
  SetUPSCommand(UPSCommand::kFailed);
  ReportNotSent(alarm, delay, reason);
}

int CUPSActionShutdown::DelayLeft(std::uint64_t sinceSetupMs) const {
  const std::int64_t left =
      static_cast<std::int64_t>(m_nUPSDelay) - static_cast<std::int64_t>(sinceSetupMs / 1000);
  return left < 1 ? 1 : static_cast<int>(left);
}

bool CUPSActionShutdown::NeedsOrderAgain(bool orderCancelled) const {
  if (!m_bUPSShutdown || !IsActive()) return false;
  if (m_UPSCommand == UPSCommand::kGivenUp) return true;
  return orderCancelled &&
         (m_UPSCommand == UPSCommand::kSent || m_UPSCommand == UPSCommand::kFailed);
}

void CUPSActionShutdown::OrderAgain(unsigned long now) {
  const std::uint64_t sinceSetupMs = m_SinceSetup.At(static_cast<hbt::DWORD>(now));
  const int delay = DelayLeft(sinceSetupMs);
  JournalPowerLine(hbt::levelWarn, "The UPS switch-off for the " + m_strAlarm +
                                       " alarm, dropped after an OS shutdown failed, is "
                                       "ordered again as another OS shutdown starts: what is "
                                       "left of its " +
                                       std::to_string(m_nUPSDelay) + " s");
  SendShutdown(m_strAlarm, delay);
}

void CUPSActionShutdown::GiveUpOwed(const std::string& reason) {
  if (m_UPSCommand != UPSCommand::kOwed) return;
  GiveUpOwedShutdown(m_strAlarm, reason);
}

std::string CUPSActionShutdown::TrySendShutdown(const std::string& alarm, int delay, int* counted) {
  try {
    const int seconds = SendShutdownCommand(alarm, delay);
    if (counted != nullptr) *counted = seconds;
    m_qwOrderSequence = ++g_qwOrdersSent;
    Services().NoteUPSSwitchOffSent();
    return std::string();
  } catch (...) {
    return DescribeCommandFailure();
  }
}

void CUPSActionShutdown::ReportNotSent(const std::string& alarm, int delay,
                                       const std::string& reason) {
  CQLRException report(qlr::kUPSShutdownNotSent, 3, std::to_string(delay).c_str(), alarm.c_str(),
                       reason.c_str());
  ReportToUserAndLog(report);
}

int CUPSActionShutdown::SendShutdownCommand(const std::string& alarm, int delay) {
  hbt::CAbstractDeviceObject* device = Services().GetDevice();
  if (device == nullptr || !device->IsConnected()) {
    throw new CQLRException(qlr::kNoDevice);
  }
  if (!device->IsCommandSupported(hbt::IDUPS_COMMAND_SHUTDOWN)) {
    throw new CQLRException(qlr::kDeviceLibraryError, 1, "the UPS has no shutdown command");
  }
  // The UPS class's own operation knows the unit the UPS counts in, and
  // which delay it really counts; a plain command carries the delay in
  // seconds.
  int counted = delay;
  auto* ups = dynamic_cast<hbt::CUPSDeviceObject*>(device);
  if (ups != nullptr && ups->IsDelayedShutdownSupported()) {
    counted = ups->DelayedShutdownSeconds(delay);
    ups->DelayedShutdown(delay);
  } else {
    hbt::CommandParameters params = ParametersFor(*device, hbt::IDUPS_COMMAND_SHUTDOWN);
    if (!params.empty()) params[0].nValue = delay;
    device->Command(hbt::IDUPS_COMMAND_SHUTDOWN, params);
  }
  JournalPowerLine(hbt::levelWarn,
                   "UPS command to shutdown in " + std::to_string(counted) + " seconds.");
  if (counted < delay) {
    CQLRException report(qlr::kUPSDelayShortened, 3, std::to_string(delay).c_str(),
                         alarm.c_str(), std::to_string(counted).c_str());
    ReportToUserAndLog(report);
  }
  return counted;
}

void CUPSActionShutdown::SendAbort() {
  hbt::CAbstractDeviceObject& device = DeviceOf(Services());
  if (!device.IsConnected() || !device.IsCommandSupported(hbt::IDUPS_COMMAND_ABORT_SHUTDOWN)) {
    return;
  }
  device.Command(hbt::IDUPS_COMMAND_ABORT_SHUTDOWN,
                 ParametersFor(device, hbt::IDUPS_COMMAND_ABORT_SHUTDOWN));
  JournalPowerLine(hbt::levelWarn, "UPS command to abort the shutdown.");
}
