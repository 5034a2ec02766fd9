// The driver against scripted replies on a pty: exact bytes on the wire, and
// replies no simulator gives (wrong lengths, floods, a line that never goes
// quiet).
#include <gtest/gtest.h>

#include <chrono>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "MegaTechUPS.h"
#include "Q1ScriptedUps.h"
#include "Q1TestSupport.h"
#include "support/PacedReply.h"

namespace q1test {
namespace {

using namespace hbt;
using quellor::test::FakeDevice;
using quellor::test::LineState;
using quellor::test::PacedReply;

const std::string kStatus47 = "(120.3 120.3 120.3 035 60.0 27.4 25.0 00000001\r";
const std::string kStatus40 = "(120.3120.3120.303560.027.425.000000001\r";

class Q1ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { link = OpenLink(ups.device.Path()); }

  CMegaTechUPSObject* Probe(bool async = false) {
    device.reset(CMegaTechUPSObject::Probe(async, *link, storage));
    return device.get();
  }

  ScriptedUps ups;
  TestStorage storage;
  std::unique_ptr<CSerialCommunicationsObject> link;
  std::unique_ptr<CMegaTechUPSObject> device;
};

TEST_F(Q1ScriptTest, ProbeSendsCarriageReturnThenQ1AndCountsTheReply) {
  const struct {
    std::string reply;
    bool accepted;
  } cases[] = {
      {kStatus47, true},
      {kStatus40, true},
      {kStatus47.substr(0, 46), false},
      {kStatus47.substr(1) + "x", false},  // 47 bytes without "("
      {kStatus47 + "\r", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    ups.Reply("Q1", c.reply);
    ups.device.ClearReceived();
    EXPECT_EQ(Probe() != nullptr, c.accepted);
    EXPECT_EQ(ups.device.Received(), "\rQ1\r");
    EXPECT_EQ(storage.Get("LastReadByteCount"), std::to_string(c.reply.size()));
  }
}

TEST_F(Q1ScriptTest, AsynchronousProbeSendsAndStoresNothing) {
  ups.Reply("Q1", kStatus47);
  EXPECT_EQ(Probe(true), nullptr);
  EXPECT_FALSE(ups.device.WaitForReceived(1, std::chrono::milliseconds(300)));
  EXPECT_TRUE(storage.writes.empty());
}

TEST_F(Q1ScriptTest, OverlongReplyIsCutAtTheReadLimit) {
  ups.Reply("Q1", std::string(600, '('));
  EXPECT_EQ(Probe(), nullptr);
  EXPECT_EQ(storage.Get("LastReadByteCount"), "128");
}

// A line that never goes quiet: once asked for Q1 it writes noise, an "x"
// every 50 ms, from a thread of its own until stopped, noting when each
// byte went out. (Forty or 47 bytes led by "(" would pass for a status.)
class EndlessStream {
 public:
  using Clock = std::chrono::steady_clock;

  ~EndlessStream() { Stop(); }

  // Runs on the device thread: the first byte at once, the rest from the
  // stream's own thread.
  void Start(FakeDevice& device) {
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (stop_ || thread_.joinable()) return;
    Send(device);
    thread_ = std::thread([this, &device] {
      while (!stop_ && Sent() < kMostBytes) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Send(device);
      }
    });
  }
  void Stop() {
    stop_ = true;
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (thread_.joinable()) thread_.join();
  }
  std::size_t Sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_.size();
  }
  // Bytes on the line by the time given.
  std::size_t SentBy(Clock::time_point when) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const auto& write : sent_) count += write.second <= when ? 1 : 0;
    return count;
  }
  // The longest the line can have been silent for a reader that started
  // waiting no earlier than readFrom, up to until.
  Clock::duration LongestSilence(Clock::time_point readFrom, Clock::time_point until) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::duration longest{};
    Clock::time_point silenceFrom = readFrom;
    for (const auto& write : sent_) {
      if (write.first >= until) break;
      longest = std::max(longest, write.second - silenceFrom);
      silenceFrom = std::max(silenceFrom, write.first);
    }
    return std::max(longest, until - silenceFrom);
  }

 private:
  static constexpr std::size_t kMostBytes = 2400;  // two minutes

  void Send(FakeDevice& device) {
    const auto before = Clock::now();
    device.Write("x");
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.emplace_back(before, Clock::now());
  }

  mutable std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> sent_;
  std::atomic<bool> stop_{false};
  std::mutex threadMutex_;
  std::thread thread_;
};

TEST_F(Q1ScriptTest, LineThatNeverGoesQuietEndsTheReadAtItsDeadline) {
  using std::chrono::milliseconds;
  // The probe drains for a second, then its read has three seconds before
  // it must end; the line is quiet when silent for a second.
  const milliseconds drain(1000);
  const milliseconds deadline(3000);
  const milliseconds quiet(1000);
  bool judged = false;
  for (int attempt = 0; attempt < 5 && !judged; ++attempt) {
    auto stream = std::make_shared<EndlessStream>();
    ups.On("Q1", [stream](FakeDevice& d) { stream->Start(d); });
    const auto start = EndlessStream::Clock::now();
    EXPECT_EQ(Probe(), nullptr);
    const auto took = EndlessStream::Clock::now() - start;
    ups.On("Q1", [](FakeDevice&) {});
    stream->Stop();
    // A stream the machine held up for a quiet second ends the read
    // rightly; such a run proves nothing and is played again.
    if (stream->LongestSilence(start + drain, start + took) >= quiet) continue;
    judged = true;
    // The read ran to its own deadline (counted in whole milliseconds of
    // the driver's clock, so up to one short of it on this one)...
    EXPECT_GE(took, drain + deadline - milliseconds(2));
    // ...taking every byte that came well before it...
    const int count = std::stoi(storage.Get("LastReadByteCount"));
    EXPECT_GE(static_cast<std::size_t>(count), stream->SentBy(start + drain + quiet));
    EXPECT_GT(count, 1);
    // ...and ended there, short of the 128 bytes a read to the stream's
    // end would fill.
    EXPECT_LT(count, 128);
  }
  EXPECT_TRUE(judged) << "the stream never kept the line from going quiet";
}

// Replies whose bytes come in pieces, late or with company: the reply ends
// at its carriage return, a pause within it shorter than the quiet second
// is waited out, and bytes that came together with it stay part of it.
// Pauses are a third of the second they must stay inside, or less.
TEST_F(Q1ScriptTest, RepliesInPiecesLateOrWithStrayBytesGiveTheSameResult) {
  using std::chrono::milliseconds;
  using Piece = PacedReply::Piece;
  // What the read tolerates: the first wait and a quiet second before the
  // reply, a quiet second within it; the probe drains for a second first.
  const milliseconds beforeReply(1100);
  const milliseconds withinReply(1000);
  const milliseconds drain(1000);
  const std::string head = kStatus47.substr(0, 20);
  const std::string tail = kStatus47.substr(20);
  std::vector<Piece> byteByByte;
  for (std::size_t i = 0; i < kStatus47.size(); ++i) {
    byteByByte.push_back({milliseconds(i == 0 ? 0 : 5), kStatus47.substr(i, 1),
                          i == 0 ? beforeReply : withinReply});
  }
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    bool accepted;
    std::size_t count;
  } cases[] = {
      {"cut in the middle, rest after 300 ms",
       {{milliseconds(0), head, beforeReply}, {milliseconds(300), tail, withinReply}}, true, 47},
      {"cut in the middle for good", {{milliseconds(0), head, beforeReply}}, false, 20},
      {"stray bytes right after the reply", {{milliseconds(0), kStatus47 + "xyz", beforeReply}},
       false, 50},
      // Later than the first wait (100 ms), well inside the first wait and
      // the quiet second together.
      {"answered after 350 ms", {{milliseconds(350), kStatus47, beforeReply}}, true, 47},
      {"one byte every 5 ms", byteByByte, true, 47},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool judged = false;
    for (int attempt = 0; attempt < 10 && !judged; ++attempt) {
      auto paced = std::make_shared<PacedReply>(c.pieces);
      ups.On("Q1", [paced](FakeDevice& d) { paced->Play(d); });
      const auto called = PacedReply::Clock::now();
      const bool accepted = Probe() != nullptr;
      ASSERT_TRUE(paced->WaitPlayed(std::chrono::seconds(60)));
      // Whatever the reply left behind is gone before the next query.
      link->ClearInput(1200);
      if (!paced->KeptTiming(called + drain)) continue;
      judged = true;
      EXPECT_EQ(accepted, c.accepted);
      EXPECT_EQ(storage.Get("LastReadByteCount"), std::to_string(c.count));
    }
    EXPECT_TRUE(judged) << "the UPS never kept its pauses within what the read tolerates";
  }
}

// A poll reads the same values whether the status reply comes at once or
// in two pieces with a pause between them.
TEST_F(Q1ScriptTest, AStatusReplyInTwoPiecesStoresTheSameValues) {
  ups.Reply("Q1", kStatus47);
  ASSERT_NE(Probe(), nullptr);
  ASSERT_EQ(DeviceError([&] { device->Connect(); }), NULL_IDENTIFIER);
  const double whole = First(*device, IDUPS_INPUT_FREQUENCY).rValue;
  ups.On("Q1", [](FakeDevice& d) {
    const std::string other = "(121.0 120.3 119.5 035 50.0 26.1 25.0 00000001\r";
    d.Write(other.substr(0, 30));
    d.WriteAfter(std::chrono::milliseconds(300), other.substr(30));
  });
  // A plain unit polls its status every second step.
  device->PerformBackgroundProcessing();
  device->PerformBackgroundProcessing();
  EXPECT_EQ(device->GetFailureCount(), 0);
  EXPECT_DOUBLE_EQ(whole, 60.0);
  EXPECT_DOUBLE_EQ(First(*device, IDUPS_INPUT_FREQUENCY).rValue, 50.0);
  EXPECT_DOUBLE_EQ(First(*device, IDUPS_INPUT_VOLTAGE).rValue, 121.0);
  EXPECT_NEAR(device->Get(IDUPS_BATTERY_VOLTAGE).rValue, 26.1, 1e-4);
}

TEST_F(Q1ScriptTest, ProbeAndQjnConnectAreTracedWhenDebugIsOn) {
  storage.PutIn("Debug", "On", "1");
  ups.Reply("Q1", kStatus40);
  char path[] = "/tmp/quellor-q1-trace-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* trace = fdopen(fd, "w");
  ASSERT_NE(trace, nullptr);
  const TraceLevel level = CDebug::GetTraceLevel();
  CDebug::SetTraceLevel(levelInfo);
  CDebug::SetDefaultOutput(trace);  // the trace owns and closes it
  ASSERT_NE(Probe(), nullptr);
  const IDENTIFIER error = DeviceError([&] { device->Connect(); });
  CDebug::SetDefaultOutput(stderr);
  CDebug::SetTraceLevel(level);
  EXPECT_EQ(error, NULL_IDENTIFIER);

  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  // The reply's carriage return is escaped: a trace line is one line.
  std::string reply = kStatus40;
  if (!reply.empty() && reply.back() == '\r') reply.replace(reply.size() - 1, 1, "\\x0D");
  const std::string probe = "T3:Comm OUT:Q1\nT3:Comm OUT:Q1\nT3:Comm IN:" + reply + "\n";
  EXPECT_EQ(text.compare(0, probe.size(), probe), 0) << text;
  EXPECT_NE(text.find("T3:UPS is QJN Series\n"), std::string::npos) << text;
}

TEST_F(Q1ScriptTest, QjnStatusOfTheWrongLengthIsAPollFailure) {
  ups.Reply("Q1", kStatus40);
  ASSERT_NE(Probe(), nullptr);
  ASSERT_EQ(DeviceError([&] { device->Connect(); }), NULL_IDENTIFIER);
  ASSERT_TRUE(device->IsQJNSeries());

  // 39 bytes: one digit of the status bits missing. A 47-byte reply is not
  // this series' layout either.
  for (const std::string& reply : {kStatus40.substr(0, 38) + "\r", kStatus47}) {
    ups.Reply("Q1", reply);
    device->PerformBackgroundProcessing();
    device->PerformBackgroundProcessing();
  }
  EXPECT_EQ(device->GetFailureCount(), 2);
  for (int i = 0; i < 3; ++i) {
    device->PerformBackgroundProcessing();
    device->PerformBackgroundProcessing();
  }
  EXPECT_EQ(device->GetState(), CAbstractDeviceObject::sConnectionFailed);
}

TEST_F(Q1ScriptTest, CommandsGoOutWithTheirCarriageReturnAndNoReplyIsAwaited) {
  ups.Reply("Q1", kStatus47);
  ups.Reply("F", "#120.0 012 24.00 60.0\r");
  ASSERT_NE(Probe(), nullptr);
  ASSERT_EQ(DeviceError([&] { device->Connect(); }), NULL_IDENTIFIER);
  ASSERT_FALSE(device->IsOrvikSeries());

  ups.device.ClearReceived();
  const auto start = std::chrono::steady_clock::now();
  device->DelayedShutdown(45);
  device->DelayedRestart(120, 30);
  device->Command(IDUPS_COMMAND_GENERALTEST, {});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  const std::string expected = "S.8R9999\rS02R0001\rT\r";
  ASSERT_TRUE(ups.device.WaitForReceived(expected.size(), std::chrono::seconds(30)));
  EXPECT_EQ(ups.device.Received(), expected);
}

// A battery that reads nothing (disconnected, or a unit that does not
// measure it) gives no nominal voltage; the first real reading does, and a
// guess is never stored.
TEST_F(Q1ScriptTest, ZeroBatteryReadingGuessesNoNominalVoltage) {
  const std::string zeroBattery = "(120.3 120.3 120.3 035 60.0 00.0 25.0 00000001\r";
  ups.Reply("Q1", zeroBattery);
  ASSERT_NE(Probe(), nullptr);
  ASSERT_EQ(DeviceError([&] { device->Connect(); }), NULL_IDENTIFIER);
  EXPECT_EQ(device->Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, -1);
  EXPECT_EQ(storage.Get("Nominal Battery Voltage"), "<unset>");

  ups.Reply("Q1", kStatus47);
  // A plain unit: one status poll and one idle step.
  device->PerformBackgroundProcessing();
  device->PerformBackgroundProcessing();
  EXPECT_EQ(device->GetFailureCount(), 0);
  EXPECT_EQ(device->Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 24);
  ExpectRanges(device->GetVariableInformation(IDUPS_BATTERY_VOLTAGE),
               {{MinMax, 0, 48}, {Warning, 19, 21}, {Critical, 0, 19}, {Critical, 39, 48}});
  EXPECT_EQ(storage.Get("Nominal Battery Voltage"), "<unset>");
}

TEST_F(Q1ScriptTest, MalformedRatingAndIdentityAreSkipped) {
  ups.Reply("Q1", kStatus47);
  ups.Reply("F", "#120.0 012\r");
  ups.Reply("I", "#ORVIK           OR-1000    2.30     \r");  // 38 bytes
  ASSERT_NE(Probe(), nullptr);
  ASSERT_EQ(DeviceError([&] { device->Connect(); }), NULL_IDENTIFIER);
  EXPECT_FALSE(device->IsOrvikSeries());
  EXPECT_FALSE(device->IsGetSupported(IDUPS_CONFIG_INPUT_VOLTAGE));
  // No rating: no current without the rated current, the nominal battery
  // voltage from the measured one, the frequency bands from the measured
  // frequency.
  EXPECT_DOUBLE_EQ(First(*device, IDUPS_OUTPUT_CURRENT).rValue, 0.0);
  EXPECT_EQ(device->Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 24);
  ExpectRanges(device->GetVariableInformation(IDUPS_INPUT_FREQUENCY),
               {{MinMax, 0, 70}, {Warning, 55, 57}, {Warning, 63, 65}, {Critical, 0, 55},
                {Critical, 65, 70}});
}

}  // namespace
}  // namespace q1test
