#include "UPSActionShutdown.h"

#include "ActionFailure.h"
#include "QLRException.h"
#include "ServiceCodes.h"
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

void CUPSActionShutdown::DoAction(unsigned long now, bool active, const char*,
                                  const hbt::IDENTIFIER*) {
  bool osDue = m_OSDelay.Exceeded(static_cast<hbt::DWORD>(now));
  bool changed = SetActive(active);
  if (m_bUPSShutdown && !m_bUPSCommandSent && active) {
    // Marked first: a command that failed is not repeated on every pass.
    m_bUPSCommandSent = true;
    RunReportingFailure("CUPSActionShutdown::DoAction() - part1", [this] { SendShutdown(); });
  }
  if (m_bOSShutdown && !m_bOSShutdownDone && IsActive() && osDue) {
    m_bOSShutdownDone = true;
    Services().ShutdownOS();
  }
  if (changed && !active && m_bUPSShutdown && m_bUPSCommandSent) {
    RunReportingFailure("CUPSActionShutdown::DoAction() - part2", [this] { SendAbort(); });
  }
}

void CUPSActionShutdown::SendShutdown() {
  hbt::CAbstractDeviceObject& device = DeviceOf(Services());
  if (!device.IsConnected() || !device.IsCommandSupported(hbt::IDUPS_COMMAND_SHUTDOWN)) return;
  // The UPS class's own operation knows the unit the UPS counts in; a plain
  // command carries the delay in seconds.
  auto* ups = dynamic_cast<hbt::CUPSDeviceObject*>(&device);
  if (ups != nullptr && ups->IsDelayedShutdownSupported()) {
    ups->DelayedShutdown(m_nUPSDelay);
  } else {
    hbt::CommandParameters params = ParametersFor(device, hbt::IDUPS_COMMAND_SHUTDOWN);
    if (!params.empty()) params[0].nValue = m_nUPSDelay;
    device.Command(hbt::IDUPS_COMMAND_SHUTDOWN, params);
  }
  hbt::CDebug::Trace(hbt::levelInfo, "UPS command to shutdown in %d seconds.\n", m_nUPSDelay);
}

void CUPSActionShutdown::SendAbort() {
  hbt::CAbstractDeviceObject& device = DeviceOf(Services());
  if (!device.IsConnected() || !device.IsCommandSupported(hbt::IDUPS_COMMAND_ABORT_SHUTDOWN)) {
    return;
  }
  device.Command(hbt::IDUPS_COMMAND_ABORT_SHUTDOWN,
                 ParametersFor(device, hbt::IDUPS_COMMAND_ABORT_SHUTDOWN));
  hbt::CDebug::Trace(hbt::levelInfo, "UPS command to abort the shutdown.\n");
}
