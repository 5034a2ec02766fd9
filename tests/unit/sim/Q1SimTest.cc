/*
 * Tests drive a Q1Sim, which speaks a text protocol of carriage-return-terminated commands at 2400
 * baud, through a HostLine. Ask sends a command and returns its reply; Tell sends one that should
 * get no reply and returns whatever arrives anyway. Regexes fix the layouts of the status reply
 * (47 bytes, or 40 without blanks for the kQjn model), the rating reply and the extra reply, and
 * Bits extracts the eight status flags. Tests set the power state, forced bits, identity, model,
 * faults, rate, pacing, delay and chunk gap on the simulator and check the replies and the request
 * log.
 */
#include "Q1Sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <thread>

#include "HostLine.h"
#include "support/WaitUntil.h"

namespace quellor::sim {
namespace {

using namespace std::chrono_literals;
using test::HostLine;

// "(MMM.M NNN.N PPP.P QQQ RR.R SS.S TT.T bbbbbbbb\r"
const std::regex kStatus47(R"(\(\d{3}\.\d \d{3}\.\d \d{3}\.\d \d{3} \d{2}\.\d \d{2}\.\d \d{2}\.\d [01]{8}\r)");
// The same seven numeric fields and eight flags as kStatus47, with no blanks between them, 40
// bytes in all.
const std::regex kStatus40(R"(\(\d{3}\.\d\d{3}\.\d\d{3}\.\d\d{3}\d{2}\.\d\d{2}\.\d\d{2}\.\d[01]{8}\r)");
const std::regex kRating(R"(#\d{3}\.\d \d{3} \d{2}\.\d{2} \d{2}\.\d\r)");
// Looser than the other layouts: numbers of any width, and a final field of upper-case hex digits.
const std::regex kExtra(R"(#[\d.]+ [\d.]+ \d+ [\d.]+ [\d.]+ \d+ [\d.]+ [0-9A-F]+\r)");

// The eight flags are the nine bytes before the end minus the final "\r", i.e. indices 38 to 45 of
// a 47-byte status; anything shorter than nine bytes gives "".
std::string Bits(const std::string& status) {
  return status.size() >= 9 ? status.substr(status.size() - 9, 8) : "";
}

class Q1SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.Start();
    host_ = std::make_unique<HostLine>(sim_.HostPath(), B2400);
  }
  std::string Ask(const std::string& command) { return host_->Ask(command + "\r"); }
  // A command that gets no reply: sent, then the line must stay quiet.
  std::string Tell(const std::string& command) {
    host_->Send(command + "\r");
    return host_->ReadQuiet(200ms, 1s);
  }

  Q1Sim sim_;
  std::unique_ptr<HostLine> host_;
};

TEST_F(Q1SimTest, RepliesHaveTheirFixedLayouts) {
  std::string status = Ask("Q1");
  EXPECT_EQ(status.size(), 47u);
  EXPECT_TRUE(std::regex_match(status, kStatus47)) << status;
  // The default status for an on-line unit, whose last flag is already 1.
  EXPECT_EQ(status, "(120.3 120.3 120.3 035 60.0 27.4 25.0 00000001\r");

  std::string rating = Ask("F");
  EXPECT_TRUE(std::regex_match(rating, kRating)) << rating;
  EXPECT_EQ(rating, "#120.0 012 24.00 60.0\r");

  std::string id = Ask("I");
  ASSERT_EQ(id.size(), 39u) << id;
  EXPECT_EQ(id[0], '#');
  // 39 bytes: '#', a 15-byte maker field at 1..15, a blank at 16, a 10-byte model at 17..26, a
  // blank at 27, a 10-byte version at 28..37, then "\r".
  EXPECT_EQ(id[16], ' ');
  EXPECT_EQ(id[27], ' ');
  EXPECT_EQ(id.substr(17, 10), "OR-1000   ");
  EXPECT_EQ(id.substr(28, 10), "2.30      ");

  std::string extra = Ask("D");
  EXPECT_TRUE(std::regex_match(extra, kExtra)) << extra;
  float f[7];
  // Only the seven numbers are read, and the trailing hex field is left alone.
  int n = std::sscanf(extra.c_str(), "#%f %f %f %f %f %f %f", &f[0], &f[1], &f[2], &f[3], &f[4],
                      &f[5], &f[6]);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(f[5], 100.0f);  // capacity
}

TEST_F(Q1SimTest, IdentityIsPaddedAndCut) {
  sim_.SetIdentity("A MAKER WITH A VERY LONG NAME", "HWN2000", "1.0");
  std::string id = Ask("I");
  ASSERT_EQ(id.size(), 39u);
  // The 29-character maker is cut to its first 15 bytes, and the 7-character model is padded with
  // blanks to 10.
  EXPECT_EQ(id.substr(1, 15), "A MAKER WITH A ");
  EXPECT_EQ(id.substr(17, 10), "HWN2000   ");
}

TEST_F(Q1SimTest, TheQjnModelDropsTheBlanksAndTheIdentification) {
  sim_.SetModel(Q1Model::kQjn);
  std::string status = Ask("Q1");
  EXPECT_EQ(status.size(), 40u);
  EXPECT_TRUE(std::regex_match(status, kStatus40)) << status;
  // Putting the blanks back where a reader would gives the usual layout.
  std::string spaced = status;
  // Positions are ascending and each insert shifts what follows, so each one indexes the growing
  // string: after "(120.3" the blank goes at 6, and the next field then ends at 12.
  for (size_t pos : {6u, 12u, 18u, 22u, 27u, 32u, 37u}) spaced.insert(pos, " ");
  EXPECT_TRUE(std::regex_match(spaced, kStatus47)) << spaced;
  EXPECT_EQ(Ask("I"), "I\r");  // unknown: echoed
  EXPECT_EQ(Ask("D"), "D\r");
  sim_.SetModel(Q1Model::kPlain);
  EXPECT_EQ(Ask("Q1").size(), 47u);
  EXPECT_EQ(Ask("I"), "I\r");
}

TEST_F(Q1SimTest, StatusBitsFollowTheState) {
  const struct {
    PowerState state;
    const char* bits;
    const char* input;
  } table[] = {
      {PowerState::kOnLine, "00000001", "120.3"},
      {PowerState::kOnBattery, "10000001", "000.0"},
      {PowerState::kLowBattery, "11000001", "000.0"},
      {PowerState::kOnLine, "00000001", "120.3"},
  };
  // The last row returns to kOnLine, so the bits and the input field must recover after a low
  // battery.
  for (const auto& row : table) {
    sim_.SetPowerState(row.state);
    std::string status = Ask("Q1");
    EXPECT_TRUE(std::regex_match(status, kStatus47)) << status;
    EXPECT_EQ(Bits(status), row.bits) << PowerStateName(row.state);
    // Bytes 1 to 5 are the first field, which reads 000.0 while on battery.
    EXPECT_EQ(status.substr(1, 5), row.input);
  }
}

TEST_F(Q1SimTest, BitsCanBeForcedOneByOne) {
  const struct {
    int bit;
    const char* bits;
  } table[] = {{4, "00010001"}, {5, "00100001"}, {3, "00001001"}, {7, "10000001"}};
  // The flags are written with bit 7 leftmost, so bit b is character 7 - b, e.g. bit 4 gives
  // "00010001"; nullopt releases the force before the next row.
  for (const auto& row : table) {
    sim_.ForceStatusBit(row.bit, true);
    EXPECT_EQ(Bits(Ask("Q1")), row.bits);
    sim_.ForceStatusBit(row.bit, std::nullopt);
  }
  // Forcing bit 0 to false clears the flag that an on-line unit otherwise shows.
  sim_.ForceStatusBit(0, false);
  EXPECT_EQ(Bits(Ask("Q1")), "00000000");
}

TEST_F(Q1SimTest, BatteryVoltageFallsOnBattery) {
  sim_.SetChargeRates(20.0, 0.0);
  sim_.SetPowerState(PowerState::kOnBattery);
  std::string first = Ask("Q1");
  std::this_thread::sleep_for(500ms);
  std::string second = Ask("Q1");
  // Bytes 28..31 are the sixth field, "27.4" in the default status.
  EXPECT_LT(std::atof(second.substr(28, 4).c_str()), std::atof(first.substr(28, 4).c_str()))
      << first << " / " << second;
}

TEST_F(Q1SimTest, CommandsAreLoggedWithTheirParameters) {
  // ".5" and "0003" become a delay of 0.5 minutes and a restore of 3 minutes, and the shutdown
  // shows as bit 1.
  EXPECT_EQ(Tell("S.5R0003"), "");
  EXPECT_EQ(Bits(Ask("Q1")), "00000011");  // shutdown active
  auto shutdown = sim_.LastShutdown();
  ASSERT_TRUE(shutdown);
  EXPECT_DOUBLE_EQ(shutdown->delayMinutes, 0.5);
  EXPECT_EQ(shutdown->restoreMinutes, 3);
  EXPECT_EQ(Tell("C"), "");
  EXPECT_EQ(Bits(Ask("Q1")), "00000001");
  EXPECT_EQ(Tell("S02R9999"), "");
  EXPECT_EQ(Tell("S10"), "");
  // S10 has no R part, so restoreMinutes reads -1.
  EXPECT_EQ(sim_.LastShutdown()->restoreMinutes, -1);
  EXPECT_EQ(Tell("T"), "");
  // T adds bit 2 while the shutdown from S10 stays pending.
  EXPECT_EQ(Bits(Ask("Q1")), "00000111");  // test running, shutdown still pending
  EXPECT_EQ(Tell("CT"), "");
  EXPECT_EQ(Tell("TL"), "");
  EXPECT_EQ(Tell("T05"), "");
  EXPECT_EQ(Tell("Q"), "");
  // Nothing answers these: the simulator may take them in a moment after
  // the line fell quiet, and takes them in order.
  ASSERT_TRUE(quellor::test::WaitUntil([&] { return !sim_.Log().Requests("Q").empty(); },
                                       std::chrono::seconds(10)));
  EXPECT_FALSE(sim_.BeeperOn());

  // Each S request logs its parameters, the text after "S", and the full bytes including "\r".
  auto shutdowns = sim_.Log().Requests("S");
  ASSERT_EQ(shutdowns.size(), 3u);
  EXPECT_EQ(shutdowns[0].data, ".5R0003");
  EXPECT_EQ(shutdowns[0].bytes, "S.5R0003\r");
  EXPECT_EQ(shutdowns[1].data, "02R9999");
  EXPECT_EQ(shutdowns[2].data, "10");
  for (const char* command : {"C", "T", "CT", "TL", "T05", "Q"})
    EXPECT_EQ(sim_.Log().Requests(command).size(), 1u) << command;
}

TEST_F(Q1SimTest, ShutdownTurnsTheOutputOffAndRestoresIt) {
  sim_.SetPowerState(PowerState::kOnBattery);
  // "S.0R0000" shuts down at once while on battery, and the output field at bytes 13..17 drops to
  // 000.0 until mains returns.
  EXPECT_EQ(Tell("S.0R0000"), "");
  ASSERT_GE(sim_.Log().WaitFor([](const LogEntry& e) { return e.data == "shutdown: output off"; }, 30s),
            0);
  EXPECT_EQ(Ask("Q1").substr(13, 5), "000.0");  // output voltage
  sim_.SetPowerState(PowerState::kOnLine);
  ASSERT_GE(sim_.Log().WaitFor([](const LogEntry& e) { return e.data == "output on"; }, 30s), 0);
  EXPECT_EQ(Ask("Q1").substr(13, 5), "120.3");
}

// The UPS keeps counting while its host is gone (a daemon stopped and
// started again); the next host can cancel the count-down.
TEST_F(Q1SimTest, APendingShutdownOutlivesItsHostAndIsCancelled) {
  EXPECT_EQ(Tell("S03R9999"), "");
  // Tell returns before the command is taken, so the test waits until the simulator reports the
  // shutdown pending before dropping the host.
  ASSERT_TRUE(quellor::test::WaitUntil([&] { return sim_.ShutdownPending(); }, 10s));
  host_.reset();
  host_ = std::make_unique<HostLine>(sim_.HostPath(), B2400);
  EXPECT_TRUE(sim_.ShutdownPending());
  EXPECT_EQ(Tell("C"), "");
  ASSERT_TRUE(quellor::test::WaitUntil([&] { return !sim_.ShutdownPending(); }, 10s));
  EXPECT_TRUE(sim_.OutputOn());
}

TEST_F(Q1SimTest, UnknownCommandsComeBackUnlessEchoIsOff) {
  // An unknown command is echoed back with "\r", and so is S1, whose delay is invalid.
  EXPECT_EQ(Ask("QPI"), "QPI\r");
  EXPECT_EQ(Ask("S1"), "S1\r");  // not a valid delay
  EXPECT_EQ(Tell(""), "");       // a lone carriage return
  sim_.SetEchoUnknown(false);
  EXPECT_EQ(Tell("QPI"), "");
  // A status line coming back at the UPS is never echoed.
  sim_.SetEchoUnknown(true);
  // Even with echo on, a line in the status-reply layout gets no answer.
  EXPECT_EQ(Tell("(120.3 120.3 120.3 035 60.0 27.4 25.0 00000001"), "");
}

TEST_F(Q1SimTest, FaultsShapeTheReplies) {
  sim_.SetReplyFault(ReplyFault::kSilent);
  EXPECT_EQ(Tell("Q1"), "");
  sim_.SetReplyFault(ReplyFault::kTruncated);
  std::string cut = Ask("Q1");
  // A truncated status is shorter than even the 40-byte layout but still ends in "\r".
  EXPECT_LT(cut.size(), 40u);
  EXPECT_EQ(cut.back(), '\r');
  sim_.SetReplyFault(ReplyFault::kCorrupted);
  std::string corrupt = Ask("Q1");
  EXPECT_EQ(corrupt.size(), 47u);
  EXPECT_EQ(corrupt[0], '(');
  float v;
  // A corrupted status keeps its length and opening '(' but its first number cannot be read, so
  // sscanf converts nothing.
  EXPECT_EQ(std::sscanf(corrupt.c_str(), "(%f", &v), 0) << corrupt;
  sim_.SetReplyFault(ReplyFault::kNoise);
  std::string noisy = Ask("Q1");
  EXPECT_GT(noisy.size(), 47u);
  EXPECT_NE(noisy.find('\xFF'), std::string::npos);
  sim_.SetReplyFault(ReplyFault::kTailLost);
  // ReplyTo builds the full reply without sending it; with kTailLost the line carries only its
  // first 41 bytes plus "\r".
  const std::string whole = sim_.ReplyTo("Q1");
  EXPECT_EQ(Ask("Q1"), whole.substr(0, 41) + "\r");
  sim_.SetReplyFault(ReplyFault::kNone);
  EXPECT_TRUE(std::regex_match(Ask("Q1"), kStatus47));
}

TEST_F(Q1SimTest, OnlyItsOwnRateIsUnderstood) {
  for (speed_t speed : {B9600, B1200, B19200, B300}) {
    host_->SetLine(speed);
    EXPECT_EQ(Tell("Q1"), "") << speed;
  }
  EXPECT_TRUE(sim_.Log().Requests("Q1").empty());
  // After SetBaud(9600) the host must also switch before Q1 is understood again.
  sim_.SetBaud(9600);
  host_->SetLine(B9600);
  EXPECT_EQ(Ask("Q1").size(), 47u);
}

TEST_F(Q1SimTest, PacedRepliesTakeTheirLineTime) {
  sim_.SetPacing(true);
  auto start = std::chrono::steady_clock::now();
  std::string status = Ask("Q1");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status.size(), 47u);
  // 47 bytes of 10 bits at 2400 bit/s are 196 ms on a real line.
  EXPECT_GE(took, 150ms);
}

TEST_F(Q1SimTest, DelayedReplies) {
  sim_.SetReplyDelay(300ms);
  host_->Send("Q1\r");
  // Nothing may arrive within the first quiet window of the 300 ms delay; after that the whole
  // 47-byte status comes.
  EXPECT_EQ(host_->ReadQuiet(150ms, 1s), "");
  std::string later = host_->ReadUntil([](const std::string& s) { return s.size() >= 47; }, 30s);
  EXPECT_EQ(later.size(), 47u);
}

TEST_F(Q1SimTest, ARepliesHalvesComeAGapApart) {
  sim_.SetChunkGap(600ms);
  host_->Send("Q1\r");
  // The 47-byte status arrives as 23 bytes, a gap, then the remaining 24, and the final "\r" is in
  // the second part.
  std::string first = host_->ReadUntil([](const std::string& s) { return s.size() >= 23; }, 30s);
  EXPECT_EQ(first.size(), 23u);
  EXPECT_EQ(host_->ReadQuiet(150ms, 1s), "");  // the second half is still held back
  std::string rest = host_->ReadUntil([](const std::string& s) { return s.size() >= 24; }, 30s);
  EXPECT_EQ(rest.size(), 24u);
  EXPECT_EQ((first + rest).back(), '\r');
}

}  // namespace
}  // namespace quellor::sim
