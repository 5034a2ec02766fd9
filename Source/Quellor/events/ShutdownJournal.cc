/*
 * Writes one warning-level power journal line when a shutdown alarm appears and one when it
 * clears.
 */
#include "ShutdownJournal.h"

#include "PowerJournal.h"

namespace {

constexpr int kPartOff = -1;

}  // namespace

void JournalShutdownAlarmAppeared(const std::string& alarm, int osDelay, int upsDelay) {
  // E.g. delays 120 and -1 give "Alarm A appeared: OS shutdown in 120 s, UPS switch-off: none".
  const std::string os = osDelay == kPartOff ? "OS shutdown: none (Shutdown_OS_Delay=-1)"
                                             : "OS shutdown in " + std::to_string(osDelay) + " s";
  const std::string ups = upsDelay == kPartOff
                              ? "UPS switch-off: none"
                              : "UPS switch-off in " + std::to_string(upsDelay) + " s";
  JournalPowerLine(hbt::levelWarn, "Alarm " + alarm + " appeared: " + os + ", " + ups);
}

void JournalShutdownAlarmCleared(const std::string& alarm, bool osPending) {
  JournalPowerLine(hbt::levelWarn,
                   "Alarm " + alarm + " cleared" +
                       (osPending ? ": OS shutdown skipped (the alarm cleared before its delay)"
                                  : ""));
}
