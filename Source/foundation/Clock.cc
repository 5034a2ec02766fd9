#include <errno.h>
#include <time.h>

#include <cstdint>

#include "HBT.h"

namespace hbt {

namespace {

// The one process-wide timer. "Never set" is kept apart from the deadline
// because any 32-bit value, 0 included, is a valid reading of the clock.
DWORD s_ulTimer = 0;
bool s_bTimerSet = false;

// Sleeps the whole interval: a signal handler that returns only shortens
// one nanosleep call, and the rest is slept after it.
void SleepFully(struct timespec interval) {
  while (interval.tv_sec > 0 || interval.tv_nsec > 0) {
    struct timespec remaining = {0, 0};
    if (::nanosleep(&interval, &remaining) == 0) return;
    if (errno != EINTR) return;
    interval = remaining;
  }
}

}  // namespace

DWORD GetMillSecCount() {
  // Monotonic, so that setting the wall clock neither fires nor stalls a
  // deadline; truncation to 32 bits is the wrap users already expect.
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

SleepParts SplitSleepTime(unsigned long ms) {
  SleepParts parts;
  parts.Seconds = ms / 1000;
  parts.Microseconds = (ms % 1000) * 1000;
  return parts;
}

void SleepMillSec(unsigned long ms) {
  const SleepParts parts = SplitSleepTime(ms);
  if (parts.Seconds > 0) {
    struct timespec whole = {static_cast<time_t>(parts.Seconds), 0};
    SleepFully(whole);
  }
  if (parts.Microseconds > 0) {
    struct timespec rest = {0, static_cast<long>(parts.Microseconds) * 1000};
    SleepFully(rest);
  }
}

bool HasDeadlinePassed(DWORD deadline, DWORD now) {
  // The signed difference is right as long as the two readings are less
  // than about 24.8 days apart, including across the 32-bit wrap.
  return static_cast<std::int32_t>(now - deadline) > 0;
}

void SetSystemTimer(unsigned long ms) {
  s_ulTimer = static_cast<DWORD>(GetMillSecCount() + static_cast<DWORD>(ms));
  s_bTimerSet = true;
}

bool HasSystemTimerExpired() {
  if (!s_bTimerSet) return true;
  return HasDeadlinePassed(s_ulTimer, GetMillSecCount());
}

}  // namespace hbt
