// Shared pieces of the MegaTech driver tests: a settings store in memory,
// a serial link opened on a simulated or scripted UPS, and a way to catch
// the device error an operation throws.
#ifndef QUELLOR_TESTS_UNIT_MEGATECH_Q1TESTSUPPORT_H
#define QUELLOR_TESTS_UNIT_MEGATECH_Q1TESTSUPPORT_H

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AbstractDevice.h"
#include "SerialCommunications.h"

namespace q1test {

class TestStorage : public hbt::CPersistentStorageObject {
 public:
  hbt::tstring GetString(const char* key) const override { return GetString("HBT", key); }
  hbt::tstring GetString(const char* section, const char* key) const override {
    auto it = values.find(std::string(section) + "/" + key);
    return it == values.end() ? "" : it->second;
  }
  void SetString(const char* key, const char* value) const override {
    writes.push_back(std::string(key) + "=" + value);
    values[std::string("HBT/") + key] = value;
  }

  void Put(const std::string& key, const std::string& value) { values["HBT/" + key] = value; }
  void PutIn(const std::string& section, const std::string& key, const std::string& value) {
    values[section + "/" + key] = value;
  }
  std::string Get(const std::string& key) const {
    auto it = values.find("HBT/" + key);
    return it == values.end() ? "<unset>" : it->second;
  }

  mutable std::map<std::string, std::string> values;
  mutable std::vector<std::string> writes;
};

// The serial link the service would open: 2400 bit/s, 8N1.
inline std::unique_ptr<hbt::CSerialCommunicationsObject> OpenLink(const std::string& path,
                                                                  unsigned baud = 2400) {
  auto link = std::make_unique<hbt::CSerialCommunicationsObject>(path.c_str(), baud, 8,
                                                                 hbt::parityNone, hbt::stopOne);
  link->Open();
  return link;
}

// The device error code work throws, NULL_IDENTIFIER when it throws none.
// Any other exception fails the test: a driver may let only device
// exceptions out.
inline hbt::IDENTIFIER DeviceError(const std::function<void()>& work) {
  try {
    work();
  } catch (hbt::CDeviceExceptionObject* e) {
    std::unique_ptr<hbt::CDeviceExceptionObject> owned(e);
    return owned->GetIdentifier();
  } catch (hbt::CExceptionObject* e) {
    std::unique_ptr<hbt::CExceptionObject> owned(e);
    ADD_FAILURE() << "a suite exception other than a device exception escaped";
  } catch (...) {
    ADD_FAILURE() << "a foreign exception escaped";
  }
  return hbt::NULL_IDENTIFIER;
}

struct ExpectedRange {
  hbt::RangeType type;
  double min, max;
};

inline void ExpectRanges(const hbt::CDeviceVariableInformationObject* info,
                         const std::vector<ExpectedRange>& expected) {
  auto* ranged = dynamic_cast<const hbt::CRangedDeviceVariableInformationObject*>(info);
  ASSERT_NE(ranged, nullptr);
  ASSERT_EQ(ranged->Ranges.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ranged->Ranges[i].Type, expected[i].type) << "range " << i;
    EXPECT_NEAR(ranged->Ranges[i].Min.rValue, expected[i].min, 1e-9) << "range " << i;
    EXPECT_NEAR(ranged->Ranges[i].Max.rValue, expected[i].max, 1e-9) << "range " << i;
  }
}

// Element 0 of an array variable.
inline const hbt::SDeviceVariableObject& First(const hbt::CAbstractDeviceObject& device,
                                               const hbt::IDENTIFIER& id) {
  const hbt::VariableArray* elements = device.Get(id).GetArray();
  if (elements->size() == 0) throw std::runtime_error("no elements");
  return *(*elements)[0];
}

}  // namespace q1test

#endif
