// A web server with room for three connections, over real HTTP on
// 127.0.0.1: which connection gives way to a new one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "LoginThrottle.h"
#include "WebFixture.h"
#include "webkit.h"

using namespace webtest;

namespace {

std::string scratch;
int port = 0;
std::uint32_t frozenMs = 1;

std::string LoginRequest(const char* password, const char* version) {
  return std::string("GET /Contents/page.html ") + version + "\r\nHost: 127.0.0.1\r\n" +
         "Authorization: Basic " + Base64(std::string("reader:") + password) + "\r\n\r\n";
}

// Lets the pump take each connection on its own, in the order opened.
int OpenIdle() {
  int fd = SendOnly(port, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return fd;
}

class ServerSlots : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/webkit-slots-XXXXXX";
    scratch = mkdtemp(tmpl);
    mkdir((scratch + "/Contents").c_str(), 0755);
    WriteFile(scratch + "/hello.html", "hello\n");
    WriteFile(scratch + "/Contents/page.html", "contents\n");
    ASSERT_EQ(0, bopen(nullptr, 65536, B_USE_MALLOC));
    ASSERT_EQ(0, socketOpen());
    ASSERT_EQ(0, umOpen());
    ASSERT_EQ(0, umAddGroup("User", PRIV_READ, AM_BASIC, 1, 0));
    ASSERT_EQ(0, umAddUser("reader", "readpw", "User", 0, 0));
    ASSERT_EQ(0, umAddAccessLimit("/Contents/", AM_BASIC, 0, "User"));
    websSetDefaultDir(scratch.c_str());
    websSetBindAddress("127.0.0.1");
    websLimits limits;
    limits.maxConnections = 3;
    limits.maxConnectionsPerIp = 8;   // above the total: only the total is met
    websSetLimits(limits);
    ASSERT_EQ(0, websOpenServer(0, 0));
    port = websGetPort();
    ASSERT_EQ(0, websUrlHandlerDefine("", nullptr, 0, websSecurityHandler, WEBS_HANDLER_FIRST));
    ASSERT_EQ(0, websUrlHandlerDefine("", nullptr, 0, websDefaultHandler, WEBS_HANDLER_LAST));
  }

  static void TearDownTestSuite() {
    websCloseServer();
    umClose();
    socketClose();
    bclose();
    EXPECT_EQ(0, std::system(("rm -rf '" + scratch + "'").c_str()));
  }

  void SetUp() override {
    webkit::LoginThrottle::Shared().Clear();
    webkit::LoginThrottle::Shared().SetReporter(nullptr);
    // Time stands still for the throttle: a held login stays held.
    webkit::LoginThrottle::Shared().SetClock([] { return frozenMs; });
  }
};

TEST_F(ServerSlots, TheOldestStrangerGivesWayNotALoggedInClient) {
  struct Outcome {
    int loggedIn = 0, newcomer = 0, loggedInAgain = 0;
    bool strangerClosed = false, secondStrangerOpen = false;
  };
  Outcome o = WhilePumping([] {
    Outcome out;
    int member = SendOnly(port, LoginRequest("readpw", "HTTP/1.1"));
    out.loggedIn = ReadOneReply(member).status;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int stranger = OpenIdle();
    int secondStranger = OpenIdle();
    // The total is reached: the newcomer takes the first stranger's place.
    out.newcomer = Parse(Exchange(port, "GET /hello.html HTTP/1.0\r\n\r\n")).status;
    out.strangerClosed = ClosedByServer(stranger, 3000);
    out.secondStrangerOpen = !ClosedByServer(secondStranger, 300);
    const std::string again = LoginRequest("readpw", "HTTP/1.1");
    send(member, again.data(), again.size(), MSG_NOSIGNAL);
    out.loggedInAgain = ReadOneReply(member).status;
    for (int fd : {member, stranger, secondStranger}) close(fd);
    return out;
  });
  EXPECT_EQ(200, o.loggedIn);
  EXPECT_EQ(200, o.newcomer);
  EXPECT_TRUE(o.strangerClosed);
  EXPECT_TRUE(o.secondStrangerOpen);
  EXPECT_EQ(200, o.loggedInAgain);
}

TEST_F(ServerSlots, AHeldLoginGivesWayUncheckedAndUnanswered) {
  ASSERT_EQ(401, Fetch(port, [] {
                   Request q;
                   q.target = "/Contents/page.html";
                   q.user = "reader";
                   q.password = "wrong";
                   return q;
                 }()).status);
  ASSERT_EQ(1u, webkit::LoginThrottle::Shared().Failures("127.0.0.1"));
  struct Outcome {
    Reply held;
    int newcomer = 0;
  };
  Outcome o = WhilePumping([] {
    Outcome out;
    int held = SendOnly(port, LoginRequest("wrong-again", "HTTP/1.0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int first = OpenIdle();
    int second = OpenIdle();
    out.newcomer = Parse(Exchange(port, "GET /hello.html HTTP/1.0\r\n\r\n")).status;
    out.held = Parse(held >= 0 ? ReadToEnd(held) : "");
    for (int fd : {first, second}) close(fd);
    return out;
  });
  EXPECT_EQ(200, o.newcomer);
  EXPECT_NE(401, o.held.status);
  EXPECT_NE(200, o.held.status);
  // Its password was never checked.
  EXPECT_EQ(1u, webkit::LoginThrottle::Shared().Failures("127.0.0.1"));
}

}  // namespace
