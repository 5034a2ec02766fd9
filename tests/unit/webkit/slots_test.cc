// The connection table's rules, on synthetic time: which connection gives
// way at the total, and when a request that trickles in is late.
#include "Slots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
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

  // Opens connections 1..n, a second apart, each from an address of its own.
  void OpenFirst(int n) {
    for (int i = 1; i <= n; ++i) EXPECT_EQ(nullptr, slots.Opened(Conn(i), Address(i), t0 + i * 1s));
  }
  static std::string Address(int n) { return "192.0.2." + std::to_string(n); }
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
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(nullptr, table.Opened(Conn(i), Address(i), t0 + i * 1s));
    for (int i : c.loggedIn) table.LoggedIn(Conn(i), "user" + std::to_string(i));
    EXPECT_EQ(Conn(c.givesWay), table.Opened(Conn(4), Address(4), t0 + 10s));
    EXPECT_EQ(3u, table.Live());
  }
}

TEST_F(Slots, AConnectionThatGaveWayOrClosedFreesItsPlace) {
  OpenFirst(3);
  EXPECT_EQ(Conn(1), slots.Opened(Conn(4), Address(4), t0 + 4s));
  slots.Closed(Conn(1));   // the library closes it later: nothing changes
  EXPECT_EQ(3u, slots.Live());
  slots.Closed(Conn(2));
  EXPECT_EQ(nullptr, slots.Opened(Conn(5), Address(5), t0 + 5s));
  EXPECT_EQ(Conn(3), slots.Opened(Conn(6), Address(6), t0 + 6s));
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
  slots.LoggedIn(Conn(1), "reader");
  slots.HeadersDone(Conn(1), t0 + 4s);
  slots.RequestDone(Conn(1));
  slots.Answered(Conn(1), t0 + 5s);   // its next request has not logged in (yet)
  EXPECT_EQ(Conn(2), slots.Opened(Conn(4), Address(4), t0 + 6s));
}

TEST_F(Slots, AStrangerGivesWayFromTheAddressThatHoldsTheMostTheOldestThere) {
  struct Case {
    const char* name;
    std::vector<const char*> opened;   // connections 1..n, oldest first
    std::vector<int> loggedIn;
    const char* newcomer;
    std::intptr_t givesWay;            // n + 1 is the new one
  };
  const Case cases[] = {
      // A client that has not sent its request yet is not replaced while
      // another address holds more.
      {"the lone early client stays", {"slow", "a", "a", "b"}, {}, "c", 2},
      {"the new one's own address may hold the most", {"slow", "a", "b", "a"}, {}, "a", 2},
      {"a tie goes to the older stranger", {"a", "b", "a", "b"}, {}, "c", 1},
      {"logged-in connections count, but only strangers give way",
       {"slow", "a", "a", "a"}, {2, 3}, "c", 4},
      {"the only stranger left is the new one", {"a", "a", "b", "b"}, {1, 2, 3, 4}, "c", 5},
      // An address that already holds more cannot push out another's lone
      // client, however its own connections are logged in.
      {"no place taken from an address holding fewer", {"x", "x", "x", "y"}, {1, 2, 3}, "x", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionSlots table{c.opened.size(), 20s, 20s};
    std::intptr_t n = 0;
    for (const char* address : c.opened) ASSERT_EQ(nullptr, table.Opened(Conn(++n), address, t0 + n * 1s));
    for (int i : c.loggedIn) table.LoggedIn(Conn(i), "user" + std::to_string(i));
    EXPECT_EQ(Conn(c.givesWay), table.Opened(Conn(n + 1), c.newcomer, t0 + 10s));
    EXPECT_EQ(c.opened.size(), table.Live());
  }
}

TEST_F(Slots, AUserKeepsPlacesForItsShareOfLoggedInConnectionsOnly) {
  ConnectionSlots table{4, 20s, 20s, 2};
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(nullptr, table.Opened(Conn(i), Address(i), t0 + i * 1s));
  EXPECT_TRUE(table.LoggedIn(Conn(1), "reader"));
  EXPECT_TRUE(table.LoggedIn(Conn(2), "reader"));
  EXPECT_TRUE(table.LoggedIn(Conn(2), "reader"));   // its next request: still one place
  EXPECT_FALSE(table.LoggedIn(Conn(3), "reader"));   // beyond its share: a stranger
  EXPECT_TRUE(table.LoggedIn(Conn(4), "admin"));
  // The user's third connection gives way to the administrator's new one,
  // which then logs in.
  EXPECT_EQ(Conn(3), table.Opened(Conn(5), Address(5), t0 + 10s));
  EXPECT_TRUE(table.LoggedIn(Conn(5), "admin"));
  // A place the user gives up is its own again.
  table.Closed(Conn(1));
  ASSERT_EQ(nullptr, table.Opened(Conn(6), Address(6), t0 + 11s));
  EXPECT_TRUE(table.LoggedIn(Conn(6), "reader"));
  // A connection on which another user logs in counts for that one only:
  // here one beyond the administrator's share, so it is a stranger again
  // and the reader's place on it is free.
  EXPECT_FALSE(table.LoggedIn(Conn(6), "admin"));
  EXPECT_EQ(Conn(6), table.Opened(Conn(7), Address(7), t0 + 12s));
  EXPECT_TRUE(table.LoggedIn(Conn(7), "reader"));
}

TEST_F(Slots, UsersOfLowerRightsTogetherKeepPlacesForTheirShareOnly) {
  // Four places, each user's share all of them, users without the
  // administrator's right two together.
  ConnectionSlots table{4, 20s, 20s, 4, 2};
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(nullptr, table.Opened(Conn(i), Address(i), t0 + i * 1s));
  EXPECT_TRUE(table.LoggedIn(Conn(1), "reader"));
  EXPECT_TRUE(table.LoggedIn(Conn(2), "viewer"));
  EXPECT_FALSE(table.LoggedIn(Conn(3), "guest"));   // served, yet a stranger
  EXPECT_TRUE(table.LoggedIn(Conn(4), "admin", true));
  // Every place taken: the guest's connection gives way to a new one, on
  // which an administrator logs in.
  EXPECT_EQ(Conn(3), table.Opened(Conn(5), Address(5), t0 + 10s));
  EXPECT_TRUE(table.LoggedIn(Conn(5), "boss", true));
  // An administrator demoted since the last request is one of lower rights
  // from this request on, here beyond the share: a stranger again.
  EXPECT_FALSE(table.LoggedIn(Conn(4), "admin", false));
  EXPECT_EQ(Conn(4), table.Opened(Conn(6), Address(6), t0 + 11s));
  // A place a user of lower rights gives up is theirs again.
  table.Closed(Conn(1));
  EXPECT_TRUE(table.LoggedIn(Conn(6), "guest"));
}

}  // namespace
