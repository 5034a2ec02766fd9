// The largest single allocation made while an object of this class lives,
// seen through the sanitizer's allocation hooks: a bound on memory that a
// unit promises, checked from the outside. Without the sanitizer's runtime
// there is nothing to watch with (Available() is false).
#ifndef QUELLOR_TESTS_LOGS_LARGESTALLOCATION_H
#define QUELLOR_TESTS_LOGS_LARGESTALLOCATION_H

#include <atomic>
#include <cstddef>

extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t),
    void (*free_hook)(const volatile void*)) __attribute__((weak));

namespace logtest {

class LargestAllocation {
 public:
  static bool Available() { return __sanitizer_install_malloc_and_free_hooks != nullptr; }

  LargestAllocation() {
    // Hooks cannot be removed, only installed a few times: once per process.
    static const bool installed =
        Available() && __sanitizer_install_malloc_and_free_hooks(&Seen, &Freed) != 0;
    (void)installed;
    largest_ = 0;
    watching_ = true;
  }
  ~LargestAllocation() { watching_ = false; }
  LargestAllocation(const LargestAllocation&) = delete;
  LargestAllocation& operator=(const LargestAllocation&) = delete;

  std::size_t Bytes() const { return largest_; }

 private:
  static void Seen(const volatile void*, std::size_t size) {
    if (!watching_) return;
    std::size_t known = largest_;
    while (size > known && !largest_.compare_exchange_weak(known, size)) {
    }
  }
  static void Freed(const volatile void*) {}

  static inline std::atomic<bool> watching_{false};
  static inline std::atomic<std::size_t> largest_{0};
};

}  // namespace logtest

#endif
