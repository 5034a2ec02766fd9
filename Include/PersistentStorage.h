// String settings through which devices and drivers read and write their
// configuration. The service implements it over its settings file; the
// suite's own section is "HBT". A missing setting reads as "".
#ifndef HBT_PERSISTENTSTORAGE_H
#define HBT_PERSISTENTSTORAGE_H

#include "HBT.h"

namespace hbt {

class CPersistentStorageObject {
 public:
  // A setting of the suite's own section.
  virtual tstring GetString(const char* key) const = 0;
  // A setting of any section.
  virtual tstring GetString(const char* section, const char* key) const = 0;
  // Writes into the suite's own section.
  virtual void SetString(const char* key, const char* value) const = 0;
  virtual ~CPersistentStorageObject();
};

}  // namespace hbt

#endif
