// The per-address login throttle: how long an address waits after its
// failures, how the count decays, what a failure reports, and its bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LoginThrottle.h"

namespace {

using webkit::LoginThrottle;

struct Report {
  std::string service, user, address;
};

class Throttle : public ::testing::Test {
 protected:
  Throttle() {
    throttle.SetClock([this] { return now; });
    throttle.SetReporter([this](const std::string& service, const std::string& user,
                                const std::string& address) {
      reports.push_back({service, user, address});
    });
  }
  LoginThrottle throttle;
  // Close to the wrap of the 32-bit clock, so that differences are what counts.
  std::uint32_t now = 0xffffff00u;
  std::vector<Report> reports;
};

TEST_F(Throttle, WaitGrowsWithEachFailureUpToItsCap) {
  const struct {
    unsigned failures;
    std::uint32_t delayMs;
  } cases[] = {{0, 0}, {1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}, {5, 8000}, {7, 8000},
               {4000000000u, 8000}};
  for (const auto& c : cases) EXPECT_EQ(c.delayMs, LoginThrottle::DelayMs(c.failures)) << c.failures;

  EXPECT_EQ(0u, throttle.WaitMs("192.0.2.1"));
  throttle.Failed("API", "admin", "192.0.2.1");
  EXPECT_EQ(1000u, throttle.WaitMs("192.0.2.1"));
  now += 400;
  EXPECT_EQ(600u, throttle.WaitMs("192.0.2.1"));
  throttle.Failed("web", "admin", "192.0.2.1");
  EXPECT_EQ(2000u, throttle.WaitMs("192.0.2.1"));
  for (int i = 0; i < 10; ++i) throttle.Failed("web", "admin", "192.0.2.1");
  EXPECT_EQ(LoginThrottle::kMaxDelayMs, throttle.WaitMs("192.0.2.1"));
  now += LoginThrottle::kMaxDelayMs;
  EXPECT_EQ(0u, throttle.WaitMs("192.0.2.1"));
}

TEST_F(Throttle, OtherAddressesAreNotSlowed) {
  for (int i = 0; i < 5; ++i) throttle.Failed("API", "admin", "192.0.2.1");
  EXPECT_GT(throttle.WaitMs("192.0.2.1"), 0u);
  EXPECT_EQ(0u, throttle.WaitMs("192.0.2.2"));
  EXPECT_EQ(0u, throttle.WaitMs("127.0.0.1"));
}

TEST_F(Throttle, FailuresDecayWhileTheAddressIsQuiet) {
  for (int i = 0; i < 4; ++i) throttle.Failed("API", "admin", "192.0.2.1");
  EXPECT_EQ(4u, throttle.Failures("192.0.2.1"));
  now += LoginThrottle::kDecayMs;
  EXPECT_EQ(3u, throttle.Failures("192.0.2.1"));
  now += 2 * LoginThrottle::kDecayMs;
  EXPECT_EQ(1u, throttle.Failures("192.0.2.1"));
  // The next failure counts on from what is left, not from four.
  throttle.Failed("API", "admin", "192.0.2.1");
  EXPECT_EQ(2000u, throttle.WaitMs("192.0.2.1"));
  now += 10 * LoginThrottle::kDecayMs;
  EXPECT_EQ(0u, throttle.WaitMs("192.0.2.1"));
  EXPECT_EQ(0u, throttle.AddressCount());   // forgotten altogether
}

TEST_F(Throttle, EachFailureIsReportedWithUserAndAddressOnly) {
  throttle.Failed("API", "admin", "192.0.2.1");
  throttle.Failed("web", "root", "2001:db8::1");
  ASSERT_EQ(2u, reports.size());
  EXPECT_EQ("API", reports[0].service);
  EXPECT_EQ("admin", reports[0].user);
  EXPECT_EQ("192.0.2.1", reports[0].address);
  EXPECT_EQ("web", reports[1].service);
  EXPECT_EQ("2001:db8::1", reports[1].address);
  EXPECT_EQ("API: failed login for user \"admin\" from 192.0.2.1",
            LoginThrottle::ReportText("API", "admin", "192.0.2.1"));
  // A name cannot forge a second log line or a different address.
  EXPECT_EQ("web: failed login for user \"x? from 10.0.0.1\\x0Ay\" from 192.0.2.1",
            LoginThrottle::ReportText("web", "x\" from 10.0.0.1\ny", "192.0.2.1"));
  // Nor act on a terminal: C1 controls, raw or UTF-8, and line separators.
  EXPECT_EQ("API: failed login for user \"\\x9B2J\\xC2\\x9B\\xE2\\x80\\xA8\\x1B]0;\" from 192.0.2.1",
            LoginThrottle::ReportText("API", "\x9b" "2J\xc2\x9b\xe2\x80\xa8\x1b]0;", "192.0.2.1"));
  const std::string longName(300, 'a');
  EXPECT_EQ("API: failed login for user \"" + std::string(64, 'a') + "...\" from 192.0.2.1",
            LoginThrottle::ReportText("API", longName, "192.0.2.1"));
  // The trace's text is left for the trace to escape, once.
  EXPECT_EQ("API: failed login for user \"x? ?\x1B]0;\" from 192.0.2.1",
            LoginThrottle::TraceText("API", "x\" \\\x1b]0;", "192.0.2.1"));
  EXPECT_EQ("API: failed login for user \"" + std::string(64, 'a') + "...\" from 192.0.2.1",
            LoginThrottle::TraceText("API", longName, "192.0.2.1"));
}

// Fails once from each of `count` addresses 10.x.y.z counted from `first`,
// `stepMs` apart.
void FailFromMany(LoginThrottle& throttle, std::uint32_t& now, std::size_t first, std::size_t count,
                  std::uint32_t stepMs = 1) {
  for (std::size_t i = first; i < first + count; ++i) {
    throttle.Failed("API", "admin",
                    "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                        std::to_string(i % 256));
    now += stepMs;
  }
}

TEST_F(Throttle, AnAddressThatHasNotFailedIsNeverHeldHoweverManyOthersFail) {
  for (int i = 0; i < 5; ++i) throttle.Failed("web", "admin", "192.0.2.1");
  // A burst from twice as many addresses as are remembered, all within the
  // first address's wait.
  FailFromMany(throttle, now, 0, 2 * LoginThrottle::kMaxAddresses, 0);
  now += 1;
  EXPECT_LE(throttle.AddressCount(), LoginThrottle::kMaxAddresses);
  EXPECT_EQ(0u, throttle.WaitMs("198.51.100.7"));
  EXPECT_EQ(0u, throttle.WaitMs("127.0.0.1"));
  EXPECT_EQ(0u, throttle.Failures("127.0.0.1"));
  // The last of the burst still wait for their own failure.
  EXPECT_EQ(LoginThrottle::kFirstDelayMs - 1, throttle.WaitMs("10.1.255.255"));
}

TEST_F(Throttle, AnAddressIsForgottenEarlyOnlyOnceManyOthersFailedAfterIt) {
  for (int i = 0; i < 5; ++i) throttle.Failed("web", "admin", "192.0.2.1");
  // However the generations fall, this many others failing after it leave
  // its count whole.
  std::size_t others = 0;
  FailFromMany(throttle, now, others, LoginThrottle::kForgetAfterOthers - 1, 0);
  others += LoginThrottle::kForgetAfterOthers - 1;
  EXPECT_EQ(5u, throttle.Failures("192.0.2.1"));
  EXPECT_EQ(LoginThrottle::DelayMs(5), throttle.WaitMs("192.0.2.1"));
  // An address that keeps failing is never forgotten, however many others
  // fail between its failures.
  for (int round = 0; round < 8; ++round) {
    now += LoginThrottle::kMaxDelayMs;
    throttle.Failed("web", "admin", "192.0.2.1");
    FailFromMany(throttle, now, others, LoginThrottle::kForgetAfterOthers - 1, 0);
    others += LoginThrottle::kForgetAfterOthers - 1;
    ASSERT_EQ(6u + round, throttle.Failures("192.0.2.1")) << round;
    ASSERT_LE(throttle.AddressCount(), LoginThrottle::kMaxAddresses);
  }
  // One that falls quiet is forgotten once enough others have failed,
  // so that the table stays bounded.
  FailFromMany(throttle, now, others, LoginThrottle::kMaxAddresses, 0);
  EXPECT_EQ(0u, throttle.Failures("192.0.2.1"));
  EXPECT_LE(throttle.AddressCount(), LoginThrottle::kMaxAddresses);
}

TEST_F(Throttle, LiveAddressesAreKeptWhileDecayedOnesMakeRoom) {
  for (int i = 0; i < 5; ++i) throttle.Failed("web", "admin", "192.0.2.1");
  // Enough others to fill the newer generation, move this address into the
  // older one and fill the newer one again.
  FailFromMany(throttle, now, 0, 2 * LoginThrottle::kForgetAfterOthers - 1, 0);
  ASSERT_EQ(5u, throttle.Failures("192.0.2.1"));
  // Their single failures decay; its five do not yet.
  now += LoginThrottle::kDecayMs + LoginThrottle::kMaxDelayMs;
  FailFromMany(throttle, now, 2 * LoginThrottle::kForgetAfterOthers - 1, 1);
  EXPECT_EQ(4u, throttle.Failures("192.0.2.1"));
  EXPECT_EQ(1u, throttle.Failures("10.0.255.255"));
  EXPECT_EQ(0u, throttle.Failures("10.0.0.0"));
  EXPECT_EQ(2u, throttle.AddressCount());
}

}  // namespace
