// The real plug-in, loaded the way the service loads it: through the
// driver loader with "Device_DLL_0" naming bin/libDravik.so. This program
// links the suite libraries and nothing of the driver, so the plug-in
// resolves the suite's symbols from here.
#include <gtest/gtest.h>

#include <memory>

#include "KelvaneSim.h"
#include "KelvaneTestSupport.h"
#include "UPSDevice.h"

namespace hbt {
namespace {

using kelvane_test::DeviceErrorOf;
using kelvane_test::MemoryStorage;
using quellor::sim::KelvaneSim;
using quellor::sim::ReplyFault;

// Each test starts with the simulator's charge rates at zero, the simulator started, a link opened
// on its host path, and storage naming the plug-in.
class KelvanePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.SetChargeRates(0, 0);
    sim_.Start();
    link_ = kelvane_test::OpenLink(sim_.HostPath());
    storage_.Put("Device_DLL_0", DRAVIK_PLUGIN);
  }
  // Create must raise no device error. The returned pointer may be null when no UPS answers, and
  // the unique_ptr takes ownership of it.
  std::unique_ptr<CAbstractDeviceObject> Load(bool bAsync = false) {
    CAbstractDeviceObject* device = nullptr;
    EXPECT_EQ(DeviceErrorOf([&] {
                device = CAbstractDeviceObject::Create(bAsync, *link_, storage_);
              }),
              0u);
    return std::unique_ptr<CAbstractDeviceObject>(device);
  }

  KelvaneSim sim_;
  MemoryStorage storage_;
  std::unique_ptr<CSerialCommunicationsObject> link_;
};

TEST_F(KelvanePluginTest, ProbesConnectsAndPollsTheUps) {
  sim_.SetSupportedCodes("24,76", "39");
  auto device = Load();
  ASSERT_TRUE(device);
  // Probing sends exactly one AP1 and stores a read byte count above 5.
  EXPECT_EQ(sim_.Log().Requests("AP1").size(), 1u);
  EXPECT_GT(std::stoi(storage_.Value("LastReadByteCount")), 5);

  auto* ups = dynamic_cast<CUPSDeviceObject*>(device.get());
  ASSERT_NE(ups, nullptr);
  EXPECT_TRUE(ups->IsDelayedRestartSupported());
  ASSERT_EQ(DeviceErrorOf([&] { ups->Connect(); }), 0u);
  EXPECT_TRUE(ups->IsConnected());
  EXPECT_EQ(ups->Get(ID_PROTOCOL).strValue, "HALVARD");
  EXPECT_EQ(ups->Get(ID_NAME).strValue, "SIMUPS");
  EXPECT_NEAR(ups->Get(IDUPS_BATTERY_VOLTAGE).rValue, 27.6, 1e-9);
  EXPECT_EQ(ups->Get(IDUPS_OUTPUT_SOURCE).strValue, "Normal");

  // The log is cleared so that only the background poll is counted, and that poll sends one ST1.
  sim_.Log().Clear();
  ups->PerformBackgroundProcessing();
  EXPECT_EQ(sim_.Log().Requests("ST1").size(), 1u);

  // Exceptions thrown in the plug-in are caught here by type.
  EXPECT_EQ(DeviceErrorOf([&] { ups->DelayedShutdown(-5); }), deInvalidCommandParameter);
  // A delay of 90 is accepted and sends exactly one PSD.
  EXPECT_EQ(DeviceErrorOf([&] { ups->DelayedShutdown(90); }), 0u);
  EXPECT_EQ(sim_.Log().Requests("PSD").size(), 1u);
}

// An asynchronous load returns no device, sends no request and keeps the stored count of 77.
TEST_F(KelvanePluginTest, AnAsynchronousCallerGetsNothing) {
  storage_.Put("LastReadByteCount", "77");
  EXPECT_FALSE(Load(true));
  EXPECT_TRUE(sim_.Log().Requests().empty());
  EXPECT_EQ(storage_.Value("LastReadByteCount"), "77");
}

// A silent line stores a byte count of "0".
TEST_F(KelvanePluginTest, ASilentLineIsNoUpsAndNoBytes) {
  sim_.SetReplyFault(ReplyFault::kSilent);
  EXPECT_FALSE(Load());
  EXPECT_EQ(storage_.Value("LastReadByteCount"), "0");
}

// A truncated reply is not accepted as a UPS and also stores "0".
TEST_F(KelvanePluginTest, AGarbledReplyIsNoUps) {
  sim_.SetReplyFault(ReplyFault::kTruncated);
  EXPECT_FALSE(Load());
  EXPECT_EQ(storage_.Value("LastReadByteCount"), "0");
}

// With the link closed, the stored count of 12 is left unchanged.
TEST_F(KelvanePluginTest, AClosedLinkLeavesTheByteCountAlone) {
  storage_.Put("LastReadByteCount", "12");
  link_->Close();
  EXPECT_FALSE(Load());
  EXPECT_EQ(storage_.Value("LastReadByteCount"), "12");
}

}  // namespace
}  // namespace hbt
