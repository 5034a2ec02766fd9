// The connection table's rules, on synthetic time: which connection gives
// way at the total, and when a request that trickles in is late.
#include "Slots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using webkit::ConnectionSlots;
using namespace std::chrono_literals;

// Keys are only compared: small integers stand in for connections.
ConnectionSlots::Key Conn(std::intptr_t n) { return reinterpret_cast<ConnectionSlots::Key>(n); }

class Slots : public ::testing::Test {
 protected:
  const ConnectionSlots::TimePoint t0 = ConnectionSlots::TimePoint() + 1h;
  ConnectionSlots slots{3, 20s, 20s};

  // Opens connections 1..n, a second apart.
  void OpenFirst(int n) {
    for (int i = 1; i <= n; ++i) EXPECT_EQ(nullptr, slots.Opened(Conn(i), t0 + i * 1s));
  }
};

TEST_F(Slots, AtTheTotalTheOldestThatHasNotLoggedInGivesWay) {
  struct Case {
    const char* name;
    std::vector<int> loggedIn;   // of connections 1..3
    std::intptr_t givesWay;      // 4 is the new one
  };
  const Case cases[] = {
      {"none logged in", {}, 1},
      {"the oldest logged in", {1}, 2},
      {"all but the newest logged in", {1, 2}, 3},
      {"all logged in: the new one is refused", {1, 2, 3}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionSlots table{3, 20s, 20s};
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(nullptr, table.Opened(Conn(i), t0 + i * 1s));
    for (int i : c.loggedIn) table.LoggedIn(Conn(i));
    EXPECT_EQ(Conn(c.givesWay), table.Opened(Conn(4), t0 + 10s));
    EXPECT_EQ(3u, table.Live());
  }
}

TEST_F(Slots, AConnectionThatGaveWayOrClosedFreesItsPlace) {
  OpenFirst(3);
  EXPECT_EQ(Conn(1), slots.Opened(Conn(4), t0 + 4s));
  slots.Closed(Conn(1));   // the library closes it later: nothing changes
  EXPECT_EQ(3u, slots.Live());
  slots.Closed(Conn(2));
  EXPECT_EQ(nullptr, slots.Opened(Conn(5), t0 + 5s));
  EXPECT_EQ(Conn(3), slots.Opened(Conn(6), t0 + 6s));
}

TEST_F(Slots, ARequestThatTricklesInIsLateAfterItsHeaderOrBodyTime) {
  OpenFirst(3);
  // 1 stays in its headers; 2 sends its headers at 10 s and stays in its
  // body; 3 sends all of its request and is being answered.
  slots.HeadersDone(Conn(2), t0 + 10s);
  slots.HeadersDone(Conn(3), t0 + 3s);
  slots.RequestDone(Conn(3));
  EXPECT_TRUE(slots.TakeOverdue(t0 + 20s).empty());
  std::vector<ConnectionSlots::Overdue> late = slots.TakeOverdue(t0 + 21s);
  ASSERT_EQ(1u, late.size());
  EXPECT_EQ(Conn(1), late[0].key);
  EXPECT_EQ(ConnectionSlots::Late::kHeaders, late[0].late);
  EXPECT_TRUE(slots.TakeOverdue(t0 + 29s).empty());
  late = slots.TakeOverdue(t0 + 30s);
  ASSERT_EQ(1u, late.size());
  EXPECT_EQ(Conn(2), late[0].key);
  EXPECT_EQ(ConnectionSlots::Late::kBody, late[0].late);
  // Being answered has no deadline; each is reported once and counts no more.
  EXPECT_TRUE(slots.TakeOverdue(t0 + 1h).empty());
  EXPECT_EQ(1u, slots.Live());
}

TEST_F(Slots, EachAnswerStartsTheNextRequestsHeaderTime) {
  OpenFirst(1);
  slots.HeadersDone(Conn(1), t0 + 2s);
  slots.RequestDone(Conn(1));
  slots.Answered(Conn(1), t0 + 15s);
  EXPECT_TRUE(slots.TakeOverdue(t0 + 34s).empty());
  EXPECT_EQ(1u, slots.TakeOverdue(t0 + 35s).size());
}

TEST_F(Slots, ALoginOnAnyRequestOfAConnectionKeepsItsPlace) {
  OpenFirst(3);
  slots.LoggedIn(Conn(1));
  slots.HeadersDone(Conn(1), t0 + 4s);
  slots.RequestDone(Conn(1));
  slots.Answered(Conn(1), t0 + 5s);   // its next request has not logged in (yet)
  EXPECT_EQ(Conn(2), slots.Opened(Conn(4), t0 + 6s));
}

}  // namespace
