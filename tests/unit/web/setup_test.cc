// The web server's set-up: the first-start user database, the access rule,
// the status notice handlers, and the hooks the program gives the kit.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "KitHooks.h"
#include "WebAppFixture.h"

namespace {

// The first-start password shared by these tests; besides logging in with it, the tests search the
// written user database and the settings for this clear text to show it is not kept there.
constexpr char kInitial[] = "Initial-Pass-9";

class SetupTest : public WebAppFixture {};

TEST_F(SetupTest, FirstStartCreatesGroupsLimitsAndTheFirstUserFromTheSetting) {
  // Both settings must be in place before Start(), because the first-start work reads them while
  // starting; the DefaultUser preference is what the new first user is expected to inherit further
  // down.
  ini.Set("Web Server", "Initial Admin Password", kInitial)
      .Set("DefaultUser", "Preference0", "status");
  Start();
  // An empty startup error means the start succeeded; ASSERT stops the test here so the database
  // checks below never run against a failed start.
  ASSERT_EQ(app->GetStartupError(), "");

  // The Admin group is expected at -1 while User gets only PRIV_READ, and Admin logs in with Basic
  // authentication.
  EXPECT_EQ(umGetGroupPrivilege("Admin"), -1);
  EXPECT_EQ(umGetGroupPrivilege("User"), PRIV_READ);
  EXPECT_EQ(umGetGroupMethod("Admin"), AM_BASIC);
  struct Limit {
    const char* url;
    const char* group;
  };
  // Each protected URL prefix with the group it requires; /Admin/ is the only prefix that needs
  // Admin, and the other four take User.
  const Limit limits[] = {{"/Contents/", "User"}, {"/UPS/", "User"}, {"/CC/", "User"},
                          {"/goform/", "User"},   {"/Admin/", "Admin"}};
  for (const Limit& limit : limits) {
    // ASSERT_NE comes first so a missing limit stops this iteration instead of handing a null
    // pointer to EXPECT_STREQ; the URL is streamed to show which prefix failed.
    ASSERT_NE(umGetAccessLimitGroup(limit.url), nullptr) << limit.url;
    EXPECT_STREQ(umGetAccessLimitGroup(limit.url), limit.group);
    EXPECT_EQ(umGetAccessLimitMethod(limit.url), AM_BASIC);
    // Every limit uses Basic authentication and 0 for the secure flag.
    EXPECT_EQ(umGetAccessLimitSecure(limit.url), 0);
  }
  EXPECT_STREQ(umGetFirstUser(), "admin");
  EXPECT_STREQ(umGetUserGroup("admin"), "Admin");
  // The first user is expected unprotected (0).
  EXPECT_EQ(umGetUserProtected("admin"), 0);
  EXPECT_TRUE(umCheckPassword("admin", kInitial));

  // Written down, with no clear password in the database or the settings.
  std::string users = dir.Read("umconfig.txt");
  EXPECT_NE(users.find("admin"), std::string::npos);
  // The name is in the database file but the clear password is in neither that file nor the
  // settings text from Ini().
  EXPECT_EQ(users.find(kInitial), std::string::npos);
  EXPECT_EQ(Ini().find(kInitial), std::string::npos) << Ini();
  // The first user got the default preferences.
  EXPECT_EQ(app->GetString("admin", "Preference0"), "status");

  // A real login works with it.
  Page("Contents/who.asp", "<% aspPrintUserVariable(\"Name\"); %>");
  // Get with a name and password sends an authenticated request, so a 200 whose body holds "admin"
  // shows both the login and aspPrintUserVariable("Name") working with the first-start password.
  webtest::Reply reply = Get("/Contents/who.asp", "admin", kInitial);
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("admin"), std::string::npos);
}

TEST_F(SetupTest, WithoutAnInitialPasswordNoUserIsMadeAndAWarningSaysHow) {
  // Tracing is captured before Start() because the warning is written during the start.
  CaptureTrace();
  Start();
  ASSERT_EQ(app->GetStartupError(), "");
  EXPECT_TRUE(umGroupExists("Admin"));
  // The groups exist but umGetFirstUser() returns null: the database was made with no user in it.
  EXPECT_EQ(umGetFirstUser(), nullptr);
  EXPECT_NE(Traced().find("Initial Admin Password"), std::string::npos) << Traced();

  // A later start with the setting adds the user to the empty database.
  app.reset();
  ini.Set("Web Server", "Initial Admin Password", kInitial);
  Start();
  ASSERT_EQ(app->GetStartupError(), "");
  // The setting now present, the second start adds admin to the database the first start left
  // without users.
  EXPECT_TRUE(umCheckPassword("admin", kInitial));
}

TEST_F(SetupTest, AValidDatabaseIsNeitherChangedNorWritten) {
  ini.Set("Web Server", "Initial Admin Password", kInitial);
  Start();
  // Swaps admin for another user and commits, so the database holds a user but no admin.
  ASSERT_EQ(umAddUser("other", "other-pass", "User", 0, 0), 0);
  ASSERT_EQ(umDeleteUser("admin"), 0);
  ASSERT_EQ(umCommit(nullptr), 0);
  app.reset();
  std::string before = dir.Read("umconfig.txt");
  // The inode and modification time are recorded to catch a rewrite: replacing the file would
  // change st_ino, rewriting it in place would change st_mtim.
  struct stat first {};
  ASSERT_EQ(::stat(dir.File("umconfig.txt").c_str(), &first), 0);

  // Even with the setting present again: the database has a user.
  ini.Set("Web Server", "Initial Admin Password", "another-one");
  // The 20 ms pause means a rewrite during the next start would carry a different modification
  // time than the one recorded.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Start();
  ASSERT_EQ(app->GetStartupError(), "");
  // admin is not made again even though the setting came back, because the database already has a
  // user.
  EXPECT_FALSE(umUserExists("admin"));
  struct stat second {};
  ASSERT_EQ(::stat(dir.File("umconfig.txt").c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_mtim.tv_nsec, second.st_mtim.tv_nsec);
  // Contents are compared too, so any change at all to the database fails the test.
  EXPECT_EQ(dir.Read("umconfig.txt"), before);
  // The unused clear password does not stay in the settings.
  EXPECT_EQ(Ini().find("another-one"), std::string::npos) << Ini();
}

TEST_F(SetupTest, AnUnreadableDatabaseIsKeptAsideAndMadeAnew) {
  // Text that is not a user database stands in the way of the start.
  dir.Write("umconfig.txt", "this is not a user database\n");
  ini.Set("Web Server", "Initial Admin Password", kInitial);
  Start();
  ASSERT_EQ(app->GetStartupError(), "");
  // The unreadable content is kept under the .bad name, byte for byte.
  EXPECT_EQ(dir.Read("umconfig.txt.bad"), "this is not a user database\n");
  EXPECT_TRUE(umGroupExists("Admin"));
  // A fresh database was made in its place, with the groups and the first user from the setting.
  EXPECT_TRUE(umCheckPassword("admin", kInitial));
}

TEST_F(SetupTest, ATakenPortFailsTheStartAndLeavesNothingBehind) {
  // Takes the server's port before Start() so the server's own bind fails.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(webPort);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // listen() makes the port actively held, not merely bound.
  ASSERT_EQ(::listen(fd, 1), 0);
  Start();
  ::close(fd);
  // The socket is closed after Start() so the restart below can use the port; the startup error
  // must name the port number.
  EXPECT_NE(app->GetStartupError().find(std::to_string(webPort)), std::string::npos)
      << app->GetStartupError();
  // websGetPort() at 0 shows no port is held after the failed start.
  EXPECT_EQ(websGetPort(), 0);
  // Handlers and page functions are gone with the failed start: a new start
  // serves normally.
  app.reset();
  StartWithUsers();
  Page("Contents/v.asp", "<% aspPrintVersion(); %>");
  // The version page renders on the restart, so handlers and page functions were registered again
  // and none were left over from the failed start.
  EXPECT_NE(AsBoss("/Contents/v.asp").body.find("2.00.03"), std::string::npos);
}

class AccessTest : public WebAppFixture {
 protected:
  // Every access test starts with the users from StartWithUsers(); the cases below use "boss" and
  // "viewer".
  void SetUp() override { StartWithUsers(); }
};

TEST_F(AccessTest, TheAccessRule) {
  // Each added group lacks one thing a login needs: Off has its last flag set, Nothing has no
  // privilege, NoMethod has AM_NONE; Other is complete but is named by no limit.
  ASSERT_EQ(umAddGroup("Off", PRIV_READ, AM_BASIC, 0, 1), 0);
  ASSERT_EQ(umAddGroup("Nothing", 0, AM_BASIC, 0, 0), 0);
  ASSERT_EQ(umAddGroup("NoMethod", PRIV_READ, AM_NONE, 0, 0), 0);
  ASSERT_EQ(umAddGroup("Other", PRIV_READ, AM_BASIC, 0, 0), 0);
  ASSERT_EQ(umAddUser("offgroup", "p", "Off", 0, 0), 0);
  ASSERT_EQ(umAddUser("nothing", "p", "Nothing", 0, 0), 0);
  ASSERT_EQ(umAddUser("nomethod", "p", "NoMethod", 0, 0), 0);
  ASSERT_EQ(umAddUser("other", "p", "Other", 0, 0), 0);
  // The last argument set to 1 adds this Admin user in a disabled state.
  ASSERT_EQ(umAddUser("disabled", "p", "Admin", 0, 1), 0);
  // /Open/ is limited with an empty group, /Closed/ names User but with AM_NONE.
  ASSERT_EQ(umAddAccessLimit("/Open/", AM_BASIC, 0, ""), 0);
  ASSERT_EQ(umAddAccessLimit("/Closed/", AM_NONE, 0, "User"), 0);

  struct Case {
    const char* user;
    const char* url;
    bool allowed;
  };
  // boss reaches every URL, /Closed/ included; viewer reaches the User prefixes and unlimited URLs
  // but not /Admin/ or /Closed/; other is kept out of User prefixes yet reaches /Open/ and
  // unlimited URLs; the last five are refused on /index.asp, which has no limit, so their refusal
  // comes from the user or group itself, and "nobody" is not in the database.
  const Case cases[] = {
      {"boss", "/Admin/settings.asp", true},  {"boss", "/UPS/status.asp", true},
      {"boss", "/Closed/x", true},            {"viewer", "/Admin/settings.asp", false},
      {"viewer", "/UPS/status.asp", true},    {"viewer", "/Contents/x.asp", true},
      {"viewer", "/goform/formSetUsers", true}, {"viewer", "/index.asp", true},
      {"viewer", "/Open/x", true},            {"viewer", "/Closed/x", false},
      {"other", "/Contents/x.asp", false},    {"other", "/Open/x", true},
      {"other", "/elsewhere", true},          {"offgroup", "/index.asp", false},
      {"nothing", "/index.asp", false},       {"nomethod", "/index.asp", false},
      {"disabled", "/index.asp", false},      {"nobody", "/index.asp", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(umUserCanAccessURL(c.user, c.url), c.allowed) << c.user << " " << c.url;
  }
  // A null user name is refused rather than treated as any user.
  EXPECT_FALSE(umUserCanAccessURL(nullptr, "/index.asp"));
}

TEST_F(AccessTest, LoginIsNeededUnderTheLimitsOnly) {
  Page("Contents/p.asp", "contents");
  Page("Admin/p.asp", "admin page");
  Page("open.asp", "open page");
  EXPECT_EQ(Get("/open.asp").status, 200);
  // No credentials and wrong credentials both get 401; a known user without the group's right gets
  // 403 instead.
  EXPECT_EQ(Get("/Contents/p.asp").status, 401);
  EXPECT_EQ(Get("/Contents/p.asp", "viewer", "wrong").status, 401);
  EXPECT_EQ(AsViewer("/Contents/p.asp").status, 200);
  EXPECT_EQ(AsViewer("/Admin/p.asp").status, 403);
  webtest::Reply admin = AsBoss("/Admin/p.asp");
  EXPECT_EQ(admin.status, 200);
  EXPECT_NE(admin.body.find("admin page"), std::string::npos);
}

TEST_F(AccessTest, KitUserFormsAnswerAdministratorsOnly) {
  webtest::Request add;
  add.method = "POST";
  add.target = "/goform/AddUser";
  add.body = "user=newbie&password=newbie-pw&passconf=newbie-pw&group=User&enabled=on";
  add.user = "viewer";
  add.password = kViewerPassword;
  // The reply is only streamed when the check fails; the refusal is judged by the user not
  // existing, since no status is checked.
  webtest::Reply refused = webtest::Fetch(webPort, add);
  EXPECT_FALSE(umUserExists("newbie")) << refused.body;
  add.user = "boss";
  add.password = kBossPassword;
  // The same form posted by boss creates the user.
  webtest::Fetch(webPort, add);
  EXPECT_TRUE(umUserExists("newbie"));
}

// The kit's own forms take any name; the users form then removing such a
// user must leave the settings section of the same name alone.
TEST_F(AccessTest, UsersFormRemovingAUserNamedLikeASystemSectionKeepsThatSection) {
  // A user is named the same as a settings section, and the section gets a value to watch.
  ASSERT_EQ(umAddUser("Server", "server-Secret-3", "User", 0, 0), 0);
  app->Settings().WriteString("Server", "Probe", "kept");
  // The posted form lists only boss, and the checks below expect Server to be removed afterwards.
  webtest::Reply reply = PostAsBoss("/goform/formSetUsers", "name0=boss&admin0=ON");
  // "Successful" in the body is taken as the form having been applied.
  ASSERT_NE(reply.body.find("Successful"), std::string::npos) << reply.body;
  EXPECT_FALSE(umUserExists("Server"));
  // The section sharing the removed user's name still has its value.
  EXPECT_EQ(app->Settings().GetString("Server", "Probe", ""), "kept");
}

class NoticeTest : public WebAppFixture {
 protected:
  void SetUp() override {
    StartWithUsers();
    // One page under each device prefix, so the tests can tell a served page from a notice by the
    // page's own text.
    Page("UPS/page.asp", "ups page");
    Page("CC/page.asp", "cc page");
  }
};

TEST_F(NoticeTest, WithoutADeviceUPSPagesShowTheLastErrorAndCCPagesTheNotice) {
  webtest::Reply ups = AsViewer("/UPS/page.asp");
  EXPECT_EQ(ups.status, 200);
  // Without a device the UPS page's own text is absent: a notice with the last error is served in
  // its place, still with status 200.
  EXPECT_EQ(ups.body.find("ups page"), std::string::npos);
  EXPECT_NE(ups.body.find("No UPS Connected"), std::string::npos) << ups.body;
  EXPECT_NE(ups.body.find("#E7E7E7"), std::string::npos);
  // The notice carries the grey background and a link back to the previous page.
  EXPECT_NE(ups.body.find("history.back()"), std::string::npos);

  // The error text is outside text: escaped, never a format.
  app->SetLastErrorStr("Error: port <b>%s%n</b> & gone\n");
  ups = AsViewer("/UPS/page.asp");
  // In the expected text <, > and & are turned into entities while %s and %n stay literal, so the
  // error is printed as text and not used as a format; only text before the newline is searched.
  EXPECT_NE(ups.body.find("Error: port &lt;b&gt;%s%n&lt;/b&gt; &amp; gone"), std::string::npos)
      << ups.body;

  webtest::Reply cc = AsViewer("/CC/page.asp");
  EXPECT_EQ(cc.status, 200);
  EXPECT_EQ(cc.body.find("cc page"), std::string::npos);
  EXPECT_NE(cc.body.find("No Contact Closure UPS Connected"), std::string::npos) << cc.body;
  // The CC notice shows the same escaped error text.
  EXPECT_NE(cc.body.find("&lt;b&gt;"), std::string::npos) << cc.body;
}

TEST_F(NoticeTest, InContactClosureModeCCPagesAreServedAndUPSPagesShowTheNotice) {
  // Contact-closure mode swaps the roles: CC pages are served, UPS pages get the notice.
  app->SetUPSContactClosure(true);
  webtest::Reply cc = AsViewer("/CC/page.asp");
  EXPECT_EQ(cc.status, 200);
  EXPECT_NE(cc.body.find("cc page"), std::string::npos) << cc.body;
  webtest::Reply ups = AsViewer("/UPS/page.asp");
  EXPECT_NE(ups.body.find("No UPS Connected"), std::string::npos) << ups.body;
  // The prefix covers the bare prefix too.
  EXPECT_NE(AsViewer("/UPS").body.find("No UPS Connected"), std::string::npos);
}

class HookTest : public WebAppFixture {};

TEST_F(HookTest, TraceAndErrorSinks) {
  CaptureTrace();
  // The trace level is raised before the calls so the lines checked below are captured.
  hbt::CDebug::SetTraceLevel(hbt::levelInfo);
  // Writable char arrays, since the handlers take char* rather than const char*.
  char level3[] = "three\n";
  char level1[] = "one\n";
  char level4[] = "four\n";
  // Kit levels map to tags: level 3 is traced as T2, 1 as T1 and 4 as T3, each line starting
  // "GoAhead: T[<level>]:".
  defaultTraceHandler(3, level3);
  defaultTraceHandler(1, level1);
  defaultTraceHandler(4, level4);
  // A null message is passed only to show the call returns; nothing about it is checked.
  defaultTraceHandler(2, nullptr);
  char percent[] = "%s%s%n";
  // Percent signs must come out verbatim in the "Err:" line, not be read as a format.
  defaultErrorHandler(1, percent);
  defaultErrorHandler(1, nullptr);
  std::string longMessage(2000, 'x');
  defaultErrorHandler(1, &longMessage[0]);
  std::string traced = Traced();
  EXPECT_NE(traced.find("T2:GoAhead: T[3]:three\n"), std::string::npos) << traced;
  EXPECT_NE(traced.find("T1:GoAhead: T[1]:one\n"), std::string::npos) << traced;
  EXPECT_NE(traced.find("T3:GoAhead: T[4]:four\n"), std::string::npos) << traced;
  EXPECT_NE(traced.find("T1:GoAhead: Err: %s%s%n\n"), std::string::npos) << traced;
  // The long message was cut to its line.
  std::size_t at = traced.find("GoAhead: Err: xxx");
  ASSERT_NE(at, std::string::npos);
  std::size_t end = traced.find('\n', at);
  // 2000 characters in, the line from "GoAhead: Err:" to its newline must be under 512 characters.
  EXPECT_LT(end - at, 512u);
}

TEST_F(HookTest, CgiNamesAreFreshPrivateFiles) {
  char* first = websGetCgiCommName();
  char* second = websGetCgiCommName();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Two calls give different names, each containing "/cgi" and naming a file that already exists
  // with mode 0600.
  EXPECT_STRNE(first, second);
  std::string name = first;
  EXPECT_NE(name.find("/cgi"), std::string::npos) << name;
  struct stat st {};
  ASSERT_EQ(::stat(first, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unlink(first);
  ::unlink(second);
  // The names were allocated by the kit, so they are released with bfree after the files are
  // unlinked.
  bfree(first);
  bfree(second);
}

// Runs the program with the CGI launch hook and waits (bounded) for its end.
std::string RunCgi(const quellor::test::ScratchDir& dir, const std::string& program,
                   const std::string& input) {
  // The request body is written to the input file before launch; the hook points the child's
  // standard input and output at these two paths.
  std::string in = dir.File("cgi-in"), out = dir.File("cgi-out");
  dir.Write("cgi-in", input);
  std::string path = program;
  // argv and envp end with null entries; the program path is copied so &path[0] gives the writable
  // char* the hook takes.
  char* argv[] = {&path[0], nullptr};
  char env0[] = "PATH=/usr/bin:/bin";
  char* envp[] = {env0, nullptr};
  struct stat before0 {}, before1 {};
  ::fstat(0, &before0);
  ::fstat(1, &before1);
  int pid = websLaunchCgiProc(&path[0], argv, envp, &in[0], &out[0]);
  EXPECT_GT(pid, 0);
  // The daemon's own standard input and output were never redirected.
  struct stat after0 {}, after1 {};
  ::fstat(0, &after0);
  ::fstat(1, &after1);
  // The inodes of descriptors 0 and 1 are compared before and after the launch, to show only the
  // child was redirected.
  EXPECT_EQ(before0.st_ino, after0.st_ino);
  EXPECT_EQ(before1.st_ino, after1.st_ino);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 5 ms for up to 10 seconds while websCheckCgiProc reports 1 (still running); a
  // failed launch (pid not above 0) skips the wait.
  while (pid > 0 && websCheckCgiProc(pid) == 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // 0 means the process has ended; a run past the deadline fails here.
  EXPECT_EQ(websCheckCgiProc(pid), 0);
  return dir.Read("cgi-out");
}

TEST_F(HookTest, CgiLaunchRedirectsTheChildOnly) {
  // cat copies its input file to its output file, so the output equals the body.
  EXPECT_EQ(RunCgi(dir, "/bin/cat", "request body\n"), "request body\n");
  // When the program cannot be run, the output file holds a short HTML error reply instead.
  EXPECT_EQ(RunCgi(dir, dir.File("no-such-program"), ""),
            "content-type: text/html\n\nExecution of cgi process failed\n");
}

TEST_F(HookTest, CgiLaunchFailsBeforeTheForkWithMinusOne) {
  std::string program = "/bin/cat";
  char* argv[] = {&program[0], nullptr};
  char* envp[] = {nullptr};
  std::string in = dir.File("missing-dir/in"), out = dir.File("out");
  // An input file in a missing directory, or a null input path, returns -1 without starting a
  // child.
  EXPECT_EQ(websLaunchCgiProc(&program[0], argv, envp, &in[0], &out[0]), -1);
  EXPECT_EQ(websLaunchCgiProc(&program[0], argv, envp, nullptr, &out[0]), -1);
  // A process that is not our child counts as finished.
  EXPECT_EQ(websCheckCgiProc(1), 0);
}

// Each entry is copied with its terminating NUL and one more NUL ends the block: "A=1" (3+1) and
// "BB=22" (5+1) plus the final NUL make the 11 bytes compared; an empty table gives a block
// starting with NUL.
TEST_F(HookTest, TableToBlock) {
  char a[] = "A=1", b[] = "BB=22";
  char* table[] = {a, b, nullptr};
  char* block = tableToBlock(table);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(block, 11), std::string("A=1\0BB=22\0\0", 11));
  bfree(block);
  char* empty[] = {nullptr};
  block = tableToBlock(empty);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], '\0');
  bfree(block);
}

}  // namespace
