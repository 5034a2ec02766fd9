// What the Kelvane driver tests share: a settings store in memory, a serial
// link on a simulated line, and helpers for the suite's pointer exceptions.
#ifndef QUELLOR_TESTS_UNIT_KELVANE_KELVANETESTSUPPORT_H
#define QUELLOR_TESTS_UNIT_KELVANE_KELVANETESTSUPPORT_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <map>
#include <memory>
#include <string>

#include "AbstractDevice.h"
#include "SerialCommunications.h"

namespace kelvane_test {

class MemoryStorage : public hbt::CPersistentStorageObject {
 public:
  hbt::tstring GetString(const char* key) const override { return GetString("HBT", key); }
  hbt::tstring GetString(const char* section, const char* key) const override {
    auto it = values.find(std::string(section) + "/" + key);
    return it == values.end() ? "" : it->second;
  }
  void SetString(const char* key, const char* value) const override {
    values[std::string("HBT/") + key] = value;
    ++writes[key];
  }

  void Put(const std::string& key, const std::string& value) { values["HBT/" + key] = value; }
  void Put(const std::string& section, const std::string& key, const std::string& value) {
    values[section + "/" + key] = value;
  }
  bool Has(const std::string& key) const { return values.count("HBT/" + key) != 0; }
  std::string Value(const std::string& key) const { return GetString(key.c_str()); }

  mutable std::map<std::string, std::string> values;
  mutable std::map<std::string, int> writes;
};

// A serial link opened on a path, 8N1 at the given rate.
inline std::unique_ptr<hbt::CSerialCommunicationsObject> OpenLink(const std::string& path,
                                                                  unsigned baud = 9600) {
  auto link = std::make_unique<hbt::CSerialCommunicationsObject>(path.c_str(), baud, 8,
                                                                 hbt::parityNone, hbt::stopOne);
  try {
    link->Open();
  } catch (hbt::CExceptionObject* e) {
    delete e;
    ADD_FAILURE() << "cannot open " << path;
  }
  return link;
}

// The code of the device exception the call throws, or 0 when it throws
// none (any other exception fails the test).
inline hbt::DWORD DeviceErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (hbt::CDeviceExceptionObject* e) {
    std::unique_ptr<hbt::CDeviceExceptionObject> owned(e);
    return owned->GetIdentifier();
  } catch (hbt::CExceptionObject* e) {
    std::unique_ptr<hbt::CExceptionObject> owned(e);
    ADD_FAILURE() << "a non-device exception left the driver: " << std::hex
                  << static_cast<hbt::DWORD>(owned->GetIdentifier());
  }
  return 0;
}

// Everything traced at levelInfo or below while call runs.
inline std::string CaptureTrace(const std::function<void()>& call) {
  char path[] = "/tmp/kelvane-trace-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    ADD_FAILURE() << "no temporary file";
    return "";
  }
  FILE* stream = fdopen(fd, "w");
  const hbt::TraceLevel threshold = hbt::CDebug::GetTraceLevel();
  hbt::CDebug::SetTraceLevel(hbt::levelInfo);
  hbt::CDebug::SetDefaultOutput(stream);
  call();
  hbt::CDebug::SetDefaultOutput(stderr);  // closes the file
  hbt::CDebug::SetTraceLevel(threshold);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  return text.str();
}

}  // namespace kelvane_test

#endif
