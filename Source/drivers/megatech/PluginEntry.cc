// The plug-in's entry point, looked up by name by the device loader.
#include <exception>
#include <memory>

#include "MegaTechUPS.h"

// Only a device exception may leave: everything else means "not this
// driver", and the loader goes on to the next plug-in.
extern "C" __attribute__((visibility("default"))) hbt::CAbstractDeviceObject* CreateDevice(
    bool bAsync, hbt::CAbstractCommunicationsObject& CommObject,
    hbt::CPersistentStorageObject& StorageObject) {
  try {
    return hbt::CMegaTechUPSObject::Probe(bAsync, CommObject, StorageObject);
  } catch (hbt::CDeviceExceptionObject*) {
    throw;
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> e(raw);
  } catch (const std::exception& e) {
    hbt::CDebug::Trace(hbt::levelError, "MegaTech driver: %s\n", e.what());
  } catch (...) {
    hbt::CDebug::Trace(hbt::levelError, "MegaTech driver: unknown failure while probing\n");
  }
  return nullptr;
}
