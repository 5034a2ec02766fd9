// A driver plug-in whose entry point fails with a device error.
#include "AbstractDevice.h"

extern "C" hbt::CAbstractDeviceObject* CreateDevice(bool, hbt::CAbstractCommunicationsObject&,
                                                    hbt::CPersistentStorageObject& storage) {
  storage.SetString("LastPlugin", "throwing");
  throw new hbt::CDeviceExceptionObject(nullptr, hbt::deCommunications);
}
