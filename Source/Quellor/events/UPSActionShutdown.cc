#include "UPSActionShutdown.h"

#include <cstdio>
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
      m_nUPSDelay(m_bUPSShutdown ? upsDelaySeconds : 0) {}

void CUPSActionShutdown::DoAction(unsigned long now, bool active, const char* name,
                                  const hbt::IDENTIFIER*) {
  bool osDue = m_OSDelay.Exceeded(static_cast<hbt::DWORD>(now));
  bool changed = SetActive(active);
  if (m_bUPSShutdown && !m_bUPSCommandSent && active) {
    // Marked first: a command that failed is not repeated on every pass.
    m_bUPSCommandSent = true;
    SendShutdown(name != nullptr ? name : "");
  }
  if (m_bOSShutdown && !m_bOSShutdownDone && IsActive() && osDue) {
    m_bOSShutdownDone = true;
    Services().ShutdownOS();
  }
  if (changed && !active) {
    JournalShutdownAlarmCleared(name != nullptr ? name : "", m_bOSShutdown && !m_bOSShutdownDone);
  }
  if (changed && !active && m_bUPSShutdown && m_bUPSCommandSent) {
    RunReportingFailure("CUPSActionShutdown::DoAction() - part2", [this] { SendAbort(); });
  }
}

// The server's power depends on this command: a command that cannot go out
// is an error for the user and the system log, whatever the mode.
void CUPSActionShutdown::SendShutdown(const std::string& alarm) {
  const std::string asked = std::to_string(m_nUPSDelay);
  std::string reason;
  try {
    SendShutdownCommand(alarm);
    return;
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    reason = error->GetPlainText();
  } catch (hbt::CDeviceExceptionObject* raw) {
    std::unique_ptr<hbt::CDeviceExceptionObject> error(raw);
    char code[16];
    std::snprintf(code, sizeof code, "0x%X",
                  static_cast<unsigned>(static_cast<hbt::DWORD>(error->GetIdentifier())));
    reason = std::string("the UPS driver refused it (device error ") + code + ")";
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    reason = "the link to the UPS failed";
  }
  CQLRException report(qlr::kUPSShutdownNotSent, 3, asked.c_str(), alarm.c_str(), reason.c_str());
  ReportToUserAndLog(report);
}

void CUPSActionShutdown::SendShutdownCommand(const std::string& alarm) {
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
  int counted = m_nUPSDelay;
  auto* ups = dynamic_cast<hbt::CUPSDeviceObject*>(device);
  if (ups != nullptr && ups->IsDelayedShutdownSupported()) {
    counted = ups->DelayedShutdownSeconds(m_nUPSDelay);
    ups->DelayedShutdown(m_nUPSDelay);
  } else {
    hbt::CommandParameters params = ParametersFor(*device, hbt::IDUPS_COMMAND_SHUTDOWN);
    if (!params.empty()) params[0].nValue = m_nUPSDelay;
    device->Command(hbt::IDUPS_COMMAND_SHUTDOWN, params);
  }
  JournalPowerLine(hbt::levelWarn,
                   "UPS command to shutdown in " + std::to_string(counted) + " seconds.");
  if (counted < m_nUPSDelay) {
    CQLRException report(qlr::kUPSDelayShortened, 3, std::to_string(m_nUPSDelay).c_str(),
                         alarm.c_str(), std::to_string(counted).c_str());
    ReportToUserAndLog(report);
  }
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
