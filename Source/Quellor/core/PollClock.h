// Stamps of the millisecond clock as the polling code keeps them. The clock
// is monotonic, 32 bits wide and starts near 0 at boot, so a stamp of 0
// cannot be a reading and stands for "never"; a reading that happens to be
// 0 is kept as 1.
#ifndef QUELLOR_CORE_POLLCLOCK_H
#define QUELLOR_CORE_POLLCLOCK_H

#include "HBT.h"

namespace pollclock {

inline hbt::DWORD StampNow() {
  hbt::DWORD now = hbt::GetMillSecCount();
  return now != 0 ? now : 1;
}

// More than interval milliseconds lie between stamp and now (unsigned 32-bit
// difference, so the wrap of the clock does no harm); a stamp of 0 (never)
// always qualifies.
inline bool MoreThan(hbt::DWORD now, hbt::DWORD stamp, hbt::DWORD interval) {
  return stamp == 0 || static_cast<hbt::DWORD>(now - stamp) > interval;
}

}  // namespace pollclock

#endif
