// Polls a condition until it holds or the limit passes, for tests that wait
// on another process (the daemon, a simulator) without a signal to wait on.
#ifndef QUELLOR_TESTS_SUPPORT_WAITUNTIL_H
#define QUELLOR_TESTS_SUPPORT_WAITUNTIL_H

#include <chrono>
#include <functional>
#include <thread>

namespace quellor::test {

// True as soon as done() holds; false when it still does not at the limit.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                      std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(every);
  }
  return done();
}

}  // namespace quellor::test

#endif
