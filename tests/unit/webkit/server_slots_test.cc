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
#include <vector>

#include "LoginThrottle.h"
#include "WebFixture.h"
#include "webkit.h"

using namespace webtest;

namespace {

// The suite's temporary web directory, made in SetUpTestSuite and deleted in TearDownTestSuite.
std::string scratch;
int port = 0;
// The throttle's time never moves, so an address that has failed a login keeps waiting for the
// whole test.
std::uint32_t frozenMs = 1;

// The Authorization value is Base64 of "reader:" plus the password. With HTTP/1.1 the same
// connection can carry a second request, which the tests rely on.
std::string LoginRequest(const char* password, const char* version) {
  return std::string("GET /Contents/page.html ") + version + "\r\nHost: 127.0.0.1\r\n" +
         "Authorization: Basic " + Base64(std::string("reader:") + password) + "\r\n\r\n";
}

// Lets the pump take each connection on its own, in the order opened.
int OpenIdle(const char* from = nullptr) {
  // The request is empty, so the connection takes a place but never asks for anything.
  int fd = SendOnly(port, "", from);
  // The pause lets the pump accept this connection before the next is opened, so the order of age
  // on the server matches the order of the calls.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return fd;
}

// A request on a connection of its own from `from`; the reply's status.
int StatusFrom(const char* from, const std::string& request) {
  const int fd = SendOnly(port, request, from);
  // -1 marks a connection that could not be opened, apart from any HTTP status.
  return fd < 0 ? -1 : Parse(ReadToEnd(fd)).status;
}

const char kPage[] = "GET /hello.html HTTP/1.0\r\n\r\n";

class ServerSlots : public ::testing::Test {
 public:
  // Three connections fill the server. Since the per-address limit of 8 is above that total, it is
  // never met. The per-user limit of 2 makes a third login by reader go beyond its share.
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
    // Only /Contents/ needs a login; /hello.html is open to anyone, which is what strangers and
    // newcomers ask for.
    ASSERT_EQ(0, umAddAccessLimit("/Contents/", AM_BASIC, 0, "User"));
    websSetDefaultDir(scratch.c_str());
    websSetBindAddress("127.0.0.1");
    websLimits limits;
    limits.maxConnections = 3;
    limits.maxConnectionsPerIp = 8;   // above the total: only the total is met
    limits.maxConnectionsPerUser = 2;
    websSetLimits(limits);
    ASSERT_EQ(0, websOpenServer(0, 0));
    port = websGetPort();
    // The security handler comes first, so access limits are checked before the default handler
    // serves a file.
    ASSERT_EQ(0, websUrlHandlerDefine("", nullptr, 0, websSecurityHandler, WEBS_HANDLER_FIRST));
    ASSERT_EQ(0, websUrlHandlerDefine("", nullptr, 0, websDefaultHandler, WEBS_HANDLER_LAST));
  }

  // Closes in the reverse order of opening, then deletes the scratch directory.
  static void TearDownTestSuite() {
    websCloseServer();
    umClose();
    socketClose();
    bclose();
    EXPECT_EQ(0, std::system(("rm -rf '" + scratch + "'").c_str()));
  }

  void SetUp() override {
    // The throttle is shared by all tests, so earlier failures and a previous reporter must not
    // carry over.
    webkit::LoginThrottle::Shared().Clear();
    webkit::LoginThrottle::Shared().SetReporter(nullptr);
    // Time stands still for the throttle: a held login stays held.
    webkit::LoginThrottle::Shared().SetClock([] { return frozenMs; });
  }
};

// The server holds a logged-in client and two idle strangers. A fourth connection closes the
// oldest stranger, the second stays open, and the member still gets its second request answered.
TEST_F(ServerSlots, TheOldestStrangerGivesWayNotALoggedInClient) {
  struct Outcome {
    int loggedIn = 0, newcomer = 0, loggedInAgain = 0;
    bool strangerClosed = false, secondStrangerOpen = false;
  };
  Outcome o = WhilePumping([] {
    Outcome out;
    int member = SendOnly(port, LoginRequest("readpw", "HTTP/1.1"));
    out.loggedIn = ReadOneReply(member).status;
    // The login finishes first, so the first stranger becomes the oldest connection without a
    // login.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int stranger = OpenIdle();
    int secondStranger = OpenIdle();
    // The total is reached: the newcomer takes the first stranger's place.
    out.newcomer = Parse(Exchange(port, "GET /hello.html HTTP/1.0\r\n\r\n")).status;
    // The server is given up to 30 s to close the first stranger; the second gets only 300 ms,
    // since it must stay open.
    out.strangerClosed = ClosedByServer(stranger, 30000);
    out.secondStrangerOpen = !ClosedByServer(secondStranger, 300);
    const std::string again = LoginRequest("readpw", "HTTP/1.1");
    // MSG_NOSIGNAL turns a send on a closed connection into a failed call instead of SIGPIPE.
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
  // This count of one is compared again at the end to show the held password was never checked.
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
    // A connection that never opened parses as an empty reply.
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

TEST_F(ServerSlots, AClientSlowToSendItsRequestKeepsItsPlaceWhileAnotherAddressHoldsMore) {
  struct Outcome {
    int newcomer = 0, slow = 0;
    bool crowdClosed = false, secondOfCrowdOpen = false;
  };
  Outcome o = WhilePumping([] {
    Outcome out;
    const int slow = OpenIdle("127.0.0.2");
    const int crowd = OpenIdle("127.0.0.3");
    const int secondOfCrowd = OpenIdle("127.0.0.3");
    out.newcomer = StatusFrom("127.0.0.4", kPage);
    out.crowdClosed = ClosedByServer(crowd, 30000);
    out.secondOfCrowdOpen = !ClosedByServer(secondOfCrowd, 300);
    // The slow client, the oldest stranger, sends its request only now.
    send(slow, kPage, sizeof kPage - 1, MSG_NOSIGNAL);
    out.slow = Parse(ReadToEnd(slow)).status;
    for (int fd : {crowd, secondOfCrowd}) close(fd);
    return out;
  });
  EXPECT_EQ(200, o.newcomer);
  EXPECT_TRUE(o.crowdClosed);
  EXPECT_TRUE(o.secondOfCrowdOpen);
  EXPECT_EQ(200, o.slow);
}

// reader logs in from three addresses, one more than its share of 2. A newcomer closes the third
// login, while the first two still get further requests answered.
TEST_F(ServerSlots, OneUsersLoginsBeyondItsShareGiveWayToANewClient) {
  struct Outcome {
    std::vector<int> loggedIn, again;
    int newcomer = 0;
    bool beyondShareClosed = false;
  };
  Outcome o = WhilePumping([] {
    Outcome out;
    std::vector<int> members;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
      members.push_back(SendOnly(port, LoginRequest("readpw", "HTTP/1.1"), from));
      out.loggedIn.push_back(ReadOneReply(members.back()).status);
    }
    // Every place is taken by the one user, the third beyond its share.
    out.newcomer = StatusFrom("127.0.0.5", kPage);
    out.beyondShareClosed = ClosedByServer(members[2], 30000);
    const std::string again = LoginRequest("readpw", "HTTP/1.1");
    // Only the two logins within the share are tried again; the third was closed.
    for (int i = 0; i < 2; ++i) {
      send(members[i], again.data(), again.size(), MSG_NOSIGNAL);
      out.again.push_back(ReadOneReply(members[i]).status);
    }
    for (int fd : members) close(fd);
    return out;
  });
  EXPECT_EQ((std::vector<int>{200, 200, 200}), o.loggedIn);
  EXPECT_EQ(200, o.newcomer);
  EXPECT_TRUE(o.beyondShareClosed);
  EXPECT_EQ((std::vector<int>{200, 200}), o.again);
}

}  // namespace
