// A point in time by which a socket operation must be done, on the
// monotonic clock.
#ifndef QUELLOR_EVENTS_NETDEADLINE_H
#define QUELLOR_EVENTS_NETDEADLINE_H

#include <algorithm>
#include <chrono>

class CNetDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  static CNetDeadline After(std::chrono::milliseconds span) {
    return CNetDeadline(Clock::now() + span);
  }
  static CNetDeadline Earlier(const CNetDeadline& a, const CNetDeadline& b) {
    return CNetDeadline(std::min(a.m_At, b.m_At));
  }

  bool Passed() const { return Clock::now() >= m_At; }
  // What is left, for poll: 0 once passed, never more than a day.
  int RemainingMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_At - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min<long long>(left.count() + 1, 86400000LL));
  }

 private:
  explicit CNetDeadline(Clock::time_point at) : m_At(at) {}
  Clock::time_point m_At;
};

#endif
