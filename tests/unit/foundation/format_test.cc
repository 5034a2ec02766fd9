/*
 * Tests hbt::sprintf, which returns the full formatted length even when the text does not fit,
 * stores what fits with a terminating zero and reports an overrun through the trace. TraceToMemory
 * points the trace at memory for its lifetime and back at stderr when destroyed. SprintfTest runs
 * a table of texts and sizes through it.
 */
#include <stdlib.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "HBT.h"

namespace {

// Collects the trace output in memory for the life of the object.
class TraceToMemory {
 public:
  TraceToMemory() { hbt::CDebug::SetDefaultOutput(open_memstream(&m_buffer, &m_size)); }
  ~TraceToMemory() {
    hbt::CDebug::SetDefaultOutput(stderr);
    free(m_buffer);
  }
  std::string Text() const { return std::string(m_buffer, m_size); }

 private:
  char* m_buffer = nullptr;
  size_t m_size = 0;
};

struct OverrunCase {
  const char* text;
  int size;
  const char* stored;
  const char* report;
};

class SprintfTest : public ::testing::TestWithParam<OverrunCase> {};

TEST_P(SprintfTest, CutsToFitAndReportsOverrun) {
  const OverrunCase& c = GetParam();
  TraceToMemory trace;
  char buffer[16];
  // The size passed, not the 16-byte array, limits the text. For example, "hello world" with size
  // 6 stores "hello", returns 11 and reports size = 11.
  const int length = hbt::sprintf(buffer, c.size, "%s", c.text);
  EXPECT_EQ(length, static_cast<int>(std::string(c.text).size()));
  EXPECT_STREQ(buffer, c.stored);
  EXPECT_EQ(trace.Text(), c.report);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SprintfTest,
    ::testing::Values(
        OverrunCase{"hello", 6, "hello", ""},
        // Exactly size characters: the zero has no room, the last one is lost.
        OverrunCase{"hello!", 6, "hello", "sprintf overrun, buffer = 6, size = 6\n"},
        OverrunCase{"hello world", 6, "hello", "sprintf overrun, buffer = 6, size = 11\n"},
        OverrunCase{"", 1, "", ""}));

TEST(SprintfFormatTest, FormatsArguments) {
  char buffer[32];
  EXPECT_EQ(hbt::sprintf(buffer, sizeof buffer, "%d-%s", 42, "x"), 4);
  EXPECT_STREQ(buffer, "42-x");
}

}  // namespace
