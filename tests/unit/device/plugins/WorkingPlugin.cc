// A driver plug-in that builds a device whose protocol names this plug-in.
#include "AbstractDevice.h"

namespace {

// A device that reports "working plug-in" as its protocol, so tests can see which library built
// it. It refuses sets, batches and commands.
class PluginDevice : public hbt::CAbstractDeviceObject {
 public:
  PluginDevice(bool bAsync, hbt::CAbstractCommunicationsObject& link,
               hbt::CPersistentStorageObject& storage)
      : CAbstractDeviceObject(bAsync, link, storage) {
    DeviceVariable(hbt::ID_PROTOCOL).strValue = "working plug-in";
  }
  bool IsSetSupported(const hbt::IDENTIFIER&) const override { return false; }
  // Connecting needs no exchange with the link and goes straight to the connected state.
  void Connect() override { SetState(sConnected); }
  void ProcessBatch(BatchHandle__*) override { Throw(hbt::deSetUnsupported); }
  void Command(const hbt::IDENTIFIER& id, const hbt::CommandParameters& params) override {
    // Parameter errors are raised here first, before the blanket refusal below.
    CheckCommandParams(id, params);
    Throw(hbt::deCommandUnsupported);
  }
  void InternalContinueConnect() override {}
  void InternalPerformBackgroundProcessing() override {}
};

}  // namespace

// extern "C" keeps the name unmangled so the loader can find it. The entry point records "working"
// before returning a device that its caller then owns.
extern "C" hbt::CAbstractDeviceObject* CreateDevice(bool bAsync,
                                                    hbt::CAbstractCommunicationsObject& link,
                                                    hbt::CPersistentStorageObject& storage) {
  storage.SetString("LastPlugin", "working");
  return new PluginDevice(bAsync, link, storage);
}
