// How often a text occurs in another, overlapping occurrences included: the
// tests' way to say "reported once" or "ten rows".
#ifndef QUELLOR_TESTS_SUPPORT_COUNTOF_H
#define QUELLOR_TESTS_SUPPORT_COUNTOF_H

#include <string>

namespace quellor::test {

inline int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace quellor::test

#endif
