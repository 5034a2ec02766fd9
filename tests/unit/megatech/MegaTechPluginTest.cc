// The real plug-in, loaded through the device loader the way the service
// loads it. This program links the suite libraries and not the driver, so
// the plug-in takes the suite's symbols from here.
#include <gtest/gtest.h>

#include "Q1Sim.h"
#include "Q1TestSupport.h"
#include "UPSDevice.h"

namespace q1test {
namespace {

using namespace hbt;
using quellor::sim::Q1Model;
using quellor::sim::Q1Sim;
using quellor::sim::ReplyFault;

// Before each test an Orvik-model simulator is started, a link is opened on its host side, and
// Device_DLL_0 is set to the plug-in so the loader has something to try.
class Q1PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Q1Sim::Options options;
    options.model = Q1Model::kOrvik;
    sim = std::make_unique<Q1Sim>(options);
    sim->Start();
    link = OpenLink(sim->HostPath());
    storage.Put("Device_DLL_0", ORTIVO_PLUGIN);
  }

  void Create(bool async = false) {
    // The device is made through the generic loader entry, not the MegaTech probe, which tests the
    // path the service itself takes.
    device.reset(CAbstractDeviceObject::Create(async, *link, storage));
  }

  TestStorage storage;
  std::unique_ptr<Q1Sim> sim;
  std::unique_ptr<CSerialCommunicationsObject> link;
  std::unique_ptr<CAbstractDeviceObject> device;
};

TEST_F(Q1PluginTest, LoaderFindsTheDriverAndTheServiceCanDriveIt) {
  Create();
  ASSERT_NE(device, nullptr);
  // 47 is the byte count of the usual status reply, so the loader reached the driver's probe.
  EXPECT_EQ(storage.Get("LastReadByteCount"), "47");
  // The cast works only if the object the plug-in built is a CUPSDeviceObject as seen from this
  // program.
  auto* ups = dynamic_cast<CUPSDeviceObject*>(device.get());
  ASSERT_NE(ups, nullptr);
  EXPECT_EQ(ups->Get(ID_PROTOCOL).strValue, "MegaTech");

  ASSERT_EQ(DeviceError([&] { ups->Connect(); }), NULL_IDENTIFIER);
  EXPECT_TRUE(ups->IsConnected());
  EXPECT_EQ(ups->Get(ID_MODEL).strValue, "OR-1000");
  EXPECT_EQ(ups->GetAlarmDescription(IDUPS_ALARM_ON_BATTERY, langUSEnglish), "On Battery");

  // A device exception thrown inside the plug-in is caught here by type.
  EXPECT_EQ(DeviceError([&] { ups->DelayedShutdown(-1); }), deInvalidCommandParameter);

  ASSERT_TRUE(ups->IsDelayedShutdownSupported());
  // The log size is noted so that WaitForRequest only looks at requests sent after this point.
  const size_t mark = sim->Log().Size();
  EXPECT_EQ(DeviceError([&] { ups->DelayedShutdown(120); }), NULL_IDENTIFIER);
  ASSERT_TRUE(sim->Log().WaitForRequest("S", std::chrono::seconds(30), mark));
  ASSERT_TRUE(sim->LastShutdown().has_value());
  // 120 seconds are sent as 2.0 minutes, and a plain shutdown carries 9999 as its restore time.
  EXPECT_DOUBLE_EQ(sim->LastShutdown()->delayMinutes, 2.0);
  EXPECT_EQ(sim->LastShutdown()->restoreMinutes, 9999);
}

TEST_F(Q1PluginTest, LibraryThatDoesNotLoadIsPassedOver) {
  // The first entry cannot load; the loader must go on to Device_DLL_1.
  storage.Put("Device_DLL_0", "/nonexistent/libNothing.so");
  storage.Put("Device_DLL_1", ORTIVO_PLUGIN);
  Create();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Get(ID_PROTOCOL).strValue, "MegaTech");
}

TEST_F(Q1PluginTest, SilentLineGivesNoDeviceAndZeroBytes) {
  sim->SetReplyFault(ReplyFault::kSilent);
  Create();
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(storage.Get("LastReadByteCount"), "0");
}

TEST_F(Q1PluginTest, AsynchronousRequestGivesNoDevice) {
  Create(true);
  EXPECT_EQ(device, nullptr);
  // An asynchronous request stores no byte count at all, which is why this reads "<unset>" rather
  // than "0".
  EXPECT_EQ(storage.Get("LastReadByteCount"), "<unset>");
}

}  // namespace
}  // namespace q1test
