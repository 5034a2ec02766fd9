// Stand-ins for the peers of a device: a settings store kept in memory that
// records which keys were read, and a link that carries no bytes.
#ifndef QUELLOR_TESTS_UNIT_DEVICE_DEVICEFAKES_H
#define QUELLOR_TESTS_UNIT_DEVICE_DEVICEFAKES_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AbstractCommunications.h"
#include "AbstractDevice.h"

namespace quellor_test {

class MemoryStorage : public hbt::CPersistentStorageObject {
 public:
  hbt::tstring GetString(const char* key) const override {
    return GetString("HBT", key);
  }
  hbt::tstring GetString(const char* section, const char* key) const override {
    reads.push_back(std::string(section) + "/" + key);
    auto it = values.find(std::string(section) + "/" + key);
    return it == values.end() ? "" : it->second;
  }
  void SetString(const char* key, const char* value) const override {
    values[std::string("HBT/") + key] = value;
  }

  void Put(const std::string& key, const std::string& value) { values["HBT/" + key] = value; }

  mutable std::map<std::string, std::string> values;
  mutable std::vector<std::string> reads;
};

class SilentLink : public hbt::CAbstractCommunicationsObject {
 public:
  bool IsOpen() const override { return open; }
  bool HasInput() const override { return false; }
  void Open() override { open = true; }
  void Close() override { open = false; }
  using hbt::CAbstractCommunicationsObject::Read;
  hbt::UINT Read(void*, hbt::UINT) override { return 0; }
  hbt::UINT Write(const void*, hbt::UINT count) override { return count; }

  bool open = false;
};

// Takes ownership of a caught suite exception at once.
template <typename E>
std::unique_ptr<E> Owned(E* e) {
  return std::unique_ptr<E>(e);
}

}  // namespace quellor_test

#endif
