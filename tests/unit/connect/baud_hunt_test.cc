// The rate sequence of the baud hunt and its start delay.
#include <gtest/gtest.h>

#include <vector>

#include "BaudHunt.h"

namespace {

// Next(now, start, &rate) returns kWait with rate 0 until more than 2000 ms have passed since
// start. It then walks the five rates. kCycleDone already hands out 9600, so the next call gives
// 2400.
TEST(BaudHuntTest, WaitsMoreThanTwoSecondsThenWalksTheRatesAndStartsOver) {
  CBaudHunt hunt;
  unsigned rate = 1;
  EXPECT_EQ(hunt.Next(1000, 1000, &rate), CBaudHunt::Step::kWait);
  EXPECT_EQ(rate, 0u);
  // 3000 - 1000 is exactly 2000, which is not more than two seconds.
  EXPECT_EQ(hunt.Next(3000, 1000, &rate), CBaudHunt::Step::kWait);  // exactly 2 s: not yet
  std::vector<unsigned> rates;
  ASSERT_EQ(hunt.Next(3001, 1000, &rate), CBaudHunt::Step::kRate);
  rates.push_back(rate);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(hunt.Next(3002, 1000, &rate), CBaudHunt::Step::kRate);
    rates.push_back(rate);
  }
  EXPECT_EQ(rates, (std::vector<unsigned>{9600, 2400, 1200, 19200, 300}));
  // After 300 the cycle is over and the next starts at once at 9600.
  EXPECT_EQ(hunt.Next(3003, 1000, &rate), CBaudHunt::Step::kCycleDone);
  EXPECT_EQ(rate, 9600u);
  EXPECT_EQ(hunt.Next(3004, 1000, &rate), CBaudHunt::Step::kRate);
  EXPECT_EQ(rate, 2400u);
}

// Unsigned subtraction carries the delay across the wrap. 0x500 - 0xFFFFFF00 = 0x600 = 1536 ms, so
// it waits. 0x800 gives 0x900 = 2304 ms, so it goes on.
TEST(BaudHuntTest, StartDelayHoldsAcrossTheClockWrap) {
  CBaudHunt hunt;
  unsigned rate = 0;
  const hbt::DWORD start = 0xFFFFFF00u;
  EXPECT_EQ(hunt.Next(0x00000500u, start, &rate), CBaudHunt::Step::kWait);  // 1536 ms later
  EXPECT_EQ(hunt.Next(0x00000800u, start, &rate), CBaudHunt::Step::kRate);  // 2304 ms later
  EXPECT_EQ(rate, 9600u);
}

// With start 0 and now 5000, the delay is already over on the first call, which gives 9600, then
// 2400. After Restart, 5000 - 4000 = 1000 waits, and 7000 - 4000 = 3000 starts again at 9600.
TEST(BaudHuntTest, RestartGoesBackToTheDelayedFirstRate) {
  CBaudHunt hunt;
  unsigned rate = 0;
  hunt.Next(5000, 0, &rate);
  hunt.Next(5000, 0, &rate);
  ASSERT_EQ(rate, 2400u);
  hunt.Restart();
  EXPECT_EQ(hunt.Next(5000, 4000, &rate), CBaudHunt::Step::kWait);
  EXPECT_EQ(hunt.Next(7000, 4000, &rate), CBaudHunt::Step::kRate);
  EXPECT_EQ(rate, 9600u);
}

TEST(BaudHuntTest, FlagsFollowCyclesAndConnections) {
  CBaudHunt hunt;
  EXPECT_TRUE(hunt.FirstEmptyResponse());
  EXPECT_TRUE(hunt.FirstIdentificationFailure());
  hunt.NoteCycleReported();
  EXPECT_FALSE(hunt.FirstEmptyResponse());
  EXPECT_FALSE(hunt.FirstIdentificationFailure());
  // A connection restores both flags, so the next hunt reports its first empty response and
  // identification failure again.
  hunt.NoteConnected();
  EXPECT_TRUE(hunt.FirstEmptyResponse());
  EXPECT_TRUE(hunt.FirstIdentificationFailure());
}

TEST(RepeatedReportTest, FirstOnlyOnceUntilCleared) {
  CRepeatedReport report;
  EXPECT_TRUE(report.First());
  EXPECT_FALSE(report.First());
  EXPECT_TRUE(report.Reported());
  report.Clear();
  EXPECT_TRUE(report.First());
}

}  // namespace
