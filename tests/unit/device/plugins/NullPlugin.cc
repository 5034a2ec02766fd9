// A driver plug-in that never recognises the device.
#include "AbstractDevice.h"

extern "C" hbt::CAbstractDeviceObject* CreateDevice(bool, hbt::CAbstractCommunicationsObject&,
                                                    hbt::CPersistentStorageObject& storage) {
  storage.SetString("LastPlugin", "null");
  return nullptr;
}
