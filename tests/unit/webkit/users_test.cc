// The user database: groups, rows, limits, password hashes and its file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Internal.h"
#include "webkit.h"

namespace {

// Reads the whole file into one string; if the file cannot be opened the stream yields nothing and
// the result is empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Walks the users name by name, since umGetNextUser takes the previous name and returns null after
// the last one; the tests below show the names come back in row order, not the order they were
// added.
std::vector<std::string> Users() {
  std::vector<std::string> names;
  for (const char* u = umGetFirstUser(); u; u = umGetNextUser(u)) names.push_back(u);
  return names;
}

// Each test gets its own temporary directory and an empty database, so files and rows from one
// test cannot reach the next.
class UserDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, which is why the template is a writable local array
    // rather than a string literal.
    char tmpl[] = "/tmp/webkit-users-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/umconfig.txt";
    // Closing before opening discards whatever an earlier test left open, including the AccessRule
    // test, which does not use this fixture.
    umClose();
    umOpen();
  }
  void TearDown() override {
    umClose();
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(0, std::system(cmd.c_str()));
  }
  // The Admin group gets privilege -1 and User gets PRIV_READ; later tests depend on these two
  // groups existing.
  void AddStandardGroups() {
    ASSERT_EQ(0, umAddGroup("Admin", -1, AM_BASIC, 1, 0));
    ASSERT_EQ(0, umAddGroup("User", PRIV_READ, AM_BASIC, 1, 0));
  }
  std::string dir_, path_;
};

TEST_F(UserDb, RoundTripKeepsEverythingAndNoClearPassword) {
  // Restoring a missing file fails, yet the later umCommit(nullptr) still writes to path_, so the
  // path given here is remembered even though the restore failed.
  EXPECT_EQ(-1, umRestore(path_.c_str()));   // none yet
  AddStandardGroups();
  ASSERT_EQ(0, umAddUser("admin", "S3cret-Admin!", "Admin", 0, 0));
  ASSERT_EQ(0, umAddUser("ops", "ops pass word", "User", 1, 1));
  ASSERT_EQ(0, umAddAccessLimit("/Contents/", AM_BASIC, 0, "User"));
  ASSERT_EQ(0, umAddAccessLimit("/Admin/", AM_BASIC, 0, "Admin"));
  ASSERT_EQ(0, umCommit(nullptr));

  std::string text = ReadAll(path_);
  EXPECT_EQ(std::string::npos, text.find("S3cret-Admin!"));
  EXPECT_EQ(std::string::npos, text.find("ops pass word"));
  // "$6$" is the SHA-512 crypt prefix, so the passwords are stored only as hashes.
  EXPECT_NE(std::string::npos, text.find("$6$"));
  struct stat st;
  ASSERT_EQ(0, stat(path_.c_str(), &st));
  // Masking with 0777 keeps only the permission bits: the file must be readable and writable by
  // its owner alone.
  EXPECT_EQ(0600u, st.st_mode & 0777);

  // Close and reopen leave an empty database, so everything checked after the restore can only
  // have come from the file.
  umClose();
  umOpen();
  EXPECT_FALSE(umUserExists("admin"));
  ASSERT_EQ(0, umRestore(path_.c_str()));
  EXPECT_EQ((std::vector<std::string>{"admin", "ops"}), Users());
  EXPECT_TRUE(umCheckPassword("admin", "S3cret-Admin!"));
  EXPECT_FALSE(umCheckPassword("admin", "S3cret-Admin"));
  EXPECT_FALSE(umCheckPassword("admin", ""));
  EXPECT_TRUE(umCheckPassword("ops", "ops pass word"));
  EXPECT_FALSE(umCheckPassword("nobody", "S3cret-Admin!"));
  EXPECT_STREQ("User", umGetUserGroup("ops"));
  // For users, the fourth argument sets protected and the fifth sets disabled; "ops" was added
  // with 1, 1.
  EXPECT_FALSE(umGetUserEnabled("ops"));
  EXPECT_TRUE(umGetUserProtected("ops"));
  EXPECT_TRUE(umGetUserEnabled("admin"));
  EXPECT_EQ(-1, umGetGroupPrivilege("Admin"));
  EXPECT_EQ(PRIV_READ, umGetGroupPrivilege("User"));
  EXPECT_EQ(AM_BASIC, umGetGroupMethod("User"));
  // The limit that covers a URL is found by its prefix: "/Admin/x.asp" falls under "/Admin/".
  EXPECT_STREQ("/Admin/", umGetAccessLimit("/Admin/x.asp"));
  EXPECT_STREQ("Admin", umGetAccessLimitGroup("/Admin/"));
  // Committing again writes the same thing: nothing drifts across a restore.
  ASSERT_EQ(0, umCommit(nullptr));
  // A byte-for-byte match means the stored hashes and the row order are written back unchanged,
  // with no new salt.
  EXPECT_EQ(text, ReadAll(path_));
  // No temporary file is left beside it.
  std::string cmd = "test $(ls -A '" + dir_ + "' | wc -l) -eq 1";
  EXPECT_EQ(0, std::system(cmd.c_str()));
}

TEST_F(UserDb, AddFillsTheLowestFreeRow) {
  AddStandardGroups();
  // Rows 0 to 3 hold a, b, c, d; deleting b and then a frees rows 1 and 0, so e takes row 0 and f
  // takes row 1.
  for (const char* u : {"a", "b", "c", "d"}) ASSERT_EQ(0, umAddUser(u, "pw", "User", 0, 0));
  ASSERT_EQ(0, umDeleteUser("b"));
  ASSERT_EQ(0, umDeleteUser("a"));
  ASSERT_EQ(0, umAddUser("e", "pw", "User", 0, 0));
  EXPECT_EQ((std::vector<std::string>{"e", "c", "d"}), Users());
  ASSERT_EQ(0, umAddUser("f", "pw", "User", 0, 0));
  EXPECT_EQ((std::vector<std::string>{"e", "f", "c", "d"}), Users());
  // Holes survive the file too.
  ASSERT_EQ(0, umDeleteUser("f"));
  // Row positions go into the file, so the hole f leaves at row 1 is still there after the
  // restore, and g fills it.
  ASSERT_EQ(0, umCommit(path_.c_str()));
  ASSERT_EQ(0, umRestore(path_.c_str()));
  ASSERT_EQ(0, umAddUser("g", "pw", "User", 0, 0));
  EXPECT_EQ((std::vector<std::string>{"e", "g", "c", "d"}), Users());
}

TEST_F(UserDb, RefusesDuplicatesBadNamesAndProtectedDeletes) {
  AddStandardGroups();
  EXPECT_NE(0, umAddGroup("User", 1, AM_BASIC, 0, 0));
  // File fields are separated by tabs and records by newlines, so a name containing either is
  // refused.
  EXPECT_NE(0, umAddGroup("tab\tname", 1, AM_BASIC, 0, 0));
  // 7 is not an accepted access method.
  EXPECT_NE(0, umAddGroup("Odd", 1, 7, 0, 0));
  ASSERT_EQ(0, umAddUser("x", "pw", "User", 1, 0));
  EXPECT_NE(0, umAddUser("x", "pw", "User", 0, 0));
  EXPECT_NE(0, umAddUser("y", "pw", "NoSuchGroup", 0, 0));
  EXPECT_NE(0, umAddUser("line\nbreak", "pw", "User", 0, 0));
  EXPECT_NE(0, umAddUser("", "pw", "User", 0, 0));
  // x was added with the protected flag set.
  EXPECT_NE(0, umDeleteUser("x"));           // protected
  EXPECT_NE(0, umDeleteGroup("User"));       // protected and in use
  EXPECT_NE(0, umAddAccessLimit("no-slash", AM_BASIC, 0, "User"));
  // Only a value in hash form is accepted as a stored hash.
  EXPECT_NE(0, umAddUserHashed("z", "clear text", "User", 0, 0));
}

TEST_F(UserDb, StoredHashCarriesAPasswordOverUnchanged) {
  AddStandardGroups();
  ASSERT_EQ(0, umAddUser("kept", "old secret", "User", 0, 0));
  std::string hash = umGetUserPasswordHash("kept");
  // rfind with position 0 only checks whether the string starts with "$6$".
  EXPECT_EQ(0u, hash.rfind("$6$", 0));
  ASSERT_EQ(0, umDeleteUser("kept"));
  // The hash is re-added under another group, and the old password still matches it.
  ASSERT_EQ(0, umAddUserHashed("kept", hash.c_str(), "Admin", 0, 0));
  EXPECT_TRUE(umCheckPassword("kept", "old secret"));
  EXPECT_STREQ("Admin", umGetUserGroup("kept"));
}

TEST_F(UserDb, SamePasswordGetsDifferentSalts) {
  AddStandardGroups();
  ASSERT_EQ(0, umAddUser("one", "same", "User", 0, 0));
  ASSERT_EQ(0, umAddUser("two", "same", "User", 0, 0));
  // Each add draws a new salt, so equal passwords give different hashes.
  EXPECT_NE(umGetUserPasswordHash("one"), umGetUserPasswordHash("two"));
}

TEST_F(UserDb, DamagedFileIsRefusedAndLeavesTheDatabase) {
  AddStandardGroups();
  ASSERT_EQ(0, umAddUser("stay", "pw", "User", 0, 0));
  using namespace std::string_literals;
  // A NUL would let a name be stored that no lookup by name can find.
  for (const std::string& bad :
       {"user\t0\tx\tclearpw\tUser\t0\t0\n"s, "group\tG\tnan\t2\t0\t0\n"s, "garbage\n"s,
        "user\t0\tx\t$6$a$b\tUser\t0\n"s, "user\t0\tx\0y\t$6$a$b\tUser\t0\t0\n"s,
        "group\tG\0H\t1\t2\t0\t0\n"s}) {
    // Each bad file replaces the previous one. The cases are a clear-text password, a non-numeric
    // privilege, an unknown record, a user row one field short, and an embedded NUL in a user name
    // and in a group name.
    std::ofstream(path_) << bad;
    EXPECT_EQ(-1, umRestore(path_.c_str())) << bad;
    // The failed restore must leave the existing rows untouched, so the file has to be checked
    // before the database is replaced.
    EXPECT_TRUE(umUserExists("stay"));
  }
}

// The walks over groups and access limits go from name to name: two
// entries of one name would send them round for ever.
TEST_F(UserDb, ANameGivenTwiceIsRefusedOnReadingAndReported) {
  AddStandardGroups();
  ASSERT_EQ(0, umAddUser("stay", "pw", "User", 0, 0));
  ASSERT_EQ(0, umAddAccessLimit("/Admin/", AM_BASIC, 0, "Admin"));
  const std::string groups = "group\tAdmin\t-1\t2\t1\t0\ngroup\tUser\t1\t2\t1\t0\n";
  const struct {
    const char* what;
    std::string file;
    const char* report;
  } cases[] = {
      {"access limit", groups + "limit\t/UPS/\t2\t0\tUser\nlimit\t/Admin/\t2\t0\tAdmin\n"
                       "limit\t/UPS/\t2\t0\tAdmin\n",
       "line 5 repeats the access limit /UPS/"},
      {"group", groups + "limit\t/UPS/\t2\t0\tUser\ngroup\tAdmin\t1\t2\t0\t0\n",
       "line 4 repeats the group Admin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path_) << c.file;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, umRestore(path_.c_str()));
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, reported.find(c.report)) << reported;
    // The database stays as it was.
    EXPECT_TRUE(umUserExists("stay"));
    // Only the /Admin/ limit added above remains; no /UPS/ limit from the refused file got in.
    ASSERT_STREQ("/Admin/", umGetFirstAccessLimit());
    EXPECT_EQ(nullptr, umGetNextAccessLimit("/Admin/"));
    EXPECT_EQ(PRIV_READ, umGetGroupPrivilege("User"));
  }
}

// This test runs without the fixture, so it opens and closes the database itself.
TEST(AccessRule, AdministratorsEverywhereOthersOnlyTheirGroup) {
  umClose();
  umOpen();
  ASSERT_EQ(0, umAddGroup("Admin", -1, AM_BASIC, 1, 0));
  ASSERT_EQ(0, umAddGroup("User", PRIV_READ, AM_BASIC, 1, 0));
  ASSERT_EQ(0, umAddGroup("Off", PRIV_READ, AM_BASIC, 0, 1));
  ASSERT_EQ(0, umAddGroup("Nobody", 0, AM_BASIC, 0, 0));
  ASSERT_EQ(0, umAddUser("admin", "pw", "Admin", 0, 0));
  ASSERT_EQ(0, umAddUser("user", "pw", "User", 0, 0));
  ASSERT_EQ(0, umAddUser("off", "pw", "Off", 0, 0));
  ASSERT_EQ(0, umAddUser("none", "pw", "Nobody", 0, 0));
  ASSERT_EQ(0, umAddUser("disabled", "pw", "Admin", 0, 1));
  ASSERT_EQ(0, umAddAccessLimit("/UPS/", AM_BASIC, 0, "User"));
  ASSERT_EQ(0, umAddAccessLimit("/Admin/", AM_BASIC, 0, "Admin"));
  // AM_NONE with an empty group closes /Closed/ to everyone except the administrator group.
  ASSERT_EQ(0, umAddAccessLimit("/Closed/", AM_NONE, 0, ""));
  struct Case {
    const char* user;
    const char* url;
    bool allowed;
  };
  // Admin, with privilege -1, passes everywhere. "user" passes only its own group's limit and
  // unlisted URLs. A disabled group or user, privilege 0, or an unknown name is refused even on
  // /index.asp.
  const Case cases[] = {
      {"admin", "/Admin/x.asp", true},  {"admin", "/UPS/x.asp", true},
      {"admin", "/Closed/x", true},     {"user", "/UPS/x.asp", true},
      {"user", "/Admin/x.asp", false},  {"user", "/index.asp", true},
      {"user", "/Closed/x", false},     {"off", "/UPS/x.asp", false},
      {"none", "/index.asp", false},    {"disabled", "/index.asp", false},
      {"ghost", "/index.asp", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.allowed, webkit::DefaultUserCanAccessURL(c.user, c.url)) << c.user << " " << c.url;
  umClose();
}

TEST_F(UserDb, AChangedPasswordStopsWorkingAtOnce) {
  AddStandardGroups();
  ASSERT_EQ(0, umAddUser("ops", "first-pw", "User", 0, 0));
  ASSERT_TRUE(umCheckPassword("ops", "first-pw"));
  // A successful check is remembered, which is exactly what a password change must not leave
  // behind.
  ASSERT_TRUE(webkit::AuthCacheHolds("ops", "first-pw"));
  // The user form changes a password by writing the user anew.
  ASSERT_EQ(0, umDeleteUser("ops"));
  ASSERT_EQ(0, umAddUser("ops", "second-pw", "User", 0, 0));
  EXPECT_FALSE(umCheckPassword("ops", "first-pw"));
  EXPECT_TRUE(umCheckPassword("ops", "second-pw"));

  // So does a database read back from a file with another hash.
  ASSERT_EQ(0, umCommit(path_.c_str()));
  ASSERT_EQ(0, umDeleteUser("ops"));
  ASSERT_EQ(0, umAddUser("ops", "third-pw", "User", 0, 0));
  ASSERT_TRUE(umCheckPassword("ops", "third-pw"));
  // The file holds the second-pw hash, so after the restore the remembered third-pw success must
  // stop answering.
  ASSERT_EQ(0, umRestore(path_.c_str()));
  EXPECT_FALSE(umCheckPassword("ops", "third-pw"));
  EXPECT_TRUE(umCheckPassword("ops", "second-pw"));
}

TEST_F(UserDb, AFailedCheckIsNeverRemembered) {
  AddStandardGroups();
  ASSERT_EQ(0, umAddUser("ops", "right", "User", 0, 0));
  // Starting from an empty cache means the sizes below count only this test's checks.
  webkit::AuthCacheClear();
  EXPECT_FALSE(umCheckPassword("ops", "wrong"));
  EXPECT_FALSE(umCheckPassword("nobody", "right"));
  EXPECT_EQ(0u, webkit::AuthCacheSize());
  EXPECT_FALSE(webkit::AuthCacheHolds("ops", "wrong"));
  ASSERT_TRUE(umCheckPassword("ops", "right"));
  EXPECT_EQ(1u, webkit::AuthCacheSize());
  // A remembered success answers only for the very same name and password.
  EXPECT_FALSE(umCheckPassword("ops", "wrong"));
  EXPECT_FALSE(umCheckPassword("ops", "righ"));
  EXPECT_FALSE(umCheckPassword("ops", "right "));
  // The cache is keyed on the exact name and password, so even a case change in the name misses.
  EXPECT_FALSE(umCheckPassword("Ops", "right"));
  EXPECT_EQ(1u, webkit::AuthCacheSize());
}

TEST_F(UserDb, AnyChangeToUsersGroupsOrLimitsForgetsEverySuccess) {
  AddStandardGroups();
  ASSERT_EQ(0, umAddUser("ops", "right", "User", 0, 0));
  ASSERT_EQ(0, umAddAccessLimit("/Contents/", AM_BASIC, 0, "User"));
  // The commit gives the "restore the file" case a file to read.
  ASSERT_EQ(0, umCommit(path_.c_str()));
  const struct {
    const char* change;
    std::function<void()> apply;
  } cases[] = {
      {"add a user", [] { umAddUser("extra", "pw", "User", 0, 0); }},
      {"delete a user", [] { umDeleteUser("extra"); }},
      {"add a hashed user", [] { umAddUserHashed("extra", umGetUserPasswordHash("ops").c_str(), "User", 0, 0); }},
      {"add a group", [] { umAddGroup("Extra", PRIV_READ, AM_BASIC, 0, 0); }},
      {"delete a group", [] { umDeleteGroup("Extra"); }},
      {"add a limit", [] { umAddAccessLimit("/UPS/", AM_BASIC, 0, "User"); }},
      {"delete a limit", [] { umDeleteAccessLimit("/UPS/"); }},
      {"restore the file", [this] { umRestore(path_.c_str()); }},
  };
  // Each round first puts one success back in the cache. The cases run in order: each delete
  // removes what the case before it added, and the hashed add re-creates "extra" after it was
  // deleted.
  for (const auto& c : cases) {
    ASSERT_TRUE(umCheckPassword("ops", "right")) << c.change;
    ASSERT_EQ(1u, webkit::AuthCacheSize()) << c.change;
    c.apply();
    EXPECT_EQ(0u, webkit::AuthCacheSize()) << c.change;
  }
  ASSERT_TRUE(umCheckPassword("ops", "right"));
  // Closing the database also empties the cache.
  umClose();
  EXPECT_EQ(0u, webkit::AuthCacheSize());
}

}  // namespace
