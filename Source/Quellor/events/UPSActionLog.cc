/*
 * Records the alarm's appearance and its clearing through the shared firing rule.
 */
#include "UPSActionLog.h"

void CUPSActionLog::DoAction(unsigned long, bool active, const char* name,
                             const hbt::IDENTIFIER*) {
  if (ApplyFiringRule(active, /*due=*/true) != fireNothing) LogEvent(name);
}
