// Users of lower rights holding every place they are let hold, on the
// command API and the web pages of the real daemon: the administrator still
// connects and logs in. The read-only accounts come from 127.0.0.2 onward,
// each address at its cap of 16 connections; the administrator from
// 127.0.0.1, where nothing else is connected.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../api/ApiClient.h"
#include "../web/FirstStartUsers.h"
#include "../web/WebClient.h"
#include "e2e/LoopbackSockets.h"
#include "support/DaemonLauncher.h"
#include "support/DescriptorLimit.h"

namespace {

using e2e::ApiClient;
using e2e::CountEnded;
using e2e::EndedByServer;
using quellor::test::RaiseDescriptorLimit;
using Clock = std::chrono::steady_clock;

constexpr char kAdminPassword[] = "Places-Admin-1";
constexpr char kReaderPassword[] = "Places-Reader-2";
constexpr int kPerAddress = 16;
// What the web holders ask for: no such page, so that the server spends
// nothing beyond the login on it.
constexpr char kHolderPage[] = "/Contents/none.html";

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The address of the i-th connection of the read-only accounts.
std::string HolderAddress(int i) { return "127.0.0." + std::to_string(2 + i / kPerAddress); }

// An HTTP/1.1 client that keeps its connection open between requests, as
// a browser does; every wait bounded.
class KeepAliveClient {
 public:
  KeepAliveClient(unsigned short port, const std::string& from) {
    m_Fd = e2e::ConnectFrom(from, port);
    if (m_Fd < 0) throw std::runtime_error("connect from " + from);
  }
  ~KeepAliveClient() { ::close(m_Fd); }
  KeepAliveClient(const KeepAliveClient&) = delete;
  KeepAliveClient& operator=(const KeepAliveClient&) = delete;

  // GETs the path with the user's login; the status, or 0 when no whole
  // answer came within 10 s.
  int Get(const std::string& path, const std::string& user, const std::string& password) {
    return Ask(path, user, password) ? Answer() : 0;
  }

  // The two halves of Get, for many clients asking at once: the request
  // sent (false when it could not be), and the status of its answer.
  bool Ask(const std::string& path, const std::string& user, const std::string& password) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                webe2e::Authorization(user, password) + "\r\n";
    return ::send(m_Fd, request.data(), request.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(request.size());
  }
  int Answer() {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    std::string raw;
    std::size_t headersEnd = std::string::npos;
    std::size_t length = 0;
    while (headersEnd == std::string::npos || raw.size() < headersEnd + 4 + length) {
      if (!Receive(raw, end)) return 0;
      if (headersEnd != std::string::npos) continue;
      headersEnd = raw.find("\r\n\r\n");
      if (headersEnd == std::string::npos) continue;
      const std::size_t field = raw.find("Content-Length: ");
      if (field == std::string::npos || field > headersEnd) return 0;
      length = std::strtoul(raw.c_str() + field + 16, nullptr, 10);
    }
    return raw.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(raw.c_str() + 9) : 0;
  }

  int Fd() const { return m_Fd; }

 private:
  bool Receive(std::string& raw, Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{m_Fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[16384];
    const ssize_t n = ::recv(m_Fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    raw.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int m_Fd = -1;
};

class PlacesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RaiseDescriptorLimit(1200)) << "the test needs 1,200 descriptors";
    webe2e::WriteSiteUsers(daemon.Dir().File("umconfig.txt"),
                           {{"admin", kAdminPassword, "Admin"},
                            {"reader1", kReaderPassword, "User"},
                            {"reader2", kReaderPassword, "User"},
                            {"reader3", kReaderPassword, "User"},
                            {"reader4", kReaderPassword, "User"}});
    daemon.Start();
    ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  }

  quellor::test::DaemonLauncher daemon;
};

TEST_F(PlacesE2E, TwoReadOnlyAccountsAtTheirApiCapsLeaveTheAdministratorAPlace) {
  // Each account tries its cap of 320 sessions (half of the 640 places),
  // from 40 addresses in all; the logins beyond the share of users of
  // lower rights are refused, and those clients hold their places. The
  // sessions that log in come first, one after another: a session has no
  // deadline once logged in. The 160 to be refused come last and all at
  // once, so that whatever time this machine takes to check passwords,
  // the administrator finds them within the 30 s a client has to log in.
  const Clock::time_point start = Clock::now();
  std::vector<std::unique_ptr<ApiClient>> holders;
  int loggedIn = 0, refused = 0;
  auto login = [&](int i) {
    return std::string("login(reader") + (i < 320 ? "1" : "2") + "," + kReaderPassword + ")";
  };
  auto count = [&](int i, const std::string& reply) {
    if (reply == "login(***, ***)=0") {
      ++loggedIn;
    } else if (reply == "login(***, ***)=7") {
      ++refused;
    } else {
      ADD_FAILURE() << i << ": " << reply;
    }
  };
  constexpr int kShares = 480;
  for (int i = 0; i < kShares; ++i) {
    const std::string from = HolderAddress(i);
    holders.push_back(std::make_unique<ApiClient>(daemon.ApiPort(), 0, from.c_str()));
    ASSERT_EQ("successfully connected", holders.back()->ReadLine(20000).value_or("<none>")) << i;
    count(i, holders.back()->Ask(login(i), 20000));
  }
  for (int i = kShares; i < 640; ++i) {
    const std::string from = HolderAddress(i);
    holders.push_back(std::make_unique<ApiClient>(daemon.ApiPort(), 0, from.c_str()));
  }
  for (int i = kShares; i < 640; ++i) {
    ASSERT_EQ("successfully connected", holders[i]->ReadLine(20000).value_or("<none>")) << i;
  }
  for (int i = kShares; i < 640; ++i) ASSERT_TRUE(holders[i]->Send(login(i) + "\r\n")) << i;
  for (int i = kShares; i < 640; ++i) count(i, holders[i]->ReadLine(20000).value_or("<none>"));
  const long long heldAfterMs = MsSince(start);
  ASSERT_EQ(0, CountEnded(holders)) << "holders ended before the administrator came, "
                                       << heldAfterMs << " ms after the first";

  // Every place taken; the administrator connects and logs in.
  const Clock::time_point asked = Clock::now();
  ApiClient admin(daemon.ApiPort());
  EXPECT_EQ("successfully connected", admin.ReadLine(10000).value_or("<none>"));
  EXPECT_EQ("login(***, ***)=0",
            admin.Ask(std::string("login(admin,") + kAdminPassword + ")", 10000));
  EXPECT_EQ(0u, admin.Ask("getuservar(Preference0)", 10000).find("getuservar(Preference0)=0"));
  const long long adminMs = MsSince(asked);
  const int closed = CountEnded(holders);
  std::printf("[ measure  ] %d sessions logged in, %d refused, all held after %lld ms; the "
              "administrator logged in within %lld ms; %d holder(s) closed\n",
              loggedIn, refused, heldAfterMs, adminMs, closed);
  // Three quarters of the places for users of lower rights together.
  EXPECT_EQ(480, loggedIn);
  EXPECT_EQ(160, refused);
  EXPECT_LT(adminMs, 10000);
  // The administrator took the place of one client that had not logged in:
  // all the others were still held (the login deadline had not passed).
  EXPECT_EQ(1, closed);
}

TEST_F(PlacesE2E, FourReadOnlyAccountsAtTheirWebCapsLeaveTheAdministratorAPlace) {
  // Each account keeps its cap of 64 connections (a quarter of the 256
  // places) open after a request, from 16 addresses in all. They ask all
  // at once, for a page that is not there: the login is checked and counts
  // as for any page, and the answer costs the server next to nothing, so
  // that all are answered well within the 20 s a kept-alive connection is
  // held after its answer, even on a machine tens of times slower than a
  // quiet one.
  const Clock::time_point start = Clock::now();
  std::vector<std::unique_ptr<KeepAliveClient>> holders;
  // When each holder last asked: its answer, and so its idle time, came
  // later.
  std::vector<Clock::time_point> askedAt(256);
  auto ask = [&](int i) {
    const std::string user = "reader" + std::to_string(1 + i / 64);
    askedAt[i] = Clock::now();
    return holders[i]->Ask(kHolderPage, user, kReaderPassword);
  };
  for (int i = 0; i < 256; ++i) {
    holders.push_back(std::make_unique<KeepAliveClient>(daemon.WebPort(), HolderAddress(i)));
  }
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(ask(i)) << i;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(404, holders[i]->Answer()) << i;
  // Should this machine still have taken longer than the 20 s, the first
  // ones answered have gone by then: they connect and ask again, fewer and
  // so quicker each round, until every place is held at once. One that
  // ended within 20 s of its request was not let go for its idle time:
  // that is a fault, not a slow machine.
  for (int round = 0; round < 5 && CountEnded(holders) > 0; ++round) {
    std::vector<int> again;
    for (int i = 0; i < 256; ++i) {
      if (!EndedByServer(holders[i]->Fd())) continue;
      const long long sinceAskedMs = MsSince(askedAt[i]);
      ASSERT_GE(sinceAskedMs, 20000) << "holder " << i << " was ended within " << sinceAskedMs
                                     << " ms of its request, before its idle time was up";
      holders[i] = std::make_unique<KeepAliveClient>(daemon.WebPort(), HolderAddress(i));
      ASSERT_TRUE(ask(i)) << i;
      again.push_back(i);
    }
    for (int i : again) ASSERT_EQ(404, holders[i]->Answer()) << i;
    std::printf("[ measure  ] %zu holder(s) ended for their idle time before all were held, "
                "and asked again\n",
                again.size());
  }
  const long long heldAfterMs = MsSince(start);
  ASSERT_EQ(0, CountEnded(holders)) << "holders ended before the administrator came, "
                                       << heldAfterMs << " ms after the first";

  const Clock::time_point asked = Clock::now();
  KeepAliveClient admin(daemon.WebPort(), "127.0.0.1");
  EXPECT_EQ(200, admin.Get("/Admin/settings.asp", "admin", kAdminPassword));
  const long long adminMs = MsSince(asked);
  const int closed = CountEnded(holders);
  std::printf("[ measure  ] 256 connections held after %lld ms; the administrator's page in "
              "%lld ms; %d holder(s) closed\n",
              heldAfterMs, adminMs, closed);
  EXPECT_LT(adminMs, 10000);
  // One connection beyond the share of users of lower rights gave way;
  // the others were still held (no request time had run out).
  EXPECT_EQ(1, closed);
}

}  // namespace
