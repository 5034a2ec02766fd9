// A UPS driver plug-in: derives from the UPS class it finds in the loading
// process and implements a delayed shutdown.
#include "UPSDevice.h"

namespace {

// A concrete UPS device that the host loads through CreateDevice.
class PluginUPS : public hbt::CUPSDeviceObject {
 public:
  PluginUPS(bool bAsync, hbt::CAbstractCommunicationsObject& link,
            hbt::CPersistentStorageObject& storage)
      : CUPSDeviceObject(bAsync, link, storage) {
    // Registered at construction, so IsCommandSupported answers true straight after loading.
    AddSupportedCommand(hbt::IDUPS_COMMAND_SHUTDOWN);
  }
  bool IsSetSupported(const hbt::IDENTIFIER&) const override { return false; }
  // Goes straight to sConnected without any link traffic.
  void Connect() override { SetState(sConnected); }
  // Any batch of sets is refused with deSetUnsupported.
  void ProcessBatch(BatchHandle__*) override { Throw(hbt::deSetUnsupported); }
  void Command(const hbt::IDENTIFIER& id, const hbt::CommandParameters& params) override {
    // Only checks the parameters against the command; nothing is carried out.
    CheckCommandParams(id, params);
  }
  bool IsDelayedShutdownSupported() const override { return true; }
  // Records the delay as text in the test-results variable, so 90 gives "shutdown in 90", which
  // the test reads back through Get.
  void DelayedShutdown(int nSeconds) override {
    DeviceVariable(hbt::IDUPS_TEST_RESULTS_SUMMARY).strValue =
        "shutdown in " + std::to_string(nSeconds);
  }
  void InternalContinueConnect() override {}
  void InternalPerformBackgroundProcessing() override {}
};

}  // namespace

// C linkage keeps the symbol name unmangled so the loader can find it by name. The caller owns the
// returned object.
extern "C" hbt::CAbstractDeviceObject* CreateDevice(bool bAsync,
                                                    hbt::CAbstractCommunicationsObject& link,
                                                    hbt::CPersistentStorageObject& storage) {
  return new PluginUPS(bAsync, link, storage);
}
