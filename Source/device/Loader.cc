// The driver plug-in loader. Platform code: dynamic loading.
#include <dlfcn.h>

#include <string>

#include "AbstractDevice.h"

namespace hbt {

namespace {

const char kEntryPoint[] = "CreateDevice";

tstring LibrarySetting(const CPersistentStorageObject& storage, int n) {
  const std::string key = "Device_DLL_" + std::to_string(n);
  return storage.GetString(key.c_str());
}

// Unloads a library the search passes over. dlerror is cleared so that a
// failed step leaves no stale message for the process's next dl* caller to
// misread.
void Discard(void* library) {
  if (library) dlclose(library);
  dlerror();
}

}  // namespace

CAbstractDeviceObject::PluginOutcome CAbstractDeviceObject::CreateFromSetting(
    int n, bool bAsync, CAbstractCommunicationsObject& CommObject,
    CPersistentStorageObject& StorageObject, CAbstractDeviceObject** ppDevice) {
  *ppDevice = nullptr;
  const tstring path = LibrarySetting(StorageObject, n);
  if (path.empty()) return poNoSetting;

  void* library = dlopen(path.c_str(), RTLD_NOW);
  if (!library) {
    Discard(nullptr);
    return poSkipped;
  }
  auto entry = reinterpret_cast<CreateDeviceFunction>(dlsym(library, kEntryPoint));
  if (!entry) {
    Discard(library);
    return poSkipped;
  }
  // A CDeviceExceptionObject from the entry point reaches our caller; the
  // library stays loaded because the exception object's code may live in it.
  CAbstractDeviceObject* device = entry(bAsync, CommObject, StorageObject);
  if (!device) {
    Discard(library);
    return poNotRecognised;
  }
  device->m_hLibrary = library;
  *ppDevice = device;
  return poDevice;
}

CAbstractDeviceObject* CAbstractDeviceObject::Create(bool bAsync,
                                                     CAbstractCommunicationsObject& CommObject,
                                                     CPersistentStorageObject& StorageObject) {
  for (int n = 0;; ++n) {
    CAbstractDeviceObject* device = nullptr;
    switch (CreateFromSetting(n, bAsync, CommObject, StorageObject, &device)) {
      case poNoSetting:
        return nullptr;
      case poDevice:
        return device;
      case poSkipped:
      case poNotRecognised:
        break;
    }
  }
}

}  // namespace hbt
