// The web server layer over real HTTP on 127.0.0.1: files, pages, forms,
// logins and access limits, path forms, CGI, limits and listener moves.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "LoginThrottle.h"
#include "WebFixture.h"
#include "webkit.h"

using namespace webtest;

namespace {

std::string scratch;
std::string webDir;
int port = 0;
// The limits the server runs with. Those that must not run out while a
// request is served leave a loaded machine room (a CGI child's fork and
// exec, a client that drips every half second); a test of a time-out
// shortens the one it shows where the kit reads it at run time. The idle
// time-out stays below the request deadlines, which also run while a
// connection waits for its next request, so that it is the one a silent
// client meets.
websLimits suiteLimits;
std::string lastFormUser;
int movedTo = 0;
int countFormRuns = 0;

int Greet(int eid, webs_t wp, int argc, char_t** argv) {
  websWrite(wp, "[greet %d:", argc);
  for (int i = 0; i < argc; ++i) {
    websWriteText(wp, argv[i]);
    websWrite(wp, ";");
  }
  websWrite(wp, "]");
  ejSetResult(eid, "from-greet");
  return 0;
}

int Upper(int eid, webs_t, int argc, char_t** argv) {
  std::string s = argc > 0 ? argv[0] : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ejSetResult(eid, s.c_str());
  return 0;
}

int Failing(int, webs_t wp, int, char_t**) {
  websWrite(wp, "Error: failing, not enough arguments!");
  return -1;
}

int Throwing(int, webs_t, int, char_t**) { throw std::runtime_error("boom"); }

int WhoAmI(int, webs_t wp, int, char_t**) {
  const char* user = websGetRequestUserName(wp);
  websWrite(wp, "user=");
  websWriteText(wp, user ? user : "(none)");
  return 0;
}

void EchoForm(webs_t wp, char_t* path, char_t*) {
  lastFormUser = websGetRequestUserName(wp) ? websGetRequestUserName(wp) : "";
  websHeader(wp);
  websWrite(wp, "<p>path=");
  websWriteText(wp, path);
  websWrite(wp, " who=");
  websWriteText(wp, websGetVar(wp, "who", "nobody"));
  websWrite(wp, " has=%d", websTestVar(wp, "who"));
  websWrite(wp, " addr=");
  websWriteText(wp, websGetVar(wp, "REMOTE_ADDR", "?"));
  websWrite(wp, "</p>");
  websFooter(wp);
  websDone(wp, 200);
}

void SymbolsForm(webs_t wp, char_t*, char_t*) {
  for (const sym_t* s = symFirst(wp); s; s = symNext(wp)) {
    websWriteText(wp, s->name);
    websWrite(wp, "=");
    websWriteText(wp, s->value);
    websWrite(wp, "\n");
  }
  websDone(wp, 200);
}

void MoveForm(webs_t wp, char_t*, char_t*) {
  websCloseListen();
  websOpenListen(movedTo, 0);
  websWrite(wp, "moving");
  websDone(wp, 200);
}

void ThrowingForm(webs_t, char_t*, char_t*) { throw 42; }

void CountForm(webs_t wp, char_t*, char_t*) {
  ++countFormRuns;
  websWrite(wp, "counted");
  websDone(wp, 200);
}

int UpsHandler(webs_t wp, char_t*, char_t*, int, char_t*, char_t*, char_t*) {
  websHeader(wp);
  websWrite(wp, "ups notice");
  websFooter(wp);
  websDone(wp, 200);
  return 1;
}

// The login throttle's clock, a thousand times fast, so that the failed
// logins of one test do not hold the next one's requests for long.
std::uint32_t FastClockMs() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// A clock that moves only when a test sets it, so that a hold's length does
// not depend on how fast the machine answers.
std::atomic<std::uint32_t> g_steppedMs{0};
std::uint32_t SteppedClockMs() { return g_steppedMs.load(); }

class WebServer : public ::testing::Test {
 public:
  void SetUp() override {
    webkit::LoginThrottle::Shared().Clear();
    webkit::LoginThrottle::Shared().SetClock(&FastClockMs);
    webkit::LoginThrottle::Shared().SetReporter(nullptr);
  }
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/webkit-test-XXXXXX";
    scratch = mkdtemp(tmpl);
    webDir = scratch + "/web";
    for (const char* d : {"", "/Contents", "/Admin", "/UPS", "/cgi-bin", "/sub"})
      mkdir((webDir + d).c_str(), 0755);
    WriteFile(webDir + "/hello.html", "<p>hello file</p>\n");
    WriteFile(webDir + "/index.asp", "index <% WhoAmI(); %>");
    WriteFile(webDir + "/sub/index.asp", "sub index");
    WriteFile(webDir + "/page.asp",
              "A<% greet(\"x, y\", 42, who); write(upper(greet())); %>B<% write(who); %>C");
    WriteFile(webDir + "/bad.asp", "1<% nosuch(1); %>2<% greet(\"a\" %>3<% failing(); %>4"
                                   "<% throwing(); %>5<% write(\"<i>\") %>6");
    WriteFile(webDir + "/Contents/page.asp", "contents <% WhoAmI(); %>");
    WriteFile(webDir + "/Admin/x.asp", "admin area <% WhoAmI(); %>");
    WriteFile(scratch + "/secret.txt", "outside secret\n");
    symlink("../secret.txt", (webDir + "/link.txt").c_str());
    WriteFile(webDir + "/cgi-bin/echo.sh",
              "#!/bin/sh\nprintf 'Content-Type: text/plain\\nX-Test: yes\\n\\n'\n"
              "echo \"method=$REQUEST_METHOD query=$QUERY_STRING info=$PATH_INFO\"\n"
              "echo \"preload=${LD_PRELOAD-unset} evil=${EVIL-unset}\"\n"
              "echo \"body=$(cat)\"\n"
              "echo \"stdin-mode=$(stat -L -c %a /proc/self/fd/0)\"\n",
              0755);
    WriteFile(webDir + "/cgi-bin/status.sh",
              "#!/bin/sh\nprintf 'Status: 404 Gone\\n\\nno such thing\\n'\n", 0755);
    WriteFile(webDir + "/cgi-bin/slow.sh", "#!/bin/sh\nsleep 30\necho late\n", 0755);
    WriteFile(webDir + "/cgi-bin/plain.txt", "not a program\n", 0644);

    // CGI files go to a private temporary directory, so the test can see
    // that none is left behind.
    mkdir((scratch + "/tmp").c_str(), 0700);
    setenv("TMPDIR", (scratch + "/tmp").c_str(), 1);
    ASSERT_EQ(0, bopen(nullptr, 65536, B_USE_MALLOC));
    ASSERT_EQ(0, socketOpen());
    ASSERT_EQ(0, umOpen());
    EXPECT_EQ(-1, umRestore((scratch + "/umconfig.txt").c_str()));
    ASSERT_EQ(0, umAddGroup("Admin", -1, AM_BASIC, 1, 0));
    ASSERT_EQ(0, umAddGroup("User", PRIV_READ, AM_BASIC, 1, 0));
    ASSERT_EQ(0, umAddUser("admin", "adminpw", "Admin", 0, 0));
    ASSERT_EQ(0, umAddUser("reader", "readpw", "User", 0, 0));
    ASSERT_EQ(0, umAddUser("sleeper", "sleeppw", "User", 0, 1));
    for (const char* limit : {"/Contents/", "/UPS/", "/CC/", "/goform/"})
      ASSERT_EQ(0, umAddAccessLimit(limit, AM_BASIC, 0, "User"));
    ASSERT_EQ(0, umAddAccessLimit("/Admin/", AM_BASIC, 0, "Admin"));

    websSetDefaultDir(webDir.c_str());
    websSetDefaultPage("index.asp");
    websSetIpaddr("127.0.0.1");
    websSetHost("testhost");
    websSetBindAddress("127.0.0.1");
    suiteLimits.maxBody = 4096;
    suiteLimits.cgiTimeoutSec = 60;
    suiteLimits.idleTimeoutSec = 4;
    suiteLimits.headerTimeoutSec = 6;
    suiteLimits.bodyTimeoutSec = 6;
    websSetLimits(suiteLimits);
    ASSERT_EQ(0, websOpenServer(0, 0));
    port = websGetPort();
    ASSERT_GT(port, 0);
    ASSERT_EQ(0, websUrlHandlerDefine("", nullptr, 0, websSecurityHandler, WEBS_HANDLER_FIRST));
    ASSERT_EQ(0, websUrlHandlerDefine("/goform", nullptr, 0, websFormHandler, 0));
    ASSERT_EQ(0, websUrlHandlerDefine("/cgi-bin", nullptr, 0, websCgiHandler, 0));
    ASSERT_EQ(0, websUrlHandlerDefine("/UPS", nullptr, 0, UpsHandler, 0));
    ASSERT_EQ(0, websUrlHandlerDefine("", nullptr, 0, websDefaultHandler, WEBS_HANDLER_LAST));
    websAspDefine("greet", Greet);
    websAspDefine("upper", Upper);
    websAspDefine("failing", Failing);
    websAspDefine("throwing", Throwing);
    websAspDefine("WhoAmI", WhoAmI);
    websFormDefine("echo", EchoForm);
    websFormDefine("symbols", SymbolsForm);
    websFormDefine("move", MoveForm);
    websFormDefine("throwing", ThrowingForm);
    websFormDefine("count", CountForm);
    formDefineUserMgmt();
  }

  static void TearDownTestSuite() {
    websCloseServer();
    umClose();
    socketClose();
    bclose();
    std::string cmd = "rm -rf '" + scratch + "'";
    EXPECT_EQ(0, std::system(cmd.c_str()));
  }
};

TEST_F(WebServer, ServesAFileFromTheWebDirectory) {
  Reply r = Get(port, "/hello.html");
  EXPECT_EQ(200, r.status);
  EXPECT_EQ("<p>hello file</p>\n", r.body);
  EXPECT_EQ("text/html", r.headers["content-type"]);
  EXPECT_EQ(404, Get(port, "/missing.html").status);
}

TEST_F(WebServer, DirectoryGivesItsDefaultPage) {
  Reply r = Get(port, "/");
  EXPECT_EQ(200, r.status);
  EXPECT_EQ("index user=(none)", r.body);
  EXPECT_EQ("sub index", Get(port, "/sub/").body);
  Reply moved = Get(port, "/sub?a=1");
  EXPECT_EQ(302, moved.status);
  EXPECT_EQ("/sub/?a=1", moved.headers["location"]);
}

TEST_F(WebServer, PageCallsRegisteredFunctionsAndEscapesWrites) {
  Reply r = Get(port, "/page.asp?who=%3Cb%3EBo+%26+Al");
  EXPECT_EQ(200, r.status);
  EXPECT_EQ("A[greet 3:x, y;42;&lt;b&gt;Bo &amp; Al;][greet 0:]FROM-GREETB&lt;b&gt;Bo &amp; AlC",
            r.body);
}

TEST_F(WebServer, ScriptFaultsAreShownAndThePageGoesOn) {
  Reply r = Get(port, "/bad.asp");
  EXPECT_EQ(200, r.status);
  EXPECT_NE(std::string::npos, r.body.find("1<b>Script error: undefined function nosuch</b>2"));
  EXPECT_NE(std::string::npos, r.body.find("2<b>Script error: "));
  EXPECT_NE(std::string::npos, r.body.find("3Error: failing, not enough arguments!4"));
  EXPECT_NE(std::string::npos, r.body.find("page function throwing failed</b>5"));
  EXPECT_NE(std::string::npos, r.body.find("5&lt;i&gt;6"));
}

TEST_F(WebServer, FormAnswersAndReadsFields) {
  Request q;
  q.method = "POST";
  q.target = "/goform/echo?extra=1";
  q.body = "who=Bob+%26+Co";
  q.user = "reader";
  q.password = "readpw";
  Reply r = Fetch(port, q);
  EXPECT_EQ(200, r.status);
  EXPECT_EQ("<html>\n<p>path=/goform/echo who=Bob &amp; Co has=1 addr=127.0.0.1</p></html>\n",
            r.body);
  EXPECT_EQ("reader", lastFormUser);
}

// A form reads a field given more than once as its last value, the body's
// after the query's; the forms' fuzz target reads fields the same way.
TEST_F(WebServer, AFieldGivenTwiceIsReadAsItsLastValue) {
  Request q;
  q.method = "POST";
  q.target = "/goform/echo?who=Query";
  q.body = "who=First&who=Last";
  q.user = "reader";
  q.password = "readpw";
  Reply r = Fetch(port, q);
  EXPECT_EQ(200, r.status);
  EXPECT_NE(std::string::npos, r.body.find(" who=Last has=1 ")) << r.body;
}

TEST_F(WebServer, GoformPrefixMatchesOnlyFormPaths) {
  EXPECT_EQ(404, Get(port, "/goform/nosuch", "reader", "readpw").status);
  // "/goformecho" is no form: it falls through to the files, and there is
  // no such file.
  Reply r = Get(port, "/goformecho");
  EXPECT_EQ(404, r.status);
  EXPECT_EQ(std::string::npos, r.body.find("who="));
}

TEST_F(WebServer, FormRunsOnlyWhenPosted) {
  int before = countFormRuns;
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    Request q;
    q.method = method;
    q.target = "/goform/count?a=1";
    q.user = "reader";
    q.password = "readpw";
    Reply r = Fetch(port, q);
    EXPECT_EQ(405, r.status);
    EXPECT_EQ("POST", r.headers["allow"]);
  }
  EXPECT_EQ(before, countFormRuns);
  Reply posted = Post(port, "/goform/count", "", "reader", "readpw");
  EXPECT_EQ(200, posted.status);
  EXPECT_EQ("counted", posted.body);
  EXPECT_EQ(before + 1, countFormRuns);
}

TEST_F(WebServer, FormPostedFromAnotherSiteIsRefused) {
  struct Case {
    const char* host;   // "" sends no Host header
    const char* origin;    // nullptr: none sent
    const char* referer;   // nullptr: none sent
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1", nullptr, nullptr, 200},   // a program, not a browser
      {"", nullptr, nullptr, 200},
      {"127.0.0.1", "http://127.0.0.1", nullptr, 200},
      {"LocalHost:8080", "http://localhost:8080", nullptr, 200},
      {"127.0.0.1", nullptr, "http://127.0.0.1/Admin/users.asp?x=1", 200},
      {"127.0.0.1:8080", nullptr, "http://127.0.0.1:8080", 200},
      {"127.0.0.1", "http://127.0.0.1", "http://evil.example/", 200},   // Origin decides
      {"127.0.0.1", "http://evil.example", nullptr, 403},
      {"127.0.0.1", "http://evil.example", "http://127.0.0.1/", 403},
      {"127.0.0.1", "http://127.0.0.1:8080", nullptr, 403},   // another port, another site
      {"127.0.0.1", "http://127.0.0.1.evil.example", nullptr, 403},
      {"127.0.0.1", "http://127.0.0.1@evil.example", nullptr, 403},
      {"127.0.0.1", "null", nullptr, 403},   // a sandboxed or redirected page
      {"127.0.0.1", nullptr, "http://evil.example/127.0.0.1", 403},
      {"127.0.0.1", nullptr, "about:blank", 403},
      {"", "http://127.0.0.1", nullptr, 403},   // nothing to compare with
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " | " + (c.origin ? c.origin : "-") + " | " +
                 (c.referer ? c.referer : "-"));
    Request q;
    q.method = "POST";
    q.target = "/goform/count";
    q.user = "admin";
    q.password = "adminpw";
    q.host = c.host;
    if (c.origin) q.headers.emplace_back("Origin", c.origin);
    if (c.referer) q.headers.emplace_back("Referer", c.referer);
    int before = countFormRuns;
    Reply r = Fetch(port, q);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.status == 200 ? before + 1 : before, countFormRuns);
  }
}

TEST_F(WebServer, FormFieldNeverOverridesServerVariable) {
  Request q;
  q.method = "POST";
  q.target = "/goform/symbols?b=2&REMOTE_ADDR=6.6.6.6";
  q.body = "c=3&REQUEST_METHOD=GET&b=4";
  q.user = "reader";
  q.password = "readpw";
  Reply r = Fetch(port, q);
  ASSERT_EQ(200, r.status);
  EXPECT_NE(std::string::npos, r.body.find("REQUEST_METHOD=POST\n"));
  EXPECT_NE(std::string::npos, r.body.find("REMOTE_ADDR=127.0.0.1\n"));
  EXPECT_NE(std::string::npos, r.body.find("REMOTE_USER=reader\n"));
  EXPECT_EQ(std::string::npos, r.body.find("\nREMOTE_ADDR=6.6.6.6"));
  EXPECT_EQ(std::string::npos, r.body.find("HTTP_AUTHORIZATION"));
  // Server names first, then the fields in arrival order.
  std::size_t lastServer = r.body.rfind("REMOTE_USER=");
  EXPECT_LT(lastServer, r.body.find("\nb=4\n"));
  EXPECT_LT(r.body.find("\nb=4\n"), r.body.find("\nc=3\n"));
}

TEST_F(WebServer, LoginIsAskedForAndChecked) {
  Reply none = Get(port, "/Contents/page.asp");
  EXPECT_EQ(401, none.status);
  EXPECT_EQ("Basic realm=\"testhost\"", none.headers["www-authenticate"]);
  EXPECT_EQ(std::string::npos, none.body.find("contents"));
  EXPECT_EQ(401, Get(port, "/Contents/page.asp", "reader", "wrong").status);
  EXPECT_EQ(401, Get(port, "/Contents/page.asp", "nobody", "readpw").status);
  EXPECT_EQ(401, Get(port, "/Contents/page.asp", "sleeper", "sleeppw").status);   // disabled
  Reply ok = Get(port, "/Contents/page.asp", "reader", "readpw");
  EXPECT_EQ(200, ok.status);
  EXPECT_EQ("contents user=reader", ok.body);
  // A page under no limit still learns a checked user, and only a checked one.
  EXPECT_EQ("index user=admin", Get(port, "/", "admin", "adminpw").body);
  EXPECT_EQ("index user=(none)", Get(port, "/", "admin", "bad").body);
}

TEST_F(WebServer, AdministrationAreaIsRefusedToReadOnlyGroup) {
  // A known user who may not come here is told so, not asked to log in
  // again (no challenge, so the browser shows the text).
  Reply refused = Get(port, "/Admin/x.asp", "reader", "readpw");
  EXPECT_EQ(403, refused.status);
  EXPECT_EQ(0u, refused.headers.count("www-authenticate"));
  EXPECT_NE(std::string::npos, refused.body.find("this user may not open this page")) << refused.body;
  EXPECT_EQ(std::string::npos, refused.body.find("admin area"));
  Reply ok = Get(port, "/Admin/x.asp", "admin", "adminpw");
  EXPECT_EQ(200, ok.status);
  EXPECT_EQ("admin area user=admin", ok.body);
  // The administrators' group opens every limited area.
  EXPECT_EQ(200, Get(port, "/Contents/page.asp", "admin", "adminpw").status);
}

TEST_F(WebServer, PathVariantsAreNormalisedOrRefusedBeforeTheAccessCheck) {
  struct Case {
    const char* target;
    int readerStatus;
    int adminStatus;
  };
  const Case cases[] = {
      {"//Admin/x.asp", 403, 200},
      {"/./Admin/x.asp", 403, 200},
      {"/Admin//./x.asp", 403, 200},
      {"/%41dmin/x.asp", 403, 200},
      {"/Admin%2fx.asp", 403, 200},
      {"/Contents/%2e%2e/Admin/x.asp", 400, 400},
      {"/Contents/../Admin/x.asp", 400, 400},
      {"/Contents/%2E%2E%2fAdmin/x.asp", 400, 400},
      {"/Admin/x.asp%00.html", 400, 400},
      {"/Admin/%zz", 400, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Reply reader = Get(port, c.target, "reader", "readpw");
    EXPECT_EQ(c.readerStatus, reader.status);
    EXPECT_EQ(std::string::npos, reader.body.find("admin area"));
    EXPECT_EQ(c.adminStatus, Get(port, c.target, "admin", "adminpw").status);
    EXPECT_NE(200, Get(port, c.target).status);
  }
}

TEST_F(WebServer, NothingOutsideTheWebDirectoryIsServed) {
  Reply link = Get(port, "/link.txt");
  EXPECT_EQ(404, link.status);
  EXPECT_EQ(std::string::npos, link.body.find("outside secret"));
  EXPECT_EQ(400, Get(port, "/../secret.txt").status);
  EXPECT_EQ(400, Get(port, "/%2e%2e/secret.txt").status);
}

TEST_F(WebServer, OwnHandlerRunsInItsPlaceInTheChain) {
  EXPECT_EQ(401, Get(port, "/UPS/status.asp").status);   // security first
  Reply r = Get(port, "/UPS/status.asp", "reader", "readpw");
  EXPECT_EQ(200, r.status);
  EXPECT_EQ("<html>\nups notice</html>\n", r.body);
  EXPECT_EQ(404, Get(port, "/UPSX").status);   // no '/' boundary: not the handler
}

TEST_F(WebServer, CgiProgramIsAnswered) {
  Request q;
  q.method = "POST";
  q.target = "/cgi-bin/echo.sh/more/info?x=1&LD_PRELOAD=/tmp/evil.so&EVIL=1";
  q.body = "posted=yes";
  const std::string text = Compose(q);
  Reply r = Parse(WhilePumping([&] { return Exchange(port, text, 120); }));
  EXPECT_EQ(200, r.status);
  EXPECT_EQ("text/plain", r.headers["content-type"]);
  EXPECT_EQ("yes", r.headers["x-test"]);
  EXPECT_NE(std::string::npos,
            r.body.find("method=POST query=x=1&LD_PRELOAD=/tmp/evil.so&EVIL=1 info=/more/info\n"));
  EXPECT_NE(std::string::npos, r.body.find("preload=unset evil=unset\n"));
  EXPECT_NE(std::string::npos, r.body.find("body=posted=yes\n"));
  EXPECT_NE(std::string::npos, r.body.find("stdin-mode=600\n"));
  std::string empty = "test -z \"$(ls -A '" + scratch + "/tmp')\"";
  EXPECT_EQ(0, std::system(empty.c_str()));
}

TEST_F(WebServer, CgiStatusAndRefusals) {
  Reply gone = Get(port, "/cgi-bin/status.sh");
  EXPECT_EQ(404, gone.status);
  EXPECT_EQ("no such thing\n", gone.body);
  EXPECT_EQ(404, Get(port, "/cgi-bin/plain.txt").status);   // not executable
  EXPECT_EQ(404, Get(port, "/cgi-bin/nothing.sh").status);
  EXPECT_EQ(404, Get(port, "/cgi-bin/").status);
}

TEST_F(WebServer, CgiChildThatRunsTooLongIsKilled) {
  websLimits shortCgi = suiteLimits;
  shortCgi.cgiTimeoutSec = 2;
  websSetLimits(shortCgi);
  auto start = std::chrono::steady_clock::now();
  Reply r = Parse(WhilePumping([] { return Exchange(port, "GET /cgi-bin/slow.sh HTTP/1.0\r\n\r\n", 60); }));
  const auto took = std::chrono::steady_clock::now() - start;
  websSetLimits(suiteLimits);
  EXPECT_EQ(504, r.status);
  EXPECT_EQ(std::string::npos, r.body.find("late"));
  // Well before the script's own 30 s would end it.
  EXPECT_LT(took, std::chrono::seconds(25));
}

TEST_F(WebServer, LimitsRefuseOversizedAndOddRequests) {
  Request big;
  big.method = "POST";
  big.target = "/goform/echo";
  big.user = "reader";
  big.password = "readpw";
  big.body = "who=" + std::string(8000, 'x');
  EXPECT_EQ(413, Fetch(port, big).status);
  EXPECT_EQ(405, Parse(WhilePumping([] {
                   return Exchange(port, "DELETE /hello.html HTTP/1.0\r\n\r\n");
                 })).status);
  std::string hugeHeader = "GET / HTTP/1.0\r\nX-Big: " + std::string(40000, 'h') + "\r\n\r\n";
  int status = Parse(WhilePumping([&] { return Exchange(port, hugeHeader); })).status;
  EXPECT_TRUE(status == 0 || status == 413 || status == 431) << status;
  EXPECT_EQ(200, Get(port, "/hello.html").status);   // still serving
}

TEST_F(WebServer, IdleConnectionIsClosed) {
  // Taken before the connection exists, so before the server's idle clock
  // starts.
  auto start = std::chrono::steady_clock::now();
  // Half a request, then silence: the server must hang up by itself.
  std::string raw = WhilePumping([] { return Exchange(port, "GET /hello.html HTTP/1.0\r\n", 120); });
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(std::string::npos, raw.find("hello file"));
  // The library counts its idle time in whole seconds.
  EXPECT_GE(took, std::chrono::seconds(suiteLimits.idleTimeoutSec - 1));
  EXPECT_LT(took, std::chrono::seconds(90));   // a hang, not the idle time-out
}

TEST_F(WebServer, ExceptionFromAFormBecomesServerError) {
  EXPECT_EQ(500, Post(port, "/goform/throwing", "", "reader", "readpw").status);
  EXPECT_EQ(200, Get(port, "/hello.html").status);
}

TEST_F(WebServer, UserManagementFormsAnswerOnlyAdministrators) {
  Request q;
  q.method = "POST";
  q.target = "/goform/AddUser";
  q.body = "user=newbie&password=pw1&passconf=pw1&group=User&enabled=on";
  q.user = "reader";
  q.password = "readpw";
  EXPECT_EQ(403, Fetch(port, q).status);
  EXPECT_FALSE(umUserExists("newbie"));
  q.user = "admin";
  q.password = "adminpw";
  Reply r = Fetch(port, q);
  EXPECT_EQ(200, r.status);
  EXPECT_NE(std::string::npos, r.body.find("User newbie added."));
  EXPECT_TRUE(umCheckPassword("newbie", "pw1"));
  EXPECT_EQ(0, umDeleteUser("newbie"));
}

TEST_F(WebServer, PortMoveAskedInARequestTakesEffectAfterTheAnswer) {
  movedTo = FreePort();
  Reply r = Post(port, "/goform/move", "", "admin", "adminpw");
  EXPECT_EQ(200, r.status);
  EXPECT_EQ("moving", r.body);
  EXPECT_EQ(movedTo, websGetPort());
  EXPECT_EQ(200, Get(movedTo, "/hello.html").status);
  EXPECT_EQ(0, Get(port, "/hello.html").status);   // old port closed
  websCloseListen();
  ASSERT_EQ(0, websOpenListen(port, 0));
  EXPECT_EQ(200, Get(port, "/hello.html").status);
}

TEST_F(WebServer, SelectWakesForExtraDescriptors) {
  int fds[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  ASSERT_EQ(0, socketAddExtra(fds[0], SOCKET_READABLE | SOCKET_WRITABLE));
  EXPECT_GT(socketSelect(-1, 2000), 0);
  EXPECT_EQ(SOCKET_WRITABLE, socketExtraReady(fds[0]));
  ASSERT_EQ(0, socketAddExtra(fds[0], SOCKET_READABLE));
  ASSERT_EQ(1, write(fds[1], "x", 1));
  auto start = std::chrono::steady_clock::now();
  EXPECT_GT(socketSelect(-1, 5000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(SOCKET_READABLE, socketExtraReady(fds[0]));
  socketProcess(-1);
  socketRemoveExtra(fds[0]);
  EXPECT_EQ(0, socketExtraReady(fds[0]));
  EXPECT_EQ(-1, socketAddExtra(FD_SETSIZE, SOCKET_READABLE));
  close(fds[0]);
  close(fds[1]);
}

// A connection opened on 127.0.0.1 with the request sent, its answer not
// yet read.
// The throttle on the stepped clock, every wrong password it is told of
// reported into reports ("web reader 127.0.0.1").
void ReportChecksInto(std::vector<std::string>* reports) {
  webkit::LoginThrottle::Shared().SetClock(&SteppedClockMs);
  webkit::LoginThrottle::Shared().SetReporter(
      [reports](const std::string& service, const std::string& user, const std::string& address) {
        reports->push_back(service + " " + user + " " + address);
      });
}

// True when the server has sent something on fd within ms.
bool AnswersWithin(int fd, int ms) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, ms) > 0;
}

TEST_F(WebServer, ACorrectPasswordAfterAMistypedOneIsHeldThenAccepted) {
  std::vector<std::string> reports;
  ReportChecksInto(&reports);
  g_steppedMs = 5000;
  ASSERT_EQ(401, Get(port, "/Contents/page.asp", "reader", "mistyped").status);
  ASSERT_EQ((std::vector<std::string>{"web reader 127.0.0.1"}), reports);

  Request good;
  good.target = "/Contents/page.asp";
  good.user = "reader";
  good.password = "readpw";
  struct Outcome {
    Reply held, publicPage;
    bool answeredEarly = false;
  };
  const std::string heldText = Compose(good);
  Outcome o = WhilePumping([&] {
    Outcome out;
    int fd = SendOnly(port, heldText);
    // Meanwhile a page that needs no login is served at once.
    out.publicPage = Parse(Exchange(port, "GET /hello.html HTTP/1.0\r\n\r\n"));
    // A millisecond short of the address's 1 s the login is still held,
    // however long the server is given.
    g_steppedMs = 5999;
    out.answeredEarly = fd >= 0 && AnswersWithin(fd, 300);
    g_steppedMs = 6000;
    out.held = Parse(fd >= 0 ? ReadToEnd(fd) : "");
    return out;
  });
  EXPECT_EQ(200, o.publicPage.status);
  EXPECT_FALSE(o.answeredEarly);
  EXPECT_EQ(200, o.held.status);
  EXPECT_EQ("contents user=reader", o.held.body);
  EXPECT_EQ(1u, reports.size());
}

// A wrong password's check is reported, so the reports count the checks.
// Clients that sent a login and hung up before it was checked: some from
// addresses that never failed, left in the listen queue while the server
// was busy (as a flood's are once it stops), and one from an address that
// failed once, hanging up while its login is held. A password check costs
// milliseconds: none of theirs is checked, and a login after them is
// answered.
TEST_F(WebServer, PasswordsOfClientsThatHungUpAreNeverChecked) {
  std::vector<std::string> reports;
  ReportChecksInto(&reports);
  g_steppedMs = 5000;
  Request guess;
  guess.target = "/Contents/page.asp";
  guess.user = "reader";
  guess.password = "guess";
  const std::string guessText = Compose(guess);
  const char* heldAddress = "127.0.4.1";
  const Reply first = Parse(WhilePumping([&] {
    const int fd = SendOnly(port, guessText, heldAddress);
    return fd >= 0 ? ReadToEnd(fd) : std::string();
  }));
  ASSERT_EQ(401, first.status);
  ASSERT_EQ((std::vector<std::string>{"web reader 127.0.4.1"}), reports);

  constexpr int kGone = 20;
  int gone = 0;
  for (int i = 1; i <= kGone; ++i) {
    const std::string from = "127.0.3." + std::to_string(i);
    const int fd = SendOnly(port, guessText, from.c_str());
    if (fd < 0) continue;
    close(fd);
    ++gone;
  }
  ASSERT_EQ(kGone, gone);

  Request good;
  good.target = "/Contents/page.asp";
  good.user = "reader";
  good.password = "readpw";
  const std::string goodText = Compose(good);
  const Reply answered = Parse(WhilePumping([&] {
    const int held = SendOnly(port, guessText, heldAddress);
    // A page asked after it from the same address is answered once its
    // request has been read, and held: its client hangs up only then.
    const int after = SendOnly(port, "GET /hello.html HTTP/1.0\r\n\r\n", heldAddress);
    if (after >= 0) ReadToEnd(after);
    if (held >= 0) close(held);
    g_steppedMs = 6000;   // the address's wait is over
    return Exchange(port, goodText);
  }));
  for (int i = 0; i < 10; ++i) PumpOnce(20);
  EXPECT_EQ(200, answered.status);
  EXPECT_EQ("contents user=reader", answered.body);
  EXPECT_EQ((std::vector<std::string>{"web reader 127.0.4.1"}), reports);
}

TEST_F(WebServer, BasicSchemeInAnyCaseAndNoNulInCredentials) {
  const struct {
    std::string header;
    int status;
  } cases[] = {
      {"Basic " + Base64("reader:readpw"), 200},
      {"basic " + Base64("reader:readpw"), 200},
      {"BASIC " + Base64("reader:readpw"), 200},
      {"Basic " + Base64(std::string("reader:readpw\0junk", 18)), 401},
      {"Basic " + Base64(std::string("reader\0x:readpw", 15)), 401},
  };
  for (const auto& c : cases) {
    Request q;
    q.target = "/Contents/page.asp";
    q.headers.emplace_back("Authorization", c.header);
    EXPECT_EQ(c.status, Fetch(port, q).status) << c.header;
  }
}

TEST_F(WebServer, AClientThatDripsItsRequestIsCutOffWhileOthersAreServed) {
  struct Case {
    const char* name;
    std::string opening;
    std::string drip;
  };
  const Case cases[] = {
      {"headers", "GET /hello.html HTTP/1.0\r\n", "X-Drip: x\r\n"},
      {"body",
       "POST /goform/echo HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 100\r\n\r\n",
       "a"},
  };
  struct Outcome {
    bool cut = false;
    std::chrono::milliseconds took{0};
    int asked = 0;
    int served = 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = WhilePumping(
        [&] {
          Outcome out;
          // Taken before the connection exists, so before the server's
          // deadline for it starts.
          const auto start = std::chrono::steady_clock::now();
          int fd = SendOnly(port, c.opening);
          // A piece every half second keeps the idle time-out (4 s) from
          // ever running out; only the request's own deadlines (6 s for the
          // headers, 6 s more for the body) end it.
          for (int i = 0; i < 120 && fd >= 0 && !out.cut; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            char probe;
            if (send(fd, c.drip.data(), c.drip.size(), MSG_NOSIGNAL) < 0 ||
                recv(fd, &probe, 1, MSG_DONTWAIT) == 0) {
              out.cut = true;
            }
            ++out.asked;
            if (Parse(Exchange(port, "GET /hello.html HTTP/1.0\r\n\r\n")).status == 200) ++out.served;
          }
          out.took = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - start);
          if (fd >= 0) close(fd);
          return out;
        },
        120);
    EXPECT_TRUE(o.cut);
    EXPECT_GE(o.took, std::chrono::seconds(suiteLimits.headerTimeoutSec));
    // 6 s allowed, 6 more for a body; at least 60 s of dripping were on offer.
    EXPECT_LT(o.took, std::chrono::seconds(40));
    // Every page asked meanwhile was served.
    EXPECT_GE(o.asked, 1);
    EXPECT_EQ(o.asked, o.served);
  }
}

TEST_F(WebServer, RequestWhoseBodyEndIsInDoubtIsRefusedAndItsConnectionClosed) {
  // Each is followed by a second request that a reader of the other length
  // would not see as one: it must never be answered.
  const std::string smuggled = "GET /hello.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct Case {
    const char* name;
    std::string headers;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"two lengths", "Content-Length: 5\r\nContent-Length: 30\r\n", "who=x", 400},
      {"two lengths, the longer first", "Content-Length: 30\r\nContent-Length: 5\r\n", "who=x",
       400},
      {"length and chunks", "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n",
       "5\r\nwho=x\r\n0\r\n\r\n", 400},
      {"chunks and length", "Transfer-Encoding: chunked\r\nContent-Length: 40\r\n", "0\r\n\r\n",
       400},
      {"the same length twice", "Content-Length: 5\r\nContent-Length: 5\r\n", "who=x", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string request = "POST /goform/echo HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                std::string("Authorization: Basic ") + Base64("reader:readpw") +
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
                                c.headers + "\r\n" + c.body + smuggled;
    // Read until the server closes: at once after a refusal, after its
    // idle time (4 s) otherwise.
    const std::string raw = WhilePumping([&] { return Exchange(port, request, 60); });
    EXPECT_EQ(c.status, Parse(raw).status) << raw;
    if (c.status != 400) continue;
    EXPECT_EQ("close", Parse(raw).headers["connection"]);
    EXPECT_EQ(std::string::npos, raw.find("hello file")) << raw;
  }
}

}  // namespace
