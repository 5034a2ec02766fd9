// Texts that must appear in a given order, such as the journal lines of one
// power failure: each is looked for after the end of the one before.
#ifndef QUELLOR_TESTS_SUPPORT_INORDER_H
#define QUELLOR_TESTS_SUPPORT_INORDER_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellor::test {

// The lines of text, in order, each found after the one before.
inline void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const std::size_t at = text.find(line, from);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\n" << text;
    from = at + line.size();
  }
}

}  // namespace quellor::test

#endif
