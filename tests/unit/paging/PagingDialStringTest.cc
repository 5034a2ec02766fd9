// The dial string, its time budget, its cutting into writes, and what of a
// configured number or message may reach the modem.
#include <gtest/gtest.h>

#include "PagingDialString.h"
#include "PagingDialable.h"

namespace {

struct BudgetCase {
  const char* number;
  const char* message;
  const char* dialString;
  std::uint64_t budgetMs;
};

class DialBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(DialBudgetTest, DialStringAndBudget) {
  const BudgetCase& c = GetParam();
  std::string dial = MakeDialString(c.number, c.message);
  EXPECT_EQ(dial, c.dialString);
  EXPECT_EQ(DialBudgetMs(dial, SPagingTimes()), c.budgetMs) << c.dialString;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialBudgetTest,
    ::testing::Values(
        // 12 characters, one comma: 3000 x 4 + 100 x 11.
        BudgetCase{"555", "911", "ATDT555,911\r", 13100},
        // No message, no comma: 3000 x 3 + 100 x 8.
        BudgetCase{"555", "", "ATDT555\r", 9800},
        // Commas of the number and of the message count as pauses.
        BudgetCase{"9,,555", "1,2", "ATDT9,,555,1,2\r", 3000 * 7 + 100 * 11},
        BudgetCase{"", "", "ATDT\r", 9500}));

TEST(DialBudgetTest, FollowsTheGivenTimes) {
  SPagingTimes times;
  times.CommaMs = 200;
  times.CharacterMs = 10;
  EXPECT_EQ(DialBudgetMs("ATDT555,911\r", times), 200u * 4 + 10u * 11);
}

TEST(DialBudgetTest, HugeStringsDoNotOverflow) {
  std::string dial = MakeDialString(std::string(2000000, ','), "");
  EXPECT_EQ(DialBudgetMs(dial, SPagingTimes()), 3000ull * 2000003 + 100ull * 5);
}

std::string DialOfLength(std::size_t length) {
  // "ATDT" + digits + CR.
  return MakeDialString(std::string(length - 5, '7'), "");
}

TEST(SplitDialStringTest, FortyFiveCharactersGoOutInOneWrite) {
  std::string dial = DialOfLength(45);
  std::vector<SDialSegment> segments = SplitDialString(dial, SPagingTimes());
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].Text, dial);
  EXPECT_EQ(segments[0].PauseAfterMs, 0u);
}

TEST(SplitDialStringTest, FortySixCharactersGoOutAsTwoWrites) {
  std::string dial = DialOfLength(46);
  std::vector<SDialSegment> segments = SplitDialString(dial, SPagingTimes());
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].Text, dial.substr(0, 40) + ";\r");
  // The rest is a command of its own that goes on dialling.
  EXPECT_EQ(segments[1].Text, "ATD" + dial.substr(40));
  EXPECT_EQ(dial.substr(40).size(), 6u);
  EXPECT_EQ(segments[1].Text.back(), '\r');
}

TEST(SplitDialStringTest, CutsEveryFortyAndPausesForTheCommasOfEachSegment) {
  // Two commas in the first 40 characters, one in the next 40.
  // "ATDT" and 36 number characters make the first segment, the next 40
  // the second.
  std::string number = "12,34," + std::string(30, '5') + "6," + std::string(38, '7') + "89012";
  std::string dial = MakeDialString(number, "");
  ASSERT_EQ(dial.size(), 86u);
  std::vector<SDialSegment> segments = SplitDialString(dial, SPagingTimes());
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0].Text, dial.substr(0, 40) + ";\r");
  EXPECT_EQ(segments[0].PauseAfterMs, 6000u);
  EXPECT_EQ(segments[1].Text, "ATD" + dial.substr(40, 40) + ";\r");
  EXPECT_EQ(segments[1].PauseAfterMs, 3000u);
  EXPECT_EQ(segments[2].Text, "ATD" + dial.substr(80));
  EXPECT_EQ(segments[2].PauseAfterMs, 0u);
}

struct DialableCase {
  const char* configured;
  const char* kept;
};

class DialableTest : public ::testing::TestWithParam<DialableCase> {};

TEST_P(DialableTest, KeepsOnlyWhatAPageNeeds) {
  EXPECT_EQ(KeepDialable(GetParam().configured, "Paging_PagerNumber0"), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialableTest,
    ::testing::Values(DialableCase{"5551234", "5551234"},
                      DialableCase{"(555) 123-4567", "(555) 123-4567"},
                      DialableCase{"9W,,555*12#", "9W,,555*12#"},
                      DialableCase{"9w555", "9w555"},
                      // A command after ";" or CR would run on the modem.
                      DialableCase{"555;H1", "5551"},
                      DialableCase{"555\rATS0=1\r", "55501"},
                      DialableCase{"911\r\nAT&F", "911"},
                      DialableCase{"BUSY", ""},
                      DialableCase{"", ""}));

TEST(DialableTest, EveryCharacterIsJudged) {
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    bool expected = ch != '\0' && ((ch >= '0' && ch <= '9') ||
                                    std::string("*#,Ww -()").find(ch) != std::string::npos);
    EXPECT_EQ(IsDialableCharacter(ch), expected) << c;
  }
}

}  // namespace
