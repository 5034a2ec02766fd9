/*
 * Tests plug-in loading by CAbstractDeviceObject::Create and CreateFromSetting, which read the
 * numbered "Device_DLL_n" settings and try the shared library each one names. The fixture writes
 * those settings and makes a scratch directory holding a text file named like a library, along
 * with a path that is never created. Each test checks several things: the device returned, the
 * exact keys read (recorded with the "HBT/" prefix), whether a library is still loaded, and the
 * "LastPlugin" setting that each plug-in's entry point writes before it returns or throws.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "AbstractDevice.h"
#include "unit/device/DeviceFakes.h"

namespace hbt {
namespace {

using quellor_test::MemoryStorage;
using quellor_test::Owned;
using quellor_test::SilentLink;

// With RTLD_NOLOAD, dlopen returns a handle only if the library is already loaded and never loads
// it. The handle it returns adds a reference, so it is closed at once to leave the count as it
// was.
bool IsLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char dir[] = "/tmp/quellor-loader-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    scratch = dir;
    notALibrary = scratch + "/libNotALibrary.so";
    // The name ends in .so but the content is text, so dlopen fails on it.
    std::ofstream(notALibrary) << "this is not a shared library\n";
    missing = scratch + "/libMissing.so";
  }
  void TearDown() override {
    std::remove(notALibrary.c_str());
    rmdir(scratch.c_str());
  }

  // Numbers the settings from 0 upward in argument order, so a test lists libraries in the order
  // the loader should try them.
  void Plugins(std::initializer_list<std::string> paths) {
    int n = 0;
    for (const std::string& path : paths) storage.Put("Device_DLL_" + std::to_string(n++), path);
  }

  std::unique_ptr<CAbstractDeviceObject> Create() {
    // false is the bAsync argument handed on to the plug-in's entry point. The caller owns the
    // returned device, and a null result means no device.
    return std::unique_ptr<CAbstractDeviceObject>(CAbstractDeviceObject::Create(false, link, storage));
  }

  std::vector<std::string> KeysRead() const { return storage.reads; }

  SilentLink link;
  MemoryStorage storage;
  std::string scratch, notALibrary, missing;
};

TEST_F(Loader, MissingLibraryIsSkippedForTheNextSetting) {
  // Setting 0 names a file that does not exist and is skipped. Setting 1 then wins, and no key
  // after it is read.
  Plugins({missing, WORKING_PLUGIN});
  auto device = Create();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->Get(ID_PROTOCOL).strValue, "working plug-in");
  EXPECT_EQ(KeysRead(), (std::vector<std::string>{"HBT/Device_DLL_0", "HBT/Device_DLL_1"}));
  EXPECT_TRUE(IsLoaded(WORKING_PLUGIN));
}

TEST_F(Loader, NoFirstSettingMeansNoDevice) {
  // With nothing under setting 0 the search ends before it reaches setting 1.
  storage.Put("Device_DLL_1", WORKING_PLUGIN);
  EXPECT_FALSE(Create());
  EXPECT_EQ(KeysRead(), std::vector<std::string>{"HBT/Device_DLL_0"});
}

TEST_F(Loader, NullReturningPluginIsUnloadedAndTheNextTried) {
  Plugins({NULL_PLUGIN, WORKING_PLUGIN});
  auto device = Create();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->Get(ID_PROTOCOL).strValue, "working plug-in");
  EXPECT_FALSE(IsLoaded(NULL_PLUGIN));
  // The null plug-in wrote "null" first, so "working" shows the next entry point ran after it.
  EXPECT_EQ(storage.values.at("HBT/LastPlugin"), "working");
}

TEST_F(Loader, LibrariesWithoutEntryPointOrNotLibrariesAreSkipped) {
  // A text file and a directory path fail like the library without an entry point, and the search
  // goes on past them.
  Plugins({NO_ENTRY_PLUGIN, notALibrary, scratch, WORKING_PLUGIN});
  auto device = Create();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->Get(ID_PROTOCOL).strValue, "working plug-in");
  EXPECT_FALSE(IsLoaded(NO_ENTRY_PLUGIN));
}

TEST_F(Loader, SearchEndsAtTheFirstEmptySettingWithoutADevice) {
  // Settings 0 to 2 all fail, and setting 3 is empty, so the search stops there. The four keys
  // read are 0 to 3, and setting 4 is never reached.
  Plugins({NULL_PLUGIN, missing, NO_ENTRY_PLUGIN});
  storage.Put("Device_DLL_4", WORKING_PLUGIN);  // behind the gap at 3
  EXPECT_FALSE(Create());
  EXPECT_EQ(KeysRead().back(), "HBT/Device_DLL_3");
  EXPECT_EQ(KeysRead().size(), 4u);
}

// The entry point throws a pointer, so it is caught by pointer type, and Owned takes over the
// deletion. The search stops at setting 0, and the throwing library stays loaded.
TEST_F(Loader, ThrowingEntryPointEndsTheSearchAndReachesTheCaller) {
  Plugins({THROWING_PLUGIN, WORKING_PLUGIN});
  std::unique_ptr<CDeviceExceptionObject> error;
  try {
    Create();
  } catch (CDeviceExceptionObject* e) {
    error = Owned(e);
  }
  ASSERT_TRUE(error) << "the plug-in's exception was not caught by type";
  EXPECT_EQ(error->GetIdentifier(), deCommunications);
  EXPECT_EQ(KeysRead(), std::vector<std::string>{"HBT/Device_DLL_0"});
  EXPECT_EQ(storage.values.at("HBT/LastPlugin"), "throwing");
  EXPECT_TRUE(IsLoaded(THROWING_PLUGIN));

  // Also catchable as the suite's base exception, as the service does.
  try {
    // Runs the throwing entry point a second time to catch the same error through its base class.
    Create();
    ADD_FAILURE() << "no exception";
  } catch (CExceptionObject* e) {
    auto owned = Owned(e);
    EXPECT_NE(dynamic_cast<CDeviceExceptionObject*>(owned.get()), nullptr);
  }
}

// One setting at a time: the outcome of each kind of library, the one key
// read, and what stays loaded.
TEST_F(Loader, OneSettingTellsWhatItsLibraryDid) {
  // Settings 0 to 4 each name a different kind of library. Case 5 has no setting at all.
  Plugins({missing, notALibrary, NO_ENTRY_PLUGIN, NULL_PLUGIN, WORKING_PLUGIN});
  struct Case {
    int n;
    CAbstractDeviceObject::PluginOutcome outcome;
  } cases[] = {
      {0, CAbstractDeviceObject::poSkipped},       {1, CAbstractDeviceObject::poSkipped},
      {2, CAbstractDeviceObject::poSkipped},       {3, CAbstractDeviceObject::poNotRecognised},
      {4, CAbstractDeviceObject::poDevice},        {5, CAbstractDeviceObject::poNoSetting},
  };
  for (const Case& c : cases) {
    // Cleared so that each case shows only the one key its call reads.
    storage.reads.clear();
    CAbstractDeviceObject* raw = nullptr;
    // The outcome comes back as the result and the device through the out pointer. Wrapping it at
    // once makes the test own whatever was built.
    const auto outcome = CAbstractDeviceObject::CreateFromSetting(c.n, false, link, storage, &raw);
    std::unique_ptr<CAbstractDeviceObject> device(raw);
    EXPECT_EQ(outcome, c.outcome) << "setting " << c.n;
    EXPECT_EQ(device != nullptr, c.outcome == CAbstractDeviceObject::poDevice) << "setting " << c.n;
    EXPECT_EQ(KeysRead(), std::vector<std::string>{"HBT/Device_DLL_" + std::to_string(c.n)});
  }
  EXPECT_FALSE(IsLoaded(NO_ENTRY_PLUGIN));
  EXPECT_FALSE(IsLoaded(NULL_PLUGIN));
  EXPECT_TRUE(IsLoaded(WORKING_PLUGIN));
}

TEST_F(Loader, OneSettingPassesTheEntryPointsExceptionOn) {
  Plugins({THROWING_PLUGIN});
  // Starts null so the test can show that a throwing entry point leaves the out pointer untouched.
  CAbstractDeviceObject* device = nullptr;
  std::unique_ptr<CDeviceExceptionObject> error;
  try {
    CAbstractDeviceObject::CreateFromSetting(0, false, link, storage, &device);
  } catch (CDeviceExceptionObject* e) {
    error = Owned(e);
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetIdentifier(), deCommunications);
  EXPECT_EQ(device, nullptr);
  EXPECT_TRUE(IsLoaded(THROWING_PLUGIN));
}

TEST_F(Loader, DeviceFromAPluginWorksAndOutlivesItsDeletion) {
  Plugins({WORKING_PLUGIN});
  auto device = Create();
  ASSERT_TRUE(device);
  device->Connect();
  EXPECT_TRUE(device->IsConnected());
  EXPECT_FALSE(device->IsAsync());
  std::unique_ptr<CDeviceExceptionObject> error;
  try {
    // The plug-in checks parameters before refusing the command, so the error is
    // deInvalidCommandParameter and not deCommandUnsupported. The exception carries the device
    // that raised it.
    device->Command(IDUPS_COMMAND_BYPASS, CommandParameters(2));
  } catch (CDeviceExceptionObject* e) {
    error = Owned(e);
  }
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetIdentifier(), deInvalidCommandParameter);
  EXPECT_EQ(error->GetDevice(), device.get());

  // Deleting the device runs destructor code inside the library, which works only because the
  // library that built it stays loaded.
  device.reset();
  EXPECT_TRUE(IsLoaded(WORKING_PLUGIN));  // the winning library is never unloaded
}

}  // namespace
}  // namespace hbt
