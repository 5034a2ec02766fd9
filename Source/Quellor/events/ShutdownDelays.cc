/*
 * Checks whether a shutdown action's UPS delay leaves the server kHaltAllowanceSeconds after its
 * OS shutdown begins, and builds a warning when it does not. Alarm sections, schedule entries and
 * settings-file sections all end in CheckGap, with only the subject and the advice text differing.
 */
#include "ShutdownDelays.h"

#include "ActionSettings.h"
#include "EventKeys.h"
#include "INIFile.h"
#include "ServiceCodes.h"

namespace {

// The one check behind the alarm sections and the schedules: what differs
// is only how the warning names the delays and what it advises.
std::unique_ptr<CQLRException> CheckGap(const std::string& subject, int osDelay, int upsDelay,
                                        const std::string& advice) {
  // In 64 bits: settings files may hold any int.
  const long long gap = static_cast<long long>(upsDelay) - osDelay;
  // Example: OS 120 and UPS 150 give a gap of 30, below 60, so the just-after warning follows; OS
  // 120 and UPS 180 give 60 and no warning.
  if (gap >= kHaltAllowanceSeconds) return nullptr;
  // A negative gap means the UPS goes off before the OS shutdown starts. The warning then states
  // the gap as a positive number of seconds.
  const bool before = gap < 0;
  const std::string seconds = std::to_string(before ? -gap : gap);
  return std::make_unique<CQLRException>(before ? qlr::kUPSCutsBeforeOS : qlr::kUPSCutsJustAfterOS,
                                         5, subject.c_str(), seconds.c_str(),
                                         std::to_string(upsDelay).c_str(),
                                         std::to_string(osDelay).c_str(), advice.c_str());
}

}  // namespace

std::unique_ptr<CQLRException> CheckShutdownDelays(const std::string& section, int osDelay,
                                                   int upsDelay) {
  // A -1 on either side turns that part off, so there is nothing to compare.
  if (osDelay == -1 || upsDelay == kNoUPSCommand) return nullptr;
  // The sum is done in 64 bits so that an osDelay near the int maximum cannot overflow; e.g. an
  // osDelay of 90 advises 150.
  const std::string advised = std::to_string(static_cast<long long>(osDelay) + kHaltAllowanceSeconds);
  return CheckGap("[" + section + "]", osDelay, upsDelay,
                  "Set Shutdown_UPS_Delay (\"UPS switches off after\") to " + advised +
                      " or more, or to -1 if the UPS must not be switched off.");
}

std::unique_ptr<CQLRException> CheckScheduleShutdownDelay(const std::string& entry, int upsDelay) {
  // A schedule's OS shutdown starts at the entry's own time, so its delay is zero.
  return CheckGap(entry, 0, upsDelay,
                  "Give the UPS " + std::to_string(kHaltAllowanceSeconds) +
                      " s or more (\"the UPS switching off ... seconds later\").");
}

std::unique_ptr<CQLRException> CheckShutdownSection(const char* iniFile, const std::string& section) {
  CINIFile file(iniFile);
  const auto value = [&](const std::string& key) {
    return file.GetString(section.c_str(), key.c_str(), "");
  };
  // A disabled action returns null before any delay is read.
  if (!actionsettings::IsSwitchOn(value(EP_SHUTDOWN_ENABLED))) return nullptr;
  const auto delay = [&](const char* key) {
    // The key's entry from FindAlarmDelayKey decides how the text becomes seconds, and it is
    // dereferenced without a check, so both keys must be known to it.
    return actionsettings::ReadDelay(value(key), *actionsettings::FindAlarmDelayKey(key)).seconds;
  };
  return CheckShutdownDelays(section, delay(EP_SHUTDOWN_OS_DELAY), delay(EP_SHUTDOWN_UPS_DELAY));
}
