// Hostile clients against the real daemon with a simulated Q1 UPS, on the
// command API and the web pages, all on loopback addresses: a second
// loopback address (127.0.0.2) plays the greedy or guessing client wherever
// the test needs two, and 127.0.0.2 to 127.0.0.41 play forty addresses
// where it needs many.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../api/ApiClient.h"
#include "../connect/SimulatedUps.h"
#include "../web/WebClient.h"
#include "HoldingClients.h"
#include "support/DaemonLauncher.h"
#include "support/HttpGet.h"
#include "webkit.h"

namespace {

using e2e::ApiClient;
using e2e::WaitUntil;
using Clock = std::chrono::steady_clock;

constexpr char kGreedy[] = "127.0.0.2";

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A plain TCP connection from `from` to 127.0.0.1:port; -1 when refused.
// A source port other than 0 is taken below the system's range of
// ephemeral ports, so that a thousand of them never take the port another
// test running beside this one has just picked for its daemon.
int ConnectFrom(const char* from, unsigned short port, unsigned short sourcePort = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(sourcePort);
  ::inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `text` from `from` and reads until the server closes or `timeoutSec`
// pass without a byte; `closed` tells which.
std::string ExchangeFrom(const char* from, unsigned short port, const std::string& text,
                         int timeoutSec, bool* closed = nullptr) {
  if (closed) *closed = false;
  int fd = ConnectFrom(from, port);
  if (fd < 0) return "";
  timeval tv{timeoutSec, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string reply;
  if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
    if (closed) *closed = n == 0;
  }
  ::close(fd);
  return reply;
}

// At least `count` descriptors for this process.
bool RaiseDescriptorLimit(rlim_t count) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
  if (files.rlim_cur < count && files.rlim_max >= count) {
    files.rlim_cur = count;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) return false;
  }
  return files.rlim_cur >= count;
}

struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) ::close(fd);
  }
};

class AbuseE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    umOpen();
    umAddGroup("Admin", PRIV_READ | PRIV_WRITE | PRIV_ADMIN, AM_BASIC, 0, 0);
    umAddGroup("User", PRIV_READ, AM_BASIC, 0, 0);
    umAddUser("admin", "s3cret", "Admin", 0, 0);
    umAddUser("viewer", "look", "User", 0, 0);
    umAddAccessLimit("/Contents/", AM_BASIC, 0, "User");
    umAddAccessLimit("/Admin/", AM_BASIC, 0, "Admin");
    ASSERT_EQ(0, umCommit(daemon.Dir().File("umconfig.txt").c_str()));
    umClose();
    const std::string link = daemon.Dir().File("ups");
    ups = std::make_unique<e2e::SimulatedUps>("q1-sim", link, std::vector<std::string>{"--baud", "2400"});
    e2e::SetUpDaemon(daemon, link, {"libOrtivo.so"});
    daemon.Ini().Set("Comms", "Baud Rate", "2400").Set("Debug", "On", "1").Set("Debug", "Level", "3");
    daemon.Start();
    ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the MegaTech protocol", 30000))
        << daemon.Stderr();
    ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  }

  std::unique_ptr<ApiClient> Connect(const char* from = nullptr) {
    auto client = std::make_unique<ApiClient>(daemon.ApiPort(), 0, from);
    EXPECT_EQ("successfully connected", client->ReadLine().value_or("<none>"));
    return client;
  }

  quellor::test::HttpReply Page(const std::string& user, const std::string& password) {
    return quellor::test::HttpGet(daemon.WebPort(), "/Contents/status.asp", 20000,
                                  webe2e::Authorization(user, password));
  }

  quellor::test::DaemonLauncher daemon;
  std::unique_ptr<e2e::SimulatedUps> ups;
};

TEST_F(AbuseE2E, AThousandIdleConnectionsFromOneAddressLockNobodyElseOut) {
  ASSERT_TRUE(RaiseDescriptorLimit(2300)) << "the test needs 2,300 descriptors";

  Sockets api, web;
  for (unsigned short i = 0; i < 1000; ++i) {
    int fd = ConnectFrom(kGreedy, daemon.ApiPort(), static_cast<unsigned short>(20000 + i));
    if (fd >= 0) api.fds.push_back(fd);
    fd = ConnectFrom(kGreedy, daemon.WebPort(), static_cast<unsigned short>(22000 + i));
    if (fd >= 0) web.fds.push_back(fd);
  }
  // The connections were made (the kernel queues what the daemon has not
  // taken yet); the daemon keeps 16 of each and turns the rest away.
  EXPECT_GE(api.fds.size(), 900u);
  EXPECT_GE(web.fds.size(), 900u);

  // Another address logs in and reads values, on both.
  auto client = Connect();
  EXPECT_EQ("login(***, ***)=0", client->Ask("login(admin,s3cret)", 20000));
  const std::string value = client->Ask("getvalue(Battery Voltage)", 20000);
  EXPECT_EQ(0u, value.find("getvalue(Battery Voltage)=0,{{")) << value;
  quellor::test::HttpReply page = Page("admin", "s3cret");
  EXPECT_EQ(200, page.Status) << page.Headers;

  // The greedy address holds no more than its share of the API.
  int refused = 0;
  ASSERT_TRUE(WaitUntil(30000, [&] {
    refused = 0;
    for (int fd : api.fds) {
      char buffer[256];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_PEEK);
      if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)).find("too many connections") == 0) {
        ++refused;
      }
    }
    return refused >= static_cast<int>(api.fds.size()) - 16;
  })) << refused << " of " << api.fds.size() << " refused";
  // And the first client is still served while they are all held open.
  EXPECT_EQ(0u, client->Ask("getvalue(Battery Voltage)", 20000).find("getvalue(Battery Voltage)=0"));
}

TEST_F(AbuseE2E, AClientThatDripsItsHeadersIsClosedWhileOthersAreServed) {
  // One header line every 5 s would keep the 30 s idle time-out from ever
  // running out; the headers' own 20 s deadline ends it.
  int fd = ConnectFrom(kGreedy, daemon.WebPort());
  ASSERT_GE(fd, 0);
  const Clock::time_point start = Clock::now();
  ASSERT_GT(::send(fd, "GET / HTTP/1.0\r\n", 16, MSG_NOSIGNAL), 0);
  bool closed = false;
  int served = 0;
  for (int i = 0; i < 12 && !closed; ++i) {   // a minute of dripping on offer
    for (int tick = 0; tick < 5 && !closed; ++tick) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      char probe;
      closed = ::recv(fd, &probe, 1, MSG_DONTWAIT) == 0;
    }
    if (Page("admin", "s3cret").Status == 200) ++served;
    const std::string line = "X-Drip-" + std::to_string(i) + ": x\r\n";
    if (!closed && ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) closed = true;
  }
  const long long tookMs = MsSince(start);
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_GE(tookMs, 15000);
  EXPECT_LT(tookMs, 45000);
  EXPECT_GE(served, 3);
}

TEST_F(AbuseE2E, GuessingFromNewConnectionsIsSlowedOnApiAndWebAlike) {
  // Each guess on a connection of its own: 0, 1 and 2 s of waiting on the
  // API, then 4 s for the next guess on the web pages, as both share the
  // address's throttle.
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 3; ++i) {
    auto guesser = Connect(kGreedy);
    EXPECT_EQ("login(***, ***)=6", guesser->Ask("login(admin,guess" + std::to_string(i) + ")", 20000));
  }
  const Clock::time_point thirdFailure = Clock::now();
  EXPECT_GE(MsSince(start), 2700);
  // The honest address is not slowed meanwhile.
  const Clock::time_point honest = Clock::now();
  auto client = Connect();
  EXPECT_EQ("login(***, ***)=0", client->Ask("login(admin,s3cret)"));
  EXPECT_LT(MsSince(honest), 2000);

  const std::string guessPage = "GET /Contents/status.asp HTTP/1.0\r\n" +
                                webe2e::Authorization("admin", "guess3") + "\r\n";
  const std::string reply = ExchangeFrom(kGreedy, daemon.WebPort(), guessPage, 20);
  // "HTTP/1.x 401 ..."
  EXPECT_EQ("401", reply.size() > 12 ? reply.substr(9, 3) : std::string()) << reply.substr(0, 80);
  EXPECT_GE(MsSince(thirdFailure), 3600);   // the third failure's 4 s

  // Every failure was reported with user and address; no password anywhere.
  const std::string trace = daemon.Stderr();
  EXPECT_NE(std::string::npos, trace.find("API: failed login for user \"admin\" from 127.0.0.2")) << trace;
  EXPECT_NE(std::string::npos, trace.find("web: failed login for user \"admin\" from 127.0.0.2")) << trace;
  EXPECT_EQ(std::string::npos, trace.find("guess"));
  EXPECT_EQ(std::string::npos, trace.find("s3cret"));
}

TEST_F(AbuseE2E, ACorrectPasswordAfterAMistypedOneIsAcceptedOnceTheWaitHasPassed) {
  auto first = Connect();
  EXPECT_EQ("login(***, ***)=6", first->Ask("login(admin,s3cert)"));
  // Straight away, on a new connection: held for the 1 s wait, then accepted.
  Clock::time_point start = Clock::now();
  auto second = Connect();
  EXPECT_EQ("login(***, ***)=0", second->Ask("login(admin,s3cret)", 20000));
  EXPECT_GE(MsSince(start), 800);
  const std::string value = second->Ask("getvalue(Battery Voltage)");
  EXPECT_EQ(0u, value.find("getvalue(Battery Voltage)=0,{{")) << value;

  // On the web pages (another user, whose password was not just checked).
  EXPECT_EQ(401, Page("viewer", "lock").Status);
  start = Clock::now();
  quellor::test::HttpReply page = Page("viewer", "look");
  EXPECT_EQ(200, page.Status) << page.Headers;
  EXPECT_GE(MsSince(start), 1600);   // the second failure's 2 s
}

TEST_F(AbuseE2E, FortyAddressesHoldingTheirWebConnectionsLeaveRoomForAnotherClient) {
  ASSERT_TRUE(RaiseDescriptorLimit(2300)) << "the test needs 2,300 descriptors";
  using Mode = e2e::HoldingClients::Mode;
  for (Mode mode : {Mode::kIdle, Mode::kHeaders, Mode::kBody}) {
    SCOPED_TRACE(e2e::HoldingClients::Name(mode));
    // 640 connections wanted, 256 to be had: every address at its cap of
    // 16 as far as the total lets it, each connection opened again as soon
    // as the server closes it.
    e2e::HoldingClients flood(daemon.WebPort(), mode, 40, 16);
    ASSERT_TRUE(WaitUntil(20000, [&] { return flood.Opened() >= 640; })) << flood.Opened();
    for (int i = 0; i < 5; ++i) {
      const Clock::time_point asked = Clock::now();
      quellor::test::HttpReply page = quellor::test::HttpGet(
          daemon.WebPort(), "/Contents/status.asp", 5000, webe2e::Authorization("admin", "s3cret"));
      EXPECT_EQ(200, page.Status) << page.Headers;
      EXPECT_LT(MsSince(asked), 2000);
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
}

TEST_F(AbuseE2E, ARequestWhoseBodyEndIsInDoubtIsRefusedAndItsConnectionClosed) {
  const std::string smuggled = "GET /Contents/status.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                               webe2e::Authorization("admin", "s3cret") + "\r\n";
  const struct {
    const char* name;
    std::string framing;
    std::string body;
  } cases[] = {
      {"two lengths", "Content-Length: 5\r\nContent-Length: 30\r\n", "a=b&c"},
      {"length and chunks", "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n",
       "5\r\na=b&c\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string request = "POST /index.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.framing +
                                "Content-Type: application/x-www-form-urlencoded\r\n\r\n" +
                                c.body + smuggled;
    bool closed = false;
    const std::string reply = ExchangeFrom(kGreedy, daemon.WebPort(), request, 10, &closed);
    EXPECT_EQ(0u, reply.find("HTTP/1.1 400 ")) << reply;
    EXPECT_EQ(reply.find("HTTP/1."), reply.rfind("HTTP/1.")) << "a second answer: " << reply;
    EXPECT_TRUE(closed);
  }
}

}  // namespace
