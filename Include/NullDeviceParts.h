// A link that talks to nothing and a settings store that holds nothing, for
// a device object built only to read its tables (and for test doubles that
// need a device but no peer). Reads give nothing, writes go nowhere, every
// setting reads as empty.
#ifndef HBT_NULLDEVICEPARTS_H
#define HBT_NULLDEVICEPARTS_H

#include "AbstractCommunications.h"
#include "PersistentStorage.h"

namespace hbt {

class CNullCommunicationsObject : public CAbstractCommunicationsObject {
 public:
  bool IsOpen() const override { return false; }
  bool HasInput() const override { return false; }
  void Open() override {}
  void Close() override {}
  using CAbstractCommunicationsObject::Read;
  UINT Read(void*, UINT) override { return 0; }
  UINT Write(const void*, UINT) override { return 0; }
};

class CNullStorageObject : public CPersistentStorageObject {
 public:
  tstring GetString(const char*) const override { return tstring(); }
  tstring GetString(const char*, const char*) const override { return tstring(); }
  void SetString(const char*, const char*) const override {}
};

}  // namespace hbt

#endif
