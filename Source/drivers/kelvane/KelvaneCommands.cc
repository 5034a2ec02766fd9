// Device commands: delayed startup, shutdown and restart, and the tests.
#include <algorithm>
#include <climits>
#include <memory>

#include "Itoa.h"
#include "KelvaneUPSObject.h"

namespace hbt {

namespace {

struct CommandFrame {
  IDENTIFIER idCommand;
  const char* setCommand;
  const char* data;  // null: the seconds of the command's parameter
};

const CommandFrame kCommandFrames[] = {
    {IDUPS_COMMAND_STARTUP, "STD", nullptr},
    {IDUPS_COMMAND_ABORT_STARTUP, "STD", "-1"},
    {IDUPS_COMMAND_SHUTDOWN, "PSD", nullptr},
    {IDUPS_COMMAND_ABORT_SHUTDOWN, "PSD", "-1"},
    {IDUPS_COMMAND_RESTART, "RWD", nullptr},
    {IDUPS_COMMAND_GENERALTEST, "TST", "1"},
    {IDUPS_COMMAND_BATTERYTEST, "TST", "2"},
    {IDUPS_COMMAND_DEEPBATTERYTEST, "TST", "3"},
    {IDUPS_COMMAND_ABORT_TEST, "TST", "-1"},
};

const CommandFrame* FindCommandFrame(const IDENTIFIER& idCommand) {
  for (const CommandFrame& frame : kCommandFrames) {
    if (frame.idCommand == idCommand) return &frame;
  }
  return nullptr;
}

// The failures a command reports as they are; anything else that goes
// wrong while it is carried out means the command could not be formed.
bool PassesUnchanged(const IDENTIFIER& code) {
  return code == deCommunications || code == deCommandUnsupported ||
         code == deInvalidCommandParameter;
}

}  // namespace

void CKelvaneUPSObject::Command(const IDENTIFIER& idCommand, const CommandParameters& params) {
  CheckCommandParams(idCommand, params);
  if (FindCommandFrame(idCommand) == nullptr) Throw(deCommandUnsupported);
  try {
    SendCommand(idCommand, params);
  } catch (CDeviceExceptionObject* raw) {
    if (PassesUnchanged(raw->GetIdentifier())) throw;
    std::unique_ptr<CDeviceExceptionObject> e(raw);
    Throw(deInvalidCommandParameter);
  } catch (CExceptionObject* raw) {
    std::unique_ptr<CExceptionObject> e(raw);
    Throw(deInvalidCommandParameter);
  }
}

const CRangedDeviceVariableInformationObject* CKelvaneUPSObject::DelayDescription(
    const IDENTIFIER& idCommand) const {
  const DeviceVariableInformationObjectList& parameters = GetCommandParams(idCommand);
  if (parameters.empty()) return nullptr;
  return dynamic_cast<const CRangedDeviceVariableInformationObject*>(parameters.front());
}

void CKelvaneUPSObject::CheckDelay(const IDENTIFIER& idCommand, long long seconds) const {
  const CRangedDeviceVariableInformationObject* description = DelayDescription(idCommand);
  if (description == nullptr) Throw(deInvalidCommandParameter);
  for (const Range& range : description->Ranges) {
    if (range.Type != MinMax) continue;
    if (seconds < range.Min.nValue || seconds > range.Max.nValue) {
      Throw(deInvalidCommandParameter);
    }
  }
}

int CKelvaneUPSObject::LongestDelay(const IDENTIFIER& idCommand) const {
  int longest = INT_MAX;
  const CRangedDeviceVariableInformationObject* description = DelayDescription(idCommand);
  if (description == nullptr) return longest;
  for (const Range& range : description->Ranges) {
    if (range.Type == MinMax) longest = std::min(longest, range.Max.nValue);
  }
  return longest;
}

void CKelvaneUPSObject::SendCommand(const IDENTIFIER& idCommand, const CommandParameters& params) {
  const CommandFrame* frame = FindCommandFrame(idCommand);
  if (frame->data != nullptr) {
    SetCommand(frame->setCommand, frame->data);
    return;
  }
  if (params.empty()) Throw(deInvalidCommandParameter);
  const int seconds = params.front().nValue;
  // The UPS acts on whatever number it is given, so one outside the
  // parameter's range never leaves here.
  CheckDelay(idCommand, seconds);
  char text[kItoaBufferSize];
  SetCommand(frame->setCommand, _my_itoa(seconds, text));
}

bool CKelvaneUPSObject::IsDelayedShutdownSupported() const {
  return IsCommandSupported(IDUPS_COMMAND_SHUTDOWN);
}

bool CKelvaneUPSObject::IsDelayedStartupSupported() const {
  return IsCommandSupported(IDUPS_COMMAND_STARTUP);
}

bool CKelvaneUPSObject::IsDelayedRestartSupported() const {
  return IsDelayedShutdownSupported() && IsDelayedStartupSupported();
}

void CKelvaneUPSObject::DelayedShutdown(int nSeconds) {
  CommandParameters params(1);
  params[0].nValue = DelayedShutdownSeconds(nSeconds);
  Command(IDUPS_COMMAND_SHUTDOWN, params);
}

int CKelvaneUPSObject::DelayedShutdownSeconds(int nSeconds) const {
  return std::min(nSeconds, LongestDelay(IDUPS_COMMAND_SHUTDOWN));
}

void CKelvaneUPSObject::DelayedStartup(int nSeconds) {
  CommandParameters params(1);
  params[0].nValue = nSeconds;
  Command(IDUPS_COMMAND_STARTUP, params);
}

void CKelvaneUPSObject::DelayedRestart(int nShudownSeconds, int nRestartSeconds) {
  // The UPS is told to come back before it is told to go down, so both
  // delays must be good before either is sent; the sum is formed wide so it
  // cannot wrap into a plausible number.
  const long long startup = static_cast<long long>(nShudownSeconds) + nRestartSeconds;
  CheckDelay(IDUPS_COMMAND_SHUTDOWN, nShudownSeconds);
  CheckDelay(IDUPS_COMMAND_RESTART, nRestartSeconds);
  CheckDelay(IDUPS_COMMAND_STARTUP, startup);
  DelayedStartup(static_cast<int>(startup));
  DelayedShutdown(nShudownSeconds);
}

}  // namespace hbt
