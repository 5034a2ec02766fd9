// Hostile clients against the real daemon with a simulated Q1 UPS, on the
// command API and the web pages, all on loopback addresses: a second
// loopback address (127.0.0.2) plays the greedy or guessing client wherever
// the test needs two, and 127.0.0.2 to 127.0.0.41 play forty addresses
// where a flood needs many (127.0.0.42 too for the churn, which wants more
// connections than there are places).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../api/ApiClient.h"
#include "../connect/SimulatedUps.h"
#include "../web/WebClient.h"
#include "ChurningApiClients.h"
#include "FailingLoginFlood.h"
#include "HoldingClients.h"
#include "e2e/LoopbackSockets.h"
#include "support/DaemonLauncher.h"
#include "support/DescriptorLimit.h"
#include "support/HttpGet.h"
#include "LoginThrottle.h"
#include "webkit.h"

namespace {

using e2e::ApiClient;
using e2e::ConnectFrom;
using e2e::CountEnded;
using e2e::WaitUntil;
using quellor::test::RaiseDescriptorLimit;
using Clock = std::chrono::steady_clock;

constexpr char kGreedy[] = "127.0.0.2";
constexpr char kLocked[] = "locked";

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Sends `text` from `from` (`lateMs` after connecting) and reads until the
// server closes or `timeoutSec` pass without a byte; `closed` tells which.
std::string ExchangeFrom(const char* from, unsigned short port, const std::string& text,
                         int timeoutSec, bool* closed = nullptr, int lateMs = 0) {
  if (closed) *closed = false;
  int fd = ConnectFrom(from, port);
  if (fd < 0) return "";
  if (lateMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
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

struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (int fd : fds) ::close(fd);
  }
};

// The i-th of the forty flooding addresses, 127.0.0.2 to 127.0.0.41.
std::string FloodAddress(int i) { return "127.0.0." + std::to_string(2 + i); }

// Sends `payload` over and over on every socket, as fast as each takes it,
// and never reads, until it is destroyed.
class Flooder {
 public:
  Flooder(std::vector<int> fds, std::string payload)
      : m_Fds(std::move(fds)), m_Payload(std::move(payload)), m_Thread([this] { Run(); }) {}
  ~Flooder() {
    m_Stop = true;
    m_Thread.join();
  }

 private:
  void Run() {
    std::vector<pollfd> polls;
    for (int fd : m_Fds) polls.push_back({fd, POLLOUT, 0});
    while (!m_Stop) {
      if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
      for (pollfd& p : polls) {
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) p.fd = -1;
        if (p.fd >= 0 && (p.revents & POLLOUT)) {
          (void)::send(p.fd, m_Payload.data(), m_Payload.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        }
      }
    }
  }

  std::vector<int> m_Fds;
  std::string m_Payload;
  std::atomic<bool> m_Stop{false};
  std::thread m_Thread;
};

// Short lines that need no login to be answered, pipelined.
std::string LineFlood() {
  std::string lines;
  for (int i = 0; i < 1024; ++i) lines += "x\r";
  return lines;
}

// Milliseconds since midnight, local time: what the simulator stamps its
// log lines with.
long long TimeOfDayMs() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + ms;
}

// The longest time without a UPS request in the simulator's log between two
// times of day (the quiet ends of the window count too).
long long LongestRequestGapMs(const std::string& simLog, long long fromMs, long long toMs) {
  std::ifstream in(simLog);
  std::string line;
  long long last = fromMs;
  long long longest = 0;
  while (std::getline(in, line)) {
    int h = 0, m = 0, sec = 0, ms = 0;
    char direction[8] = "";
    if (std::sscanf(line.c_str(), "%d:%d:%d.%d %7s", &h, &m, &sec, &ms, direction) != 5 ||
        std::string(direction) != "host>") {
      continue;
    }
    const long long at = ((h * 60LL + m) * 60 + sec) * 1000 + ms;
    if (at < fromMs || at > toMs) continue;
    longest = std::max(longest, at - last);
    last = at;
  }
  return std::max(longest, toMs - last);
}

// The daemon's resident size in kB.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

class AbuseE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    umOpen();
    umAddGroup("Admin", PRIV_READ | PRIV_WRITE | PRIV_ADMIN, AM_BASIC, 0, 0);
    umAddGroup("User", PRIV_READ, AM_BASIC, 0, 0);
    umAddUser("admin", "s3cret", "Admin", 0, 0);
    umAddUser("viewer", "look", "User", 0, 0);
    umAddUser("reader", "read", "User", 0, 0);
    // An account no password opens: its stored hash names no scheme, so a
    // guess at it fails without a password check.
    ASSERT_EQ(0, umAddUserHashed(kLocked, "$locked$", "User", 0, 0));
    umAddAccessLimit("/Contents/", AM_BASIC, 0, "User");
    umAddAccessLimit("/Admin/", AM_BASIC, 0, "Admin");
    ASSERT_EQ(0, umCommit(daemon.Dir().File("umconfig.txt").c_str()));
    umClose();
    const std::string link = daemon.Dir().File("ups");
    ups = std::make_unique<e2e::SimulatedUps>(
        "q1-sim", link, std::vector<std::string>{"--baud", "2400", "--log", SimLog()});
    e2e::SetUpDaemon(daemon, link, {"libOrtivo.so"});
    daemon.Ini().Set("Comms", "Baud Rate", "2400").Set("Debug", "On", "1").Set("Debug", "Level", "3");
    daemon.Start();
    ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the MegaTech protocol", 30000))
        << daemon.Stderr();
    ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  }

  std::string SimLog() const { return daemon.Dir().File("sim.log"); }

  // Connects `perAddress` clients from each of `addresses` flooding
  // addresses, all at once (the server's queue takes them all); each has
  // read its greeting.
  std::vector<std::unique_ptr<ApiClient>> ConnectMany(int addresses, int perAddress) {
    std::vector<std::unique_ptr<ApiClient>> clients;
    for (int a = 0; a < addresses; ++a) {
      const std::string from = FloodAddress(a);
      for (int i = 0; i < perAddress; ++i) {
        clients.push_back(std::make_unique<ApiClient>(daemon.ApiPort(), 0, from.c_str()));
      }
    }
    for (const auto& client : clients) ExpectGreeting(*client);
    return clients;
  }

  // A client of the a-th flooding address.
  std::unique_ptr<ApiClient> ConnectFlooder(int a) {
    const std::string from = FloodAddress(a);
    auto client = std::make_unique<ApiClient>(daemon.ApiPort(), 0, from.c_str());
    ExpectGreeting(*client);
    return client;
  }

  // A bound for a hang: the server may have many connections to greet.
  static void ExpectGreeting(ApiClient& client) {
    EXPECT_EQ("successfully connected", client.ReadLine(20000).value_or("<none>"));
  }

  static std::vector<int> FdsOf(const std::vector<std::unique_ptr<ApiClient>>& clients) {
    std::vector<int> fds;
    for (const auto& client : clients) fds.push_back(client->Fd());
    return fds;
  }

  // Connects from 127.0.0.1, logs in and reads a value: the time it took,
  // or -1 when something was refused or did not come within 20 s (a
  // failure saying which step). `steps`, when given, gets the time of each
  // step.
  long long TimeOneExchange(std::string* steps = nullptr) {
    const Clock::time_point start = Clock::now();
    std::string timings;
    Clock::time_point stepStart = start;
    auto step = [&](const char* name, const std::string& got, bool good) {
      timings += std::string(timings.empty() ? "" : ", ") + name + " " +
                 std::to_string(MsSince(stepStart)) + " ms";
      stepStart = Clock::now();
      if (steps != nullptr) *steps = timings;
      if (!good) ADD_FAILURE() << name << " after " << MsSince(start) << " ms: " << got;
      return good;
    };
    ApiClient client(daemon.ApiPort());
    const std::string greeting = client.ReadLine(20000).value_or("<nothing>");
    if (!step("greeting", greeting, greeting == "successfully connected")) return -1;
    const std::string login = client.Ask("login(viewer,look)", 20000);
    if (!step("login", login, login == "login(***, ***)=0")) return -1;
    const std::string value = client.Ask("getvalue(Battery Voltage)", 20000);
    if (!step("value", value, value.find("getvalue(Battery Voltage)=0,{{") == 0)) return -1;
    return MsSince(start);
  }

  // How many times slower than a quiet machine this one answers now, with
  // no flood: the middle of five exchanges against the 3 ms one takes on a
  // quiet machine (a sanitizer build), at least 1. The time bounds of the
  // floods are multiplied by it, so that they follow the machine's speed;
  // a client kept waiting behind a flood takes many times longer still.
  double Slowness() {
    std::vector<long long> tookUs;
    for (int i = 0; i < 5; ++i) {
      const Clock::time_point start = Clock::now();
      if (TimeOneExchange() < 0) return 1;
      tookUs.push_back(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    }
    std::sort(tookUs.begin(), tookUs.end());
    const double slowness = std::max(1.0, static_cast<double>(tookUs[2]) / 3000.0);
    std::printf("[ measure  ] an exchange without a flood: %lld us (slowness %.1f)\n", tookUs[2],
                slowness);
    return slowness;
  }
  static long long Scaled(long long quietMs, double slowness) {
    return static_cast<long long>(static_cast<double>(quietMs) * slowness);
  }

  std::unique_ptr<ApiClient> Connect(const char* from = nullptr) {
    auto client = std::make_unique<ApiClient>(daemon.ApiPort(), 0, from);
    // A bound for a hang: the daemon may have thousands of connections
    // queued before this one.
    EXPECT_EQ("successfully connected", client->ReadLine(20000).value_or("<none>"));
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
  for (int i = 0; i < 1000; ++i) {
    int fd = ConnectFrom(kGreedy, daemon.ApiPort());
    if (fd >= 0) api.fds.push_back(fd);
    fd = ConnectFrom(kGreedy, daemon.WebPort());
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
  // Each wait is timed from before the guess whose failure starts it: the
  // server counts the failure later, however slow the machine.
  const Clock::time_point start = Clock::now();
  Clock::time_point thirdFailure;
  for (int i = 0; i < 3; ++i) {
    auto guesser = Connect(kGreedy);
    thirdFailure = Clock::now();
    EXPECT_EQ("login(***, ***)=6", guesser->Ask("login(admin,guess" + std::to_string(i) + ")", 20000));
  }
  EXPECT_GE(MsSince(start), 2950);
  // The honest address is not slowed meanwhile (held, it would wait the
  // guesser's 4 s).
  const Clock::time_point honest = Clock::now();
  auto client = Connect();
  EXPECT_EQ("login(***, ***)=0", client->Ask("login(admin,s3cret)", 20000));
  const long long honestMs = MsSince(honest);

  const std::string guessPage = "GET /Contents/status.asp HTTP/1.0\r\n" +
                                webe2e::Authorization("admin", "guess3") + "\r\n";
  const std::string reply = ExchangeFrom(kGreedy, daemon.WebPort(), guessPage, 20);
  // "HTTP/1.x 401 ..."
  EXPECT_EQ("401", reply.size() > 12 ? reply.substr(9, 3) : std::string()) << reply.substr(0, 80);
  EXPECT_GE(MsSince(thirdFailure), 3950);   // the third failure's 4 s

  // Every failure was reported with user and address; no password anywhere.
  const std::string trace = daemon.Stderr();
  EXPECT_NE(std::string::npos, trace.find("API: failed login for user \"admin\" from 127.0.0.2")) << trace;
  EXPECT_NE(std::string::npos, trace.find("web: failed login for user \"admin\" from 127.0.0.2")) << trace;
  EXPECT_EQ(std::string::npos, trace.find("guess"));
  EXPECT_EQ(std::string::npos, trace.find("s3cret"));
  // Measured last: its exchanges' trace lines would take the place of the
  // failures' above.
  EXPECT_LT(honestMs, Scaled(2000, Slowness()));
}

TEST_F(AbuseE2E, ACorrectPasswordAfterAMistypedOneIsAcceptedOnceTheWaitHasPassed) {
  // Each wait is timed from before the login whose failure starts it: the
  // server counts the failure later, however slow the machine.
  auto first = Connect();
  Clock::time_point start = Clock::now();
  EXPECT_EQ("login(***, ***)=6", first->Ask("login(admin,s3cert)", 20000));
  // Straight away, on a new connection: held for the 1 s wait, then accepted.
  auto second = Connect();
  EXPECT_EQ("login(***, ***)=0", second->Ask("login(admin,s3cret)", 20000));
  EXPECT_GE(MsSince(start), 950);
  const std::string value = second->Ask("getvalue(Battery Voltage)");
  EXPECT_EQ(0u, value.find("getvalue(Battery Voltage)=0,{{")) << value;

  // On the web pages (another user, whose password was not just checked).
  start = Clock::now();
  EXPECT_EQ(401, Page("viewer", "lock").Status);
  quellor::test::HttpReply page = Page("viewer", "look");
  EXPECT_EQ(200, page.Status) << page.Headers;
  EXPECT_GE(MsSince(start), 1950);   // the second failure's 2 s
}

TEST_F(AbuseE2E, AnUnauthenticatedLineFloodFromTwentyAddressesDoesNotDelayTheUps) {
  const double slowness = Slowness();
  // The poll cadence without a flood, for comparison.
  const long long quietFrom = TimeOfDayMs();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const long long cadenceMs = LongestRequestGapMs(SimLog(), quietFrom, TimeOfDayMs());

  // A client on another address, logged in before the flood, asks once a
  // second.
  auto watcher = Connect();
  ASSERT_EQ("login(***, ***)=0", watcher->Ask("login(viewer,look)"));
  long long slowest = 0;
  auto ask = [&] {
    const Clock::time_point asked = Clock::now();
    const std::string value = watcher->Ask("getvalue(Battery Voltage)", 20000);
    EXPECT_EQ(0u, value.find("getvalue(Battery Voltage)=0,{{")) << value;
    slowest = std::max(slowest, MsSince(asked));
  };

  auto flooders = ConnectMany(20, 16);
  const long long floodFrom = TimeOfDayMs();
  long long batteryMs = -1;
  {
    Flooder flood(FdsOf(flooders), LineFlood());
    for (int i = 0; i < 4; ++i) {
      const Clock::time_point tick = Clock::now();
      ask();
      std::this_thread::sleep_until(tick + std::chrono::seconds(1));
    }
    ASSERT_EQ(0u, ups->Control("battery").find("ok"));
    const Clock::time_point switched = Clock::now();
    if (WaitUntil(60000, [&] {
          return daemon.EventLogText().find(",Alarm On Battery,added") != std::string::npos;
        })) {
      batteryMs = MsSince(switched);
    }
    for (int i = 0; i < 4; ++i) ask();
    // A new client is served too.
    EXPECT_GE(TimeOneExchange(), 0);
  }
  const long long gapMs = LongestRequestGapMs(SimLog(), floodFrom, TimeOfDayMs());
  std::printf("[ measure  ] poll gap %lld ms (%lld ms without the flood), on battery -> event "
              "log %lld ms, slowest answer %lld ms\n",
              gapMs, cadenceMs, batteryMs, slowest);
  EXPECT_LE(gapMs, cadenceMs + Scaled(2000, slowness));
  EXPECT_GE(batteryMs, 0) << "no on-battery record within 60 s";
  EXPECT_LE(batteryMs, Scaled(4000, slowness));
  EXPECT_LT(slowest, Scaled(1000, slowness));
}

TEST_F(AbuseE2E, FortyAddressesHoldingEveryApiPlaceDoNotKeepANewClientOut) {
  const double slowness = Slowness();
  // Half the addresses fail a login first, so that their further logins
  // are held; the other half stay idle. A client that has not logged in is
  // let go 30 s after its greeting: all are connected at once, so that the
  // places are all still held when the new client comes, however slow
  // the machine.
  std::vector<std::unique_ptr<ApiClient>> holders = ConnectMany(40, 16);
  for (int a = 0; a < 40; a += 2) {
    ASSERT_TRUE(holders[a * 16]->Send("login(admin,guess)\r\n")) << a;
  }
  for (int a = 0; a < 40; a += 2) {
    ASSERT_EQ("login(***, ***)=6", holders[a * 16]->ReadLine(20000).value_or("<none>")) << a;
  }
  for (int a = 0; a < 40; a += 2) {
    for (int i = 1; i < 16; ++i) {
      ASSERT_TRUE(holders[a * 16 + i]->Send("login(admin,guess" + std::to_string(i) + ")\r\n"));
    }
  }
  ASSERT_EQ(0, CountEnded(holders)) << "holders were let go before the new client came";
  // A 41st address.
  const long long took = TimeOneExchange();
  std::printf("[ measure  ] a new client with every place held: %lld ms\n", took);
  EXPECT_GE(took, 0);
  EXPECT_LT(took, Scaled(2000, slowness));
}

// Tries to log in as the administrator from 127.0.0.1, an address that never
// failed, one connection after another, for at most `withinMs`: the time
// to the first answered login, or -1. A try whose connection is closed or
// replaced before its answer is lost, and the next one starts.
long long FirstAdminLoginWithin(unsigned short port, long long withinMs, int* tries) {
  const Clock::time_point start = Clock::now();
  *tries = 0;
  while (MsSince(start) < withinMs) {
    ++*tries;
    const int left = static_cast<int>(std::max(1LL, withinMs - MsSince(start)));
    ApiClient admin(port);
    if (admin.ReadLine(left) != std::optional<std::string>("successfully connected")) continue;
    const std::string reply = admin.Ask("login(admin,s3cret)",
                                        static_cast<int>(std::max(1LL, withinMs - MsSince(start))));
    if (reply == "login(***, ***)=0") return MsSince(start);
  }
  return -1;
}

// How long the administrator may try during and after a login flood on a
// quiet machine: a bound for one kept out, not a speed (a fifth of a second
// there; 8 s and more on one loaded far beyond its cores, where it follows
// the machine's slowness).
constexpr long long kAdminWithinQuietMs = 30000;

TEST_F(AbuseE2E, FailingLoginsFromMoreAddressesThanTheThrottleOnceHeldDoNotKeepTheAdministratorOut) {
  ASSERT_TRUE(RaiseDescriptorLimit(4096)) << "the test needs 4,096 descriptors";
  // 4,200 addresses, more than the 4,096 the throttle once remembered
  // before it held every other address with them. To be more than it held
  // they must be remembered at once, and a failure is remembered for
  // kDecayMs: every address must fail within that time. A password check
  // costs 9 to 14 ms on a machine loaded far beyond its cores, too much for
  // 4,200 of them in that time, so the first round guesses for the locked
  // account, whose failures need none (6-9 s for the round there); the
  // throttle counts them as any other. Then the flood guesses the
  // administrator's password, the addresses taken in turn, so that each
  // fails again now and then and its further logins are held.
  //
  // The size follows the machine: one that refuses fewer than 70 logins a
  // second (4,200 in the remembered time) cannot have them all remembered
  // at once, however the flood goes, as each failure is remembered for
  // that time from when it came. There the flood goes on from all of them,
  // as many remembered at a time as the server keeps up with; the measure
  // says so, and the administrator must still get in.
  constexpr int kAddresses = 4200;
  constexpr long long kRememberedMs = webkit::LoginThrottle::kDecayMs;
  const long long adminWithinMs = Scaled(kAdminWithinQuietMs, Slowness());
  long long firstRoundMs = -1, duringMs = -1, afterMs = -1;
  int firstRoundFailed = 0, duringTries = 0, afterTries = 0, refused = 0, opened = 0;
  {
    e2e::FailingLoginFlood flood(daemon.ApiPort(), kAddresses, kLocked);
    // An address that has not failed is never held: each first guess is
    // answered at once. Ten minutes bound a server that stopped answering.
    EXPECT_TRUE(WaitUntil(600000, [&] { return flood.FirstRoundMs() >= 0; }))
        << "only " << flood.AddressesRefused() << " of " << kAddresses
        << " addresses had a guess refused in 10 minutes";
    firstRoundMs = flood.FirstRoundMs();
    firstRoundFailed = flood.AddressesRefused();
    // The guesses at the administrator's password under way, held and
    // checked: the first of them refused.
    if (firstRoundMs >= 0) {
      EXPECT_TRUE(WaitUntil(60000, [&] { return flood.Refused() > kAddresses; }))
          << flood.OpenedAfterFirstRound() << " connections after the first round, none refused";
    }
    duringMs = FirstAdminLoginWithin(daemon.ApiPort(), adminWithinMs, &duringTries);
    refused = flood.Refused();
    opened = flood.Opened();
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  afterMs = FirstAdminLoginWithin(daemon.ApiPort(), adminWithinMs, &afterTries);
  // With a second to spare for the server's own clock.
  const bool allRemembered = firstRoundMs >= 0 && firstRoundMs + 1000 < kRememberedMs;
  std::printf("[ measure  ] first round: %d of %d addresses failed, in %lld ms (%s); %d "
              "connections, %d logins refused; administrator during the flood: %lld ms (%d "
              "tries), 5 s after it: %lld ms (%d tries)\n",
              firstRoundFailed, kAddresses, firstRoundMs,
              allRemembered ? "all remembered at once"
                            : "too slow a machine for all to be remembered at once",
              opened, refused, duringMs, duringTries, afterMs, afterTries);
  EXPECT_GE(duringMs, 0) << "no administrator login within " << adminWithinMs
                         << " ms during the flood";
  EXPECT_GE(afterMs, 0) << "no administrator login within " << adminWithinMs
                        << " ms after the flood";
}

TEST_F(AbuseE2E, ALineIsAnsweredOnlyOnTheConnectionItCameFrom) {
  ASSERT_TRUE(RaiseDescriptorLimit(1200)) << "the test needs 1,200 descriptors";
  // 656 connections wanted, 640 to be had: each one the server replaces
  // opens again at once, with a line of its own in flight, so that places
  // are handed over while lines are being answered.
  e2e::ChurningApiClients churn(daemon.ApiPort(), 41, 16);
  ASSERT_TRUE(WaitUntil(30000, [&] { return churn.Greeted() >= 1000; })) << churn.Greeted();
  // Meanwhile an administrator logs in again and again, 20 ms after each
  // greeting, as a client across a network would; a try that gets no
  // greeting or no answer is lost.
  int logins = 0, tries = 0, lost = 0;
  std::vector<std::string> crossed;
  const Clock::time_point start = Clock::now();
  while (MsSince(start) < 15000) {
    ++tries;
    ApiClient admin(daemon.ApiPort());
    const std::optional<std::string> greeting = admin.ReadLine(20000);
    if (greeting != std::optional<std::string>("successfully connected")) {
      ++lost;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!admin.Send("login(admin,s3cret)\r\n")) {
      ++lost;
      continue;
    }
    const std::optional<std::string> reply = admin.ReadLine(20000);
    if (!reply) {
      ++lost;
    } else if (*reply == "login(***, ***)=0") {
      ++logins;
    } else {
      crossed.push_back(*reply);
    }
  }
  const int foreign = churn.Foreign();
  std::printf("[ measure  ] %d connections greeted, %d lines answered; administrator: %d tries, "
              "%d logins, %d lost, %zu answers meant for another; churn: %d lines meant for "
              "another\n",
              churn.Greeted(), churn.Answered(), tries, logins, lost, crossed.size(), foreign);
  for (const std::string& line : churn.ForeignSample()) ADD_FAILURE() << "a churn client got: " << line;
  for (std::size_t i = 0; i < crossed.size() && i < 8; ++i) {
    ADD_FAILURE() << "the administrator got: " << crossed[i];
  }
  EXPECT_EQ(0, foreign);
  EXPECT_TRUE(crossed.empty());
  EXPECT_GT(logins, 0);
  // The administrator's address holds one connection, the churn's sixteen:
  // its connection, slow to log in, is never the one replaced.
  EXPECT_EQ(0, lost);
}

// The daemon's resident size follows what it holds: a sanitizer build keeps
// no freed memory aside in this daemon.
class AbuseE2EMemory : public AbuseE2E {
 protected:
  void SetUp() override {
    const char* options = std::getenv("ASAN_OPTIONS");
    m_SavedOptions = options != nullptr ? std::optional<std::string>(options) : std::nullopt;
    const std::string mine = m_SavedOptions.value_or("") + ":quarantine_size_mb=0";
    ::setenv("ASAN_OPTIONS", mine.c_str(), 1);
    AbuseE2E::SetUp();
  }
  void TearDown() override {
    AbuseE2E::TearDown();
    if (m_SavedOptions) {
      ::setenv("ASAN_OPTIONS", m_SavedOptions->c_str(), 1);
    } else {
      ::unsetenv("ASAN_OPTIONS");
    }
  }

 private:
  std::optional<std::string> m_SavedOptions;
};

TEST_F(AbuseE2EMemory, LoggedInSessionsThatNeverReadDoNotBlowUpMemory) {
  const double slowness = Slowness();
  // 639 sessions: the last place is the checking client's. Three accounts,
  // as one may hold only half of the places and users without the
  // administrator's right three quarters together: 160 administrators, 240
  // readers and 239 viewers, leaving the checking client's login room. Each
  // logs in as soon as it is greeted: a client that has not is let go 30 s
  // after its greeting, while a session has no deadline.
  std::vector<std::unique_ptr<ApiClient>> sessions;
  for (int i = 0; i < 639; ++i) {
    sessions.push_back(ConnectFlooder(i / 16));
    const char* login = i < 160 ? "login(admin,s3cret)"
                        : i % 2 == 0 ? "login(reader,read)"
                                     : "login(viewer,look)";
    // A bound for a daemon that stopped answering, not a speed: a loaded
    // machine's sanitizer build took over 20 s for one of these logins.
    ASSERT_EQ("login(***, ***)=0", sessions.back()->Ask(login, 60000)) << i;
  }
  const long before = ResidentKb(daemon.Pid());
  long most = before;
  long long newClientMs = -1;
  std::string steps;
  {
    std::string lines;
    for (int i = 0; i < 64; ++i) lines += "getvalue(Battery Voltage)\r";
    Flooder flood(FdsOf(sessions), lines);
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      most = std::max(most, ResidentKb(daemon.Pid()));
    }
    // A new client's one request goes ahead of the backlog of those that
    // ask without end (it took 7 s and more when it waited its turn behind
    // every one of them).
    newClientMs = TimeOneExchange(&steps);
  }
  std::printf("[ measure  ] resident size %ld kB before, at most %ld kB during; a new client "
              "%lld ms (%s)\n",
              before, most, newClientMs, steps.c_str());
  EXPECT_LT(most - before, 64 * 1024);
  EXPECT_GE(newClientMs, 0);
  EXPECT_LT(newClientMs, Scaled(4000, slowness));
}

TEST_F(AbuseE2E, TwentyAddressesHoldingTheirWebConnectionsLeaveRoomForAnotherClient) {
  ASSERT_TRUE(RaiseDescriptorLimit(2300)) << "the test needs 2,300 descriptors";
  using Mode = e2e::HoldingClients::Mode;
  for (Mode mode : {Mode::kIdle, Mode::kHeaders, Mode::kBody}) {
    SCOPED_TRACE(e2e::HoldingClients::Name(mode));
    // 320 connections wanted, 256 to be had: every address at its cap of
    // 16 as far as the total lets it, each connection opened again as soon
    // as the server closes it, so that every place is held and changes
    // hands all the time. A flood that wants many more only lengthens the
    // server's queue of connections not yet taken, which any new one waits
    // behind for as long as the machine takes to go through it.
    e2e::HoldingClients flood(daemon.WebPort(), mode, 20, 16);
    ASSERT_TRUE(WaitUntil(20000, [&] { return flood.Opened() >= 320; })) << flood.Opened();
    // Five pages, none kept out: each is answered before the client gives
    // up at 10 s, half the 20 s after which the server closes a holder
    // whose request has not arrived, so a page that waited for a held place
    // to come free would not be. How long they took depends on the machine (quiet:
    // 10-230 ms; a sanitizer build far beyond its cores: 2-7.5 s): it is
    // measured, not held to.
    std::vector<long long> tookMs;
    for (int i = 0; i < 5; ++i) {
      const Clock::time_point asked = Clock::now();
      quellor::test::HttpReply page = quellor::test::HttpGet(
          daemon.WebPort(), "/Contents/status.asp", 10000, webe2e::Authorization("admin", "s3cret"));
      EXPECT_EQ(200, page.Status) << page.Headers;
      tookMs.push_back(MsSince(asked));
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::sort(tookMs.begin(), tookMs.end());
    std::printf("[ measure  ] %s: pages in %lld to %lld ms\n", e2e::HoldingClients::Name(mode),
                tookMs.front(), tookMs.back());
  }
}

TEST_F(AbuseE2E, AWebClientThatSendsItsRequestLateIsNotReplacedByAReconnectFlood) {
  ASSERT_TRUE(RaiseDescriptorLimit(2300)) << "the test needs 2,300 descriptors";
  // Every place taken by strangers from 40 addresses, each connection
  // opened again as soon as the server closes it: new connections keep
  // arriving while a remote client sends its request 50 ms after
  // connecting.
  e2e::HoldingClients flood(daemon.WebPort(), e2e::HoldingClients::Mode::kIdle, 40, 16);
  ASSERT_TRUE(WaitUntil(20000, [&] { return flood.Opened() >= 640; })) << flood.Opened();
  const std::string page = "GET /Contents/status.asp HTTP/1.0\r\n" +
                           webe2e::Authorization("admin", "s3cret") + "\r\n";
  int served = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string reply = ExchangeFrom("127.0.0.100", daemon.WebPort(), page, 10, nullptr, 50);
    if (reply.compare(0, 12, "HTTP/1.0 200") == 0 || reply.compare(0, 12, "HTTP/1.1 200") == 0)
      ++served;
  }
  std::printf("[ measure  ] late client served %d of 10 times\n", served);
  // Before, such a client was the oldest stranger and almost never served.
  EXPECT_GE(served, 9);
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
