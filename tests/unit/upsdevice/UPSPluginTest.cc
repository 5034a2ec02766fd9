#include <gtest/gtest.h>

#include "UPSDevice.h"
#include "unit/device/DeviceFakes.h"

namespace hbt {
namespace {

using quellor_test::MemoryStorage;
using quellor_test::SilentLink;

// The service loads a UPS driver and reaches its UPS operations through a
// cast, so the plug-in's class must share the host's UPS type.
TEST(UPSPlugin, LoadedDriverIsAUPSOfTheHost) {
  SilentLink link;
  MemoryStorage storage;
  storage.Put("Device_DLL_0", UPS_PLUGIN);
  std::unique_ptr<CAbstractDeviceObject> device(CAbstractDeviceObject::Create(false, link, storage));
  ASSERT_TRUE(device);
  auto* ups = dynamic_cast<CUPSDeviceObject*>(device.get());
  ASSERT_NE(ups, nullptr);
  EXPECT_EQ(ups->GetKnownVariables().size(), 48u);
  EXPECT_TRUE(ups->IsCommandSupported(IDUPS_COMMAND_SHUTDOWN));
  ASSERT_TRUE(ups->IsDelayedShutdownSupported());
  ups->DelayedShutdown(90);
  EXPECT_EQ(ups->Get(IDUPS_TEST_RESULTS_SUMMARY).strValue, "shutdown in 90");
  EXPECT_EQ(ups->GetAlarmDescription(IDUPS_ALARM_ON_BATTERY, langUSEnglish), "On Battery");
}

}  // namespace
}  // namespace hbt
