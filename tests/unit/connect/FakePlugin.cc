// A driver plug-in that hands CreateDevice to the test program that loaded
// it (the program exports QuellorTestCreateDevice), so the tests script the
// driver in their own code.
#include <dlfcn.h>

#include "AbstractDevice.h"

extern "C" hbt::CAbstractDeviceObject* CreateDevice(bool bAsync,
                                                    hbt::CAbstractCommunicationsObject& link,
                                                    hbt::CPersistentStorageObject& storage) {
  auto create = reinterpret_cast<CreateDeviceFunction>(dlsym(RTLD_DEFAULT, "QuellorTestCreateDevice"));
  return create != nullptr ? create(bAsync, link, storage) : nullptr;
}
