// A simulated Q1 UPS that stops answering, answers badly or disappears.
#include <gtest/gtest.h>

#include "Q1SimFixture.h"

namespace q1test {
namespace {

using namespace hbt;
using quellor::sim::PowerState;
using quellor::sim::ReplyFault;

// Adds only a helper to the shared simulator fixture, so that each PollStatusOnce call below
// stands for exactly one status query on a plain unit and failure counts can be checked after
// every call.
class Q1FaultTest : public Q1SimTest {
 protected:
  // Plain units poll status on every other step: one status poll.
  void PollStatusOnce() {
    // Two steps because a plain unit queries status only on every other step; one call alone would
    // sometimes send no query, and the failure count would not move.
    device->PerformBackgroundProcessing();
    device->PerformBackgroundProcessing();
  }
};

// The failure count climbs 1, 2, 3, 4 while the state stays sConnected; only the fifth failure in
// a row changes the state.
TEST_F(Q1FaultTest, FifthFailedPollInARowDropsTheConnection) {
  Connect(Q1Model::kPlain);
  sim->SetReplyFault(ReplyFault::kSilent);
  for (int failures = 1; failures <= 4; ++failures) {
    PollStatusOnce();
    EXPECT_EQ(device->GetFailureCount(), failures);
    EXPECT_EQ(device->GetState(), CAbstractDeviceObject::sConnected);
  }
  PollStatusOnce();
  EXPECT_EQ(device->GetState(), CAbstractDeviceObject::sConnectionFailed);

  // Polling has stopped.
  const size_t mark = Mark();
  PollStatusOnce();
  EXPECT_TRUE(Commands(mark).empty());
}

TEST_F(Q1FaultTest, OneGoodPollClearsTheFailureCount) {
  Connect(Q1Model::kPlain);
  sim->SetReplyFault(ReplyFault::kSilent);
  // Four silent polls leave the device one failure short of being dropped.
  for (int i = 0; i < 4; ++i) PollStatusOnce();
  ASSERT_EQ(device->GetFailureCount(), 4);
  sim->SetReplyFault(ReplyFault::kNone);
  // One good reply resets the count to 0 outright rather than lowering it by one.
  PollStatusOnce();
  EXPECT_EQ(device->GetFailureCount(), 0);
  EXPECT_TRUE(device->IsConnected());
}

TEST_F(Q1FaultTest, DamagedRepliesCountAsFailuresAndChangeNoValue) {
  Connect(Q1Model::kPlain);
  // On battery the input voltage reads 0: a damaged reply that got through
  // would show it.
  sim->SetPowerState(PowerState::kOnBattery);
  // No good poll comes between the three faults, so the expected count keeps rising: 1, 2, 3.
  int failures = 0;
  for (ReplyFault fault : {ReplyFault::kTruncated, ReplyFault::kCorrupted, ReplyFault::kNoise}) {
    SCOPED_TRACE(quellor::sim::ReplyFaultName(fault));
    sim->SetReplyFault(fault);
    PollStatusOnce();
    EXPECT_EQ(device->GetFailureCount(), ++failures);
    // 120.3 is the reading from the last good poll, taken before the switch to battery; any
    // damaged reply that was parsed would have replaced it.
    EXPECT_DOUBLE_EQ(First(*device, IDUPS_INPUT_VOLTAGE).rValue, 120.3);
    EXPECT_EQ(device->Get(IDUPS_OUTPUT_SOURCE).strValue, "Normal");
  }
  sim->SetReplyFault(ReplyFault::kNone);
  PollStatusOnce();
  EXPECT_EQ(device->GetFailureCount(), 0);
  // The first good poll brings in 0.0 and "Battery", which shows the earlier polls did reach the
  // device and were refused.
  EXPECT_DOUBLE_EQ(First(*device, IDUPS_INPUT_VOLTAGE).rValue, 0.0);
  EXPECT_EQ(device->Get(IDUPS_OUTPUT_SOURCE).strValue, "Battery");
}

TEST_F(Q1FaultTest, ConnectWithoutAValidStatusFailsWithDeCommunications) {
  StartSim(Q1Model::kOrvik);
  device.reset(CMegaTechUPSObject::Probe(false, *link, storage));
  ASSERT_NE(device, nullptr);
  sim->SetReplyFault(ReplyFault::kCorrupted);
  // Connect needs one valid status; a corrupted reply makes it report deCommunications and leaves
  // the device unconnected.
  EXPECT_EQ(DeviceError([&] { device->Connect(); }), deCommunications);
  EXPECT_FALSE(device->IsConnected());
}

TEST_F(Q1FaultTest, LinkFailureInsideConnectBecomesDeCommunications) {
  StartSim(Q1Model::kOrvik);
  device.reset(CMegaTechUPSObject::Probe(false, *link, storage));
  ASSERT_NE(device, nullptr);
  // The link is closed between the probe and Connect, so the error comes from the link write
  // rather than from a bad reply.
  link->Close();  // every further write is refused by the link itself
  EXPECT_EQ(DeviceError([&] { device->Connect(); }), deCommunications);
  EXPECT_FALSE(device->IsConnected());
}

TEST_F(Q1FaultTest, VanishedPortCountsAsPollFailuresAndNothingEscapes) {
  Connect(Q1Model::kPlain);
  sim->ClosePort();
  // Five polls on a vanished port: each one must be caught and counted as a failure inside
  // polling, so DeviceError sees nothing thrown, and the fifth drops the connection.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(DeviceError([&] { PollStatusOnce(); }), NULL_IDENTIFIER);
  }
  EXPECT_EQ(device->GetState(), CAbstractDeviceObject::sConnectionFailed);
}

TEST_F(Q1FaultTest, ProbeOfASilentUpsRecordsNothingReceived) {
  StartSim(Q1Model::kOrvik);
  sim->SetReplyFault(ReplyFault::kSilent);
  // A nonzero value is stored first, so reading "0" afterwards proves the probe wrote its own
  // count.
  storage.Put("LastReadByteCount", "47");
  device.reset(CMegaTechUPSObject::Probe(false, *link, storage));
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(storage.Get("LastReadByteCount"), "0");
}

TEST_F(Q1FaultTest, ProbeOnAClosedLinkGivesNullAndWritesNothing) {
  StartSim(Q1Model::kOrvik);
  link->Close();
  device.reset(CMegaTechUPSObject::Probe(false, *link, storage));
  EXPECT_EQ(device, nullptr);
  // A closed link gives no read count at all, unlike a silent UPS, which records "0".
  EXPECT_TRUE(storage.writes.empty());
}

}  // namespace
}  // namespace q1test
