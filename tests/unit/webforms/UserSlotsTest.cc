// The users form's ten slots: password checks, packing, the rules for at
// least one user and one administrator, and the names that cannot be
// users.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "UserSlots.h"

namespace {

using webform::UserSlot;

// `existing` is captured by copy, so the lookup outlives the set it was given. In these tests
// "Server" and "a]b" are the reserved names.
webform::UserLookup Lookup(std::set<std::string> existing) {
  webform::UserLookup lookup;
  lookup.exists = [existing](const std::string& name) { return existing.count(name) != 0; };
  lookup.isReserved = [](const std::string& name) { return name == "Server" || name == "a]b"; };
  return lookup;
}

// The repeated password is set equal to the password, so a mismatch test only has to change
// `repeated`.
UserSlot Slot(const std::string& name, const std::string& pw, bool admin = false) {
  UserSlot slot;
  slot.name = name;
  slot.password = pw;
  slot.repeated = pw;
  slot.admin = admin;
  return slot;
}

// Named slots are packed to the front, so slot 3 moves to row 0. Every other row is left with no
// name and no administrator box.
TEST(UserSlots, OnlyTheFourthNamedBecomesRowZero) {
  std::vector<UserSlot> slots(10);
  slots[3] = Slot("alice", "pw", true);
  EXPECT_TRUE(webform::CheckUserSlots(slots, Lookup({})).empty());
  ASSERT_EQ(10u, slots.size());
  EXPECT_EQ("alice", slots[0].name);
  EXPECT_TRUE(slots[0].admin);
  for (int i = 1; i < 10; ++i) {
    EXPECT_TRUE(slots[i].name.empty()) << i;
    EXPECT_FALSE(slots[i].admin) << i;
  }
}

// Every mismatch is reported in slot order, and an empty repeat counts as a mismatch.
TEST(UserSlots, MismatchedPasswordsOfEverySlotAreListed) {
  std::vector<UserSlot> slots(10);
  slots[0] = Slot("admin", "a", true);
  slots[2] = Slot("bob", "b");
  slots[2].repeated = "c";
  slots[7] = Slot("carol", "d");
  slots[7].repeated = "";
  EXPECT_EQ((std::vector<std::string>{"Error:  Passwords do not match for bob",
                                      "Error:  Passwords do not match for carol"}),
            webform::CheckUserSlots(slots, Lookup({})));
}

TEST(UserSlots, AtLeastOneUserAndOneAdministrator) {
  std::vector<UserSlot> none(10);
  EXPECT_EQ(std::vector<std::string>{"Error:  At least 1 user required!"},
            webform::CheckUserSlots(none, Lookup({})));

  std::vector<UserSlot> plain(10);
  plain[0] = Slot("bob", "pw");
  // An administrator box without a name does not count.
  plain[5].admin = true;
  EXPECT_EQ(
      std::vector<std::string>{"Error:  At least 1 user must have administrative privileges!"},
      webform::CheckUserSlots(plain, Lookup({})));
}

// An empty password is accepted only for a name that `exists` reports; that slot then keeps its
// stored password.
TEST(UserSlots, EmptyPasswordsKeepOnlyAStoredOne) {
  std::vector<UserSlot> slots(10);
  slots[0] = Slot("admin", "", true);
  slots[1] = Slot("newcomer", "");
  EXPECT_EQ(std::vector<std::string>{"Error:  A password is required for newcomer"},
            webform::CheckUserSlots(slots, Lookup({"admin"})));
  EXPECT_TRUE(slots[0].KeepsPassword());
}

// Reserved names are refused, and a name that appears twice gives one message. That message comes
// after the reserved-name errors.
TEST(UserSlots, ReservedAndRepeatedNames) {
  std::vector<UserSlot> slots(10);
  slots[0] = Slot("admin", "pw", true);
  slots[1] = Slot("Server", "pw");
  slots[2] = Slot("a]b", "pw");
  slots[3] = Slot("admin", "pw");
  EXPECT_EQ(
      (std::vector<std::string>{"Error:  Invalid user name Server", "Error:  Invalid user name a]b",
                                "Error:  User admin is listed more than once"}),
      webform::CheckUserSlots(slots, Lookup({})));
}

}  // namespace
