// Web users over the kit's user database, their preferences, and the names
// no user may take.
#include <string>

#include "AppFixture.h"

namespace {

// Every test starts from the same scene: DefaultUser has only Preference0, Preference3 and
// Preference8 set, the start must report no error, and "admin" with password "first-secret" is the
// first user of the database, at index 0.
class UsersTest : public AppFixture {
 protected:
  void SetUp() override {
    ini.Set("DefaultUser", "Preference0", "status")
        .Set("DefaultUser", "Preference3", "graphs")
        .Set("DefaultUser", "Preference8", "last");
    Start();
    ASSERT_EQ(app->GetStartupError(), "");
    // The first start made the two groups.
    ASSERT_TRUE(umGroupExists("Admin"));
    ASSERT_TRUE(umGroupExists("User"));
    // admin is added straight into the database before any SetupUser call, so the first user made
    // through the application lands at index 1.
    ASSERT_EQ(umAddUser("admin", "first-secret", "Admin", 0, 0), 0);
  }
};

TEST_F(UsersTest, NewUserGetsTheGroupAndTheDefaultPreferences) {
  ASSERT_TRUE(app->SetupUser(7, "alice", "alice-secret", true));
  int alice = app->GetUserIndex("alice");
  ASSERT_EQ(alice, 1);
  EXPECT_STREQ(app->GetUserName(alice), "alice");
  EXPECT_STREQ(umGetUserGroup("alice"), "Admin");
  EXPECT_TRUE(app->IsUserAdmin(alice));
  EXPECT_TRUE(app->CheckUserPasswd(alice, "alice-secret"));
  EXPECT_FALSE(app->CheckUserPasswd(alice, "first-secret"));
  // All nine keys are compared, including the six DefaultUser never set, so those must stay empty
  // for the new user as well.
  for (int i = 0; i < 9; ++i) {
    std::string key = "Preference" + std::to_string(i);
    EXPECT_EQ(app->GetString("alice", key.c_str()),
              app->GetString("DefaultUser", key.c_str()))
        << key;
  }
  // The preferences are copied into a section named after the user, with Preference0 right under
  // its header.
  EXPECT_NE(Ini().find("[alice]\nPreference0=status\n"), std::string::npos) << Ini();
  // The database was committed to the program directory.
  EXPECT_NE(dir.Read("umconfig.txt").find("alice"), std::string::npos);

  // The final false puts bob in the User group, which has no administrator bit.
  ASSERT_TRUE(app->SetupUser(8, "bob", "bob-secret", false));
  int bob = app->GetUserIndex("bob");
  EXPECT_STREQ(umGetUserGroup("bob"), "User");
  EXPECT_FALSE(app->IsUserAdmin(bob));
}

TEST_F(UsersTest, UserIndexIsCaseSensitiveAndUnknownNamesFindNobody) {
  EXPECT_EQ(app->GetUserIndex("admin"), 0);
  EXPECT_EQ(app->GetUserIndex("Admin"), -1);
  EXPECT_EQ(app->GetUserIndex("nobody"), -1);
  // A null name finds nobody, the same as an unknown one.
  EXPECT_EQ(app->GetUserIndex(nullptr), -1);
  // The index of an unknown user reaches nobody, least of all the first user.
  int unknown = app->GetUserIndex("nobody");
  // Index -1 must not wrap round to the first user: it gives an empty name, no password match and
  // no administrator.
  EXPECT_STREQ(app->GetUserName(unknown), "");
  EXPECT_FALSE(app->CheckUserPasswd(unknown, "first-secret"));
  EXPECT_FALSE(app->IsUserAdmin(unknown));
  // Index 5 is past the one user that exists, and it gives an empty name too.
  EXPECT_STREQ(app->GetUserName(5), "");
  EXPECT_TRUE(app->CheckUserPasswd(0, "first-secret"));
  // A null password fails even for a real user and index.
  EXPECT_FALSE(app->CheckUserPasswd(0, nullptr));
}

TEST_F(UsersTest, AdministratorNeedsEnabledUserAndGroupWithTheBit) {
  // Viewers lacks the administrator bit. Off has every bit (-1) but is added with 1 as its last
  // argument, as the user "disabled" is below. Neither may count as an administrator.
  ASSERT_EQ(umAddGroup("Viewers", PRIV_READ | PRIV_WRITE, AM_BASIC, 0, 0), 0);
  ASSERT_EQ(umAddGroup("Off", -1, AM_BASIC, 0, 1), 0);
  ASSERT_EQ(umAddUser("viewer", "v", "Viewers", 0, 0), 0);
  ASSERT_EQ(umAddUser("offgroup", "o", "Off", 0, 0), 0);
  ASSERT_EQ(umAddUser("disabled", "d", "Admin", 0, 1), 0);
  EXPECT_TRUE(app->IsUserAdmin(app->GetUserIndex("admin")));
  EXPECT_FALSE(app->IsUserAdmin(app->GetUserIndex("viewer")));
  EXPECT_FALSE(app->IsUserAdmin(app->GetUserIndex("offgroup")));
  EXPECT_FALSE(app->IsUserAdmin(app->GetUserIndex("disabled")));
}

TEST_F(UsersTest, RenamingMovesNothingAndResavingKeepsPreferences) {
  ASSERT_TRUE(app->SetupUser(1, "carol", "c1", false));
  app->Settings().WriteString("carol", "Preference0", "mine");
  int carol = app->GetUserIndex("carol");

  // Saved again under the same name, with the password left as it was.
  ASSERT_TRUE(app->SetupUser(carol, "carol", nullptr, false));
  EXPECT_EQ(app->GetUserIndex("carol"), carol);
  EXPECT_TRUE(app->CheckUserPasswd(carol, "c1"));
  EXPECT_EQ(app->GetString("carol", "Preference0"), "mine");

  // Renaming drops carol's section, and "mine" is not carried over: dave starts again from
  // DefaultUser's "status".
  ASSERT_TRUE(app->SetupUser(carol, "dave", "d1", false));
  EXPECT_EQ(app->GetUserIndex("carol"), -1);
  EXPECT_EQ(app->GetUserIndex("dave"), carol);
  EXPECT_EQ(Ini().find("[carol]"), std::string::npos) << Ini();
  EXPECT_EQ(app->GetString("dave", "Preference0"), "status");

  // An empty name only removes.
  ASSERT_TRUE(app->SetupUser(carol, "", nullptr, false));
  EXPECT_EQ(app->GetUserIndex("dave"), -1);
  EXPECT_EQ(Ini().find("[dave]"), std::string::npos) << Ini();
}

TEST_F(UsersTest, SystemSectionNamesAreRefused) {
  ASSERT_TRUE(app->SetupUser(1, "erin", "e1", false));
  app->Settings().WriteString("erin", "Preference0", "mine");
  int erin = app->GetUserIndex("erin");
  std::string before = Ini();
  // The list includes other spellings of the system names ("hbt", "web server", "defaultuser", "ON
  // BATTERY"), so the match ignores case. It also includes names with a bracket or a line break,
  // which would break the section syntax.
  for (const char* name :
       {"HBT", "hbt", "API", "Web Server", "web server", "Comms", "Server", "DEBUG", "Schedule",
        "defaultuser", "Low Battery", "ON BATTERY", "Bad Battery", "Overload",
        "General UPS Failure", "Temperature Bad", "General Failure", "HBT]", "x[y",
        "line\nbreak"}) {
    // Each name is refused twice: once as a new user in an unused place and once as a rename of
    // erin.
    EXPECT_FALSE(app->SetupUser(9, name, "p", true)) << name;
    EXPECT_FALSE(app->SetupUser(erin, name, "p", true)) << name;
    EXPECT_TRUE(app->IsSystemSectionName(name) || std::string(name).find_first_of("[]\n") != std::string::npos)
        << name;
  }
  // Nothing changed: erin is still there with her preferences.
  EXPECT_EQ(app->GetUserIndex("erin"), erin);
  EXPECT_TRUE(app->CheckUserPasswd(erin, "e1"));
  // Byte-for-byte equality proves that no refused call wrote anything, not even a partial section.
  EXPECT_EQ(Ini(), before);
  EXPECT_FALSE(app->IsSystemSectionName("erin"));
}

TEST_F(UsersTest, AUserThatCannotBeAddedLeavesTheOldOneInPlace) {
  ASSERT_TRUE(app->SetupUser(1, "frank", "f1", false));
  int frank = app->GetUserIndex("frank");
  ASSERT_EQ(umDeleteGroup("User"), -1) << "protected groups stay";
  // A second user of the same name cannot be added.
  ASSERT_TRUE(app->SetupUser(2, "gina", "g1", false));
  // The rename fails because "gina" already exists. frank keeps his index, password and group.
  EXPECT_FALSE(app->SetupUser(frank, "gina", "x", false));
  EXPECT_EQ(app->GetUserIndex("frank"), frank);
  EXPECT_TRUE(app->CheckUserPasswd(frank, "f1"));
  EXPECT_STREQ(umGetUserGroup("frank"), "User");
}

TEST_F(UsersTest, DefaultPreferencesNeedAUsableName) {
  // THROWN_TEXT gives "<nothing thrown>" only when the call returns normally, so a null name, an
  // empty name and a system section name must all throw.
  EXPECT_NE(THROWN_TEXT(app->SetDefaultUserPrefs(nullptr)), "<nothing thrown>");
  EXPECT_NE(THROWN_TEXT(app->SetDefaultUserPrefs("")), "<nothing thrown>");
  EXPECT_NE(THROWN_TEXT(app->SetDefaultUserPrefs("Server")), "<nothing thrown>");
  EXPECT_EQ(Ini().find("[Server]\nPreference0"), std::string::npos);
  // A usable name gets DefaultUser's copies: "last" for Preference8, and an empty value for the
  // unset Preference1.
  app->SetDefaultUserPrefs("henry");
  EXPECT_EQ(app->GetString("henry", "Preference8"), "last");
  EXPECT_EQ(app->GetString("henry", "Preference1"), "");
}

}  // namespace
