/*
 * Tests the hbt timing helpers: expiry of the one system timer, deadline comparison across the
 * counter's wrap, the millisecond counter measured against std::chrono::steady_clock, how a sleep
 * time is split into seconds and microseconds, and a sleep that lasts its whole time under
 * repeated SIGALRM. The first test needs the timer to be untouched in this process, so it must
 * stay ahead of every SetSystemTimer call. AlarmTicker installs a handler and an interval timer
 * for one test and restores both when it is destroyed.
 */
#include <signal.h>
#include <string.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>

#include "HBT.h"

namespace {

// Must run before anything in this program sets the timer.
TEST(SystemTimerTest, ExpiredUntilFirstSet) { EXPECT_TRUE(hbt::HasSystemTimerExpired()); }

// The second SetSystemTimer call replaces the far deadline of 600000 ms. The 50 ms sleep gives a
// 30 ms margin past the 20 ms deadline.
TEST(SystemTimerTest, ExpiresOnceTheDeadlineHasPassed) {
  hbt::SetSystemTimer(600000);
  EXPECT_FALSE(hbt::HasSystemTimerExpired());

  hbt::SetSystemTimer(20);
  EXPECT_FALSE(hbt::HasSystemTimerExpired());
  hbt::SleepMillSec(50);
  EXPECT_TRUE(hbt::HasSystemTimerExpired());
}

struct DeadlineCase {
  hbt::DWORD deadline;
  hbt::DWORD now;
  bool passed;
};

class DeadlineTest : public ::testing::TestWithParam<DeadlineCase> {};

// The cases treat the counter as 32 bits. From 0xFFFFFFF0 to 0x10 is 0x20 ms forward, so the
// deadline has passed; with the two swapped, the deadline is 0x20 ms ahead. 0x7FFFFFFF against
// 0x80000001 is only 2 ms, across the sign boundary.
TEST_P(DeadlineTest, ComparesAcrossTheWrap) {
  const DeadlineCase& c = GetParam();
  EXPECT_EQ(hbt::HasDeadlinePassed(c.deadline, c.now), c.passed)
      << std::hex << "deadline " << c.deadline << " now " << c.now;
}

INSTANTIATE_TEST_SUITE_P(
    Readings, DeadlineTest,
    ::testing::Values(DeadlineCase{100, 100, false},  // "below": equal is not yet expired
                      DeadlineCase{100, 101, true},
                      DeadlineCase{101, 100, false},
                      // Set just before the wrap, read just after it.
                      DeadlineCase{0xFFFFFFF0u, 0x00000010u, true},
                      // Deadline beyond the wrap, clock not yet there.
                      DeadlineCase{0x00000010u, 0xFFFFFFF0u, false},
                      DeadlineCase{0x7FFFFFFFu, 0x80000001u, true}));

TEST(ClockTest, NeverGoesBackwardsAndFollowsRealTime) {
  const hbt::DWORD first = hbt::GetMillSecCount();
  const auto start = std::chrono::steady_clock::now();
  hbt::SleepMillSec(120);
  // Unsigned subtraction gives the right span even if the counter wraps between the two reads.
  const hbt::DWORD elapsed = hbt::GetMillSecCount() - first;
  const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
  // The lower bound allows 1 ms of rounding. The upper bound catches a counter in finer units: in
  // microseconds, 120 ms would read as about 120000.
  EXPECT_GE(elapsed, 119u);
  EXPECT_LE(elapsed, static_cast<hbt::DWORD>(real) + 50);  // milliseconds, not a finer unit
}

struct SplitCase {
  unsigned long ms;
  unsigned long seconds;
  unsigned long microseconds;
};

class SleepSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SleepSplitTest, WholeSecondsThenTheRest) {
  const SplitCase& c = GetParam();
  // For example, 2500 ms splits into 2 s and 500000 µs, and 999 ms into 0 s and 999000 µs.
  const hbt::SleepParts parts = hbt::SplitSleepTime(c.ms);
  EXPECT_EQ(parts.Seconds, c.seconds);
  EXPECT_EQ(parts.Microseconds, c.microseconds);
}

INSTANTIATE_TEST_SUITE_P(Times, SleepSplitTest,
                         ::testing::Values(SplitCase{2500, 2, 500000}, SplitCase{999, 0, 999000},
                                           SplitCase{1000, 1, 0}, SplitCase{0, 0, 0},
                                           SplitCase{1, 0, 1000}));

// volatile sig_atomic_t is the type a signal handler may write to portably; the main thread reads
// the count afterwards.
volatile sig_atomic_t g_alarms = 0;
void CountAlarm(int) { g_alarms = g_alarms + 1; }

// A SIGALRM every period while the test runs, with a handler that returns
// and no SA_RESTART, so every sleep in progress is interrupted.
class AlarmTicker {
 public:
  // The zero-filled action leaves SA_RESTART unset, and the old action is saved for the
  // destructor. The first tick and every later tick come one period apart. The period goes into
  // tv_usec only, which must stay below 1000000, so periods of 1000 ms or more would not be valid
  // here.
  explicit AlarmTicker(long periodMs) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = CountAlarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &m_saved);
    g_alarms = 0;
    struct itimerval timer = {{0, periodMs * 1000}, {0, periodMs * 1000}};
    setitimer(ITIMER_REAL, &timer, nullptr);
  }
  // The timer stops before the old handler returns, so no pending tick can reach that handler.
  ~AlarmTicker() {
    struct itimerval off = {{0, 0}, {0, 0}};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &m_saved, nullptr);
  }

 private:
  struct sigaction m_saved;
};

class FullSleepTest : public ::testing::TestWithParam<unsigned long> {};

TEST_P(FullSleepTest, SleepsTheWholeTimeDespiteSignals) {
  const unsigned long requested = GetParam();
  AlarmTicker ticker(90);
  const auto start = std::chrono::steady_clock::now();
  hbt::SleepMillSec(requested);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  // With ticks every 90 ms, a 450 ms sleep takes about 5 signals and a 1300 ms sleep about 14.
  // Requiring 2 makes sure the sleep really was interrupted. The 10 s upper bound only catches a
  // sleep that starts over again and again.
  EXPECT_GE(g_alarms, 2) << "the sleep was never interrupted, so this proves nothing";
  EXPECT_GE(elapsed, static_cast<long>(requested));
  EXPECT_LT(elapsed, static_cast<long>(requested) + 10000);
}

// 450 ms is only the sub-second part; 1300 ms is a whole second, then 300 ms.
INSTANTIATE_TEST_SUITE_P(Durations, FullSleepTest, ::testing::Values(450ul, 1300ul));

}  // namespace
