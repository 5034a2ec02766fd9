// One exchange on a real pseudo-terminal: the frame on the wire, how a
// reply is read and when it counts, and the failures of queries and sets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KelvaneTestSupport.h"
#include "KelvaneUPSObject.h"
#include "support/FakeDevice.h"
#include "support/PacedReply.h"

namespace hbt {
namespace {

using namespace std::chrono_literals;
using kelvane_test::DeviceErrorOf;
using kelvane_test::MemoryStorage;
using quellor::test::FakeDevice;
using quellor::test::LineState;
using quellor::test::PacedReply;

// A UPS at the far end that answers each complete frame with a scripted
// reply (by frame; "" answers nothing).
class ScriptedUps {
 public:
  ScriptedUps() {
    device_.OnReceive([this](FakeDevice& device, const std::string& bytes, const LineState&) {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ += bytes;
      auto it = replies_.find(pending_);
      if (it != replies_.end()) {
        pending_.clear();
        it->second(device);
      }
    });
  }
  void Answer(const std::string& frame, const std::string& reply) {
    AnswerWith(frame, [reply](FakeDevice& device) {
      if (!reply.empty()) device.Write(reply);
    });
  }
  // Runs on the device thread when the frame is complete.
  void AnswerWith(const std::string& frame, std::function<void(FakeDevice&)> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[frame] = std::move(answer);
  }
  FakeDevice& Device() { return device_; }

 private:
  std::mutex mutex_;
  std::string pending_;
  std::map<std::string, std::function<void(FakeDevice&)>> replies_;
  FakeDevice device_;
};

class KelvaneTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_ = kelvane_test::OpenLink(ups_.Device().Path());
    ups_.Device().ClearReceived();
  }
  int Exchange(const char* prefix, const char* body, const char* header, int extra) {
    return CKelvaneUPSObject::StaticSendRecv(prefix, body, header, fields_, *link_, false, extra);
  }
  std::vector<std::string> Fields() const { return {fields_.begin(), fields_.end()}; }

  ScriptedUps ups_;
  std::unique_ptr<CSerialCommunicationsObject> link_;
  StringList fields_;
};

const std::string kFifteen = "^D029" + std::string("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");

TEST_F(KelvaneTransportTest, AQueryIsOneFrameAndItsReplyIsSplit) {
  ups_.Answer("^P003ST5", kFifteen + "\r");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Exchange("^P", "ST5", "^D", 1), 35);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(Fields(), std::vector<std::string>(15, "0"));
  EXPECT_EQ(ups_.Device().Received(), "^P003ST5");
  // The trailing byte came with the reply, so no further read waits for it.
  EXPECT_LT(elapsed, 2s);
}

TEST_F(KelvaneTransportTest, WithoutTheTrailingByteTheCountLacksIt) {
  ups_.Answer("^P003ST5", kFifteen);
  EXPECT_EQ(Exchange("^P", "ST5", "^D", 1), 34);
  EXPECT_EQ(Fields().size(), 15u);
}

TEST_F(KelvaneTransportTest, TwoTrailingBytesAreTakenOffTheLine) {
  ups_.Answer("^P003VER", "^D003KV2\r\n");
  EXPECT_EQ(Exchange("^P", "VER", "^D", 2), 10);
  EXPECT_EQ(Fields(), (std::vector<std::string>{"KV2"}));
}

TEST_F(KelvaneTransportTest, NoiseBeforeTheMarkerIsDropped) {
  ups_.Answer("^P003MOD", "\n^D004K\x01" "150\r");
  EXPECT_EQ(Exchange("^P", "MOD", "^D", 1), 12);
  EXPECT_EQ(Fields(), (std::vector<std::string>{"K150"}));
}

TEST_F(KelvaneTransportTest, EmptyDataIsOneEmptyField) {
  ups_.Answer("^P003UBR", "^D000");
  EXPECT_EQ(Exchange("^P", "UBR", "^D", 0), 5);
  EXPECT_EQ(Fields(), (std::vector<std::string>{""}));
}

TEST_F(KelvaneTransportTest, AShortReplyGivesNoFieldsWhateverTheExtraCount) {
  ups_.Answer("^P003ST2", "^D0051,2,\r");
  EXPECT_EQ(Exchange("^P", "ST2", "^D", 1), 10);
  EXPECT_TRUE(fields_.empty());
  ups_.Answer("^P003ST3", "^D00");
  EXPECT_EQ(Exchange("^P", "ST3", "^D", 1), 4);
  EXPECT_TRUE(fields_.empty());
}

TEST_F(KelvaneTransportTest, ALengthDamagedShortIsNoReply) {
  // "^D015" with its "5" lost on the line: the first data character now
  // completes the length, eleven characters look like the whole reply and
  // every field after the first is shifted.
  ups_.Answer("^P003ST1", "^D01" "10,0,0,0,45,100\r");
  EXPECT_EQ(Exchange("^P", "ST1", "^D", 1), 0);
  EXPECT_TRUE(fields_.empty());
  // Characters after the declared end, whatever caused them, the same.
  ups_.Answer("^P003ST2", "^D0011,2,3\r");
  EXPECT_EQ(Exchange("^P", "ST2", "^D", 1), 0);
  EXPECT_TRUE(fields_.empty());
}

TEST_F(KelvaneTransportTest, WrongMarkersAndBadLengthsAreNoReply) {
  ups_.Answer("^P003ST1", "^E0011\r");
  EXPECT_EQ(Exchange("^P", "ST1", "^D", 1), 0);
  ups_.Answer("^P003ST2", "^1\r");
  EXPECT_EQ(Exchange("^P", "ST2", "^D", 1), 0);
  ups_.Answer("^P003ST3", "^D0x11\r");
  EXPECT_EQ(Exchange("^P", "ST3", "^D", 1), 0);
  ups_.Answer("^S004TST1", "^0\r");
  EXPECT_EQ(Exchange("^S", "TST1", "^1", 1), 0);
  EXPECT_TRUE(fields_.empty());
}

TEST_F(KelvaneTransportTest, SilenceEndsAfterTwoEmptyReads) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Exchange("^P", "ST1", "^D", 1), 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 600ms);
  EXPECT_LT(elapsed, 3s);
}

// Replies whose bytes come in pieces, late or with company: a reply is
// complete at its declared length and its trailing byte, a pause within it
// that the reads tolerate is waited out, and bytes that came together with
// it are counted with it.
TEST_F(KelvaneTransportTest, RepliesInPiecesLateOrWithStrayBytesGiveTheSameResult) {
  using std::chrono::milliseconds;
  using Piece = PacedReply::Piece;
  // What the reads tolerate: the silence before a reply, within it, and
  // before its trailing byte once its declared length is in.
  const milliseconds beforeReply(440);
  const milliseconds withinReply(640);
  const milliseconds beforeTrailingByte(220);
  // The drain before the frame is written.
  const milliseconds drain(200);
  const std::string reply = kFifteen + "\r";
  std::vector<Piece> byteByByte;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    byteByByte.push_back({milliseconds(i == 0 ? 0 : 5), reply.substr(i, 1),
                          i == 0 ? beforeReply : i + 1 == reply.size() ? beforeTrailingByte
                                                                       : withinReply});
  }
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    int received;
    std::size_t fields;
  } cases[] = {
      {"cut in the middle, rest after 300 ms",
       {{milliseconds(0), reply.substr(0, 12), beforeReply},
        {milliseconds(300), reply.substr(12), withinReply}},
       35, 15},
      {"cut in the middle for good", {{milliseconds(0), reply.substr(0, 12), beforeReply}}, 12,
       0},
      {"stray bytes right after the trailing byte",
       {{milliseconds(0), reply + "\n\n", beforeReply}}, 37, 15},
      {"answered after 300 ms", {{milliseconds(300), reply, beforeReply}}, 35, 15},
      {"trailing byte after 100 ms",
       {{milliseconds(0), kFifteen, beforeReply}, {milliseconds(100), "\r", beforeTrailingByte}},
       35, 15},
      {"one byte every 5 ms", byteByByte, 35, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool judged = false;
    for (int attempt = 0; attempt < 10 && !judged; ++attempt) {
      auto paced = std::make_shared<PacedReply>(c.pieces);
      ups_.AnswerWith("^P003ST5", [paced](FakeDevice& d) { paced->Play(d); });
      const auto called = PacedReply::Clock::now();
      const int received = Exchange("^P", "ST5", "^D", 1);
      // Whatever is left of the reply goes before the next exchange's drain.
      ASSERT_TRUE(paced->WaitPlayed(std::chrono::seconds(60)));
      if (!paced->KeptTiming(called + drain)) continue;
      judged = true;
      EXPECT_EQ(received, c.received);
      EXPECT_EQ(Fields().size(), c.fields);
    }
    EXPECT_TRUE(judged) << "the UPS never kept its pauses within what the reads tolerate";
  }
}

TEST_F(KelvaneTransportTest, ABodyThatCannotBeFramedIsNotSent) {
  EXPECT_EQ(Exchange("^S", "UIDa^S003ST1", "^1", 1), 0);
  EXPECT_EQ(Exchange("^S", std::string(1000, 'A').c_str(), "^1", 1), 0);
  EXPECT_EQ(ups_.Device().Received(), "");
}

TEST_F(KelvaneTransportTest, AnEndlessStreamIsCutOff) {
  // A UPS that never stops sending noise after a valid header.
  ups_.Answer("^P003ST1", "^D999");
  std::atomic<bool> stop{false};
  std::thread noise([&] {
    while (!stop) {
      ups_.Device().Write(std::string(64, '\x01'));
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const int received = Exchange("^P", "ST1", "^D", 1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stop = true;
  noise.join();
  EXPECT_GT(received, 0);
  EXPECT_TRUE(fields_.empty());
  EXPECT_LT(elapsed, 20s);
}

TEST_F(KelvaneTransportTest, TheFrameTraceShowsControlBytes) {
  const std::string trace = kelvane_test::CaptureTrace(
      [] { DumpCommBuffer("COMMOUT>>", "^S004UID\x07\xff"); });
  EXPECT_NE(trace.find("COMMOUT>>^S004UID[0x7][0xFFFFFFFF]\n"), std::string::npos) << trace;
}

TEST_F(KelvaneTransportTest, TracedExchangesShowTheFrameAndTheKeptReply) {
  ups_.Answer("^P003VER", "\n^D003KV2\r");
  const std::string trace = kelvane_test::CaptureTrace([&] {
    CKelvaneUPSObject::StaticSendRecv("^P", "VER", "^D", fields_, *link_, true, 1);
  });
  EXPECT_NE(trace.find("COMMOUT>>^P003VER\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("COMMIN>>>^D003KV2\n"), std::string::npos) << trace;
}

// The device-level wrappers: a driver object on the same line.
class KelvaneExchangeTest : public KelvaneTransportTest {
 protected:
  void SetUp() override {
    KelvaneTransportTest::SetUp();
    ups_.Device().ClearReceived();
    device_ = std::make_unique<CKelvaneUPSObject>(*link_, storage_);
  }
  MemoryStorage storage_;
  std::unique_ptr<CKelvaneUPSObject> device_;
};

TEST_F(KelvaneExchangeTest, AnIncompleteReplyFailsTheQuery) {
  ups_.Answer("^P003ST2", "^D0051,2,\r");
  StringList fields;
  EXPECT_EQ(DeviceErrorOf([&] { device_->SendResponseCommand("ST2", fields); }),
            deCommunications);
  ups_.Answer("^P003ST2", "^D0051,2,3\r");
  EXPECT_EQ(DeviceErrorOf([&] { device_->SendResponseCommand("ST2", fields); }), 0u);
  EXPECT_EQ(fields.size(), 3u);
}

TEST_F(KelvaneExchangeTest, OnlyACaretOneAcknowledges) {
  ups_.Answer("^S005TST-1", "^1\r");
  EXPECT_EQ(DeviceErrorOf([&] { device_->SetCommand("TST", "-1"); }), 0u);
  ups_.Answer("^S004TST1", "^0\r");
  EXPECT_EQ(DeviceErrorOf([&] { device_->SetCommand("TST", "1"); }), deCommunications);
  ups_.Answer("^S004TST2", "1^1\r");
  EXPECT_EQ(DeviceErrorOf([&] { device_->SetCommand("TST", "2"); }), deCommunications);
}

TEST_F(KelvaneExchangeTest, UnframableBodiesAreInvalidParameters) {
  EXPECT_EQ(DeviceErrorOf([&] { device_->SetCommand("UID", "a\rb"); }), deInvalidCommandParameter);
  EXPECT_EQ(DeviceErrorOf([&] { device_->SetCommand("UID", "x^1"); }), deInvalidCommandParameter);
  EXPECT_EQ(DeviceErrorOf([&] { device_->SetCommand("UID", std::string(997, 'n').c_str()); }),
            deInvalidCommandParameter);
  EXPECT_EQ(ups_.Device().Received(), "");
}

TEST_F(KelvaneExchangeTest, TheExtraByteSettingIsReadForEveryExchange) {
  struct Case { const char* setting; bool present; int count; };
  // Not a whole number reads as not set, never as the digits it starts with.
  const Case cases[] = {{"", false, 1},      {"", true, 1},         {"0", true, 0},
                        {"abc", true, 1},    {"2", true, 2},        {"-2", true, 0},
                        {"2 bytes", true, 1}, {"99999", true, 1024}, {" 3 ", true, 3}};
  for (const Case& c : cases) {
    MemoryStorage storage;
    if (c.present) storage.Put("Kelvane Read Extra Bytes", c.setting);
    EXPECT_EQ(CKelvaneUPSObject::ReadExtraByteCount(storage), c.count) << c.setting;
  }
}

TEST_F(KelvaneExchangeTest, AClosedLinkIsACommunicationsFailure) {
  link_->Close();
  StringList fields;
  EXPECT_EQ(DeviceErrorOf([&] { device_->SendResponseCommand("ST1", fields); }),
            deCommunications);
  EXPECT_EQ(DeviceErrorOf([&] { device_->SetCommand("TST", "1"); }), deCommunications);
}

}  // namespace
}  // namespace hbt
