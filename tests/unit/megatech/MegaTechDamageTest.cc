// Damaged status replies while the UPS is on battery: a reply that lost,
// gained or garbled bytes must never read as a healthy UPS. Each one is a
// poll failure and leaves the output source and the alarms as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MegaTechUPS.h"
#include "Q1ScriptedUps.h"
#include "Q1TestSupport.h"

namespace q1test {
namespace {

using namespace hbt;

// On battery with the battery low and the beeper on.
const std::string kOnBatteryLow = "(000.0 000.0 120.0 035 00.0 22.0 25.0 11000001\r";

struct DamagedReply {
  std::string what;
  std::string reply;
};

std::vector<DamagedReply> DamagedReplies() {
  std::vector<DamagedReply> cases;
  const std::string body = kOnBatteryLow.substr(0, kOnBatteryLow.size() - 1);
  // Cut off at every length; the carriage return went with the tail.
  for (size_t n = 1; n < kOnBatteryLow.size(); ++n) {
    cases.push_back({"cut to " + std::to_string(n) + " bytes", kOnBatteryLow.substr(0, n)});
  }
  // Bytes lost inside the line, the carriage return still arriving.
  for (size_t lost : {1, 5, 7}) {
    cases.push_back({std::to_string(lost) + " status bytes lost",
                     body.substr(0, body.size() - lost) + "\r"});
  }
  std::string letter = kOnBatteryLow;
  letter[3] = 'O';
  cases.push_back({"a digit replaced by a letter", letter});
  std::string bitLetter = kOnBatteryLow;
  bitLetter[39] = 'l';
  cases.push_back({"a status digit replaced by a letter", bitLetter});
  std::string two = kOnBatteryLow;
  two[40] = '2';
  cases.push_back({"a status digit that is not 0 or 1", two});
  cases.push_back({"seven status digits",
                   "(000.0 000.0 120.0 035 00.0 22.0 25.0 1000001 \r"});
  cases.push_back({"nine status digits",
                   "(000.0 000.0 120.0 035 00.0 22.0 25.0 110000010\r"});
  cases.push_back({"nine status digits, one field shorter",
                   "(000.0 000.0 120.0 035 0.0 22.0 25.0 110000001\r"});
  cases.push_back({"extra bytes before the \"(\"", "xx" + kOnBatteryLow});
  cases.push_back({"a byte before the \"(\"", "\x7f" + kOnBatteryLow.substr(1)});
  cases.push_back({"no carriage return at the end", body + " "});
  cases.push_back({"two blanks between fields",
                   "(000.0  000.0 120.0 035 0.0 22.0 25.0 11000001\r"});
  cases.push_back({"a second line after the first", kOnBatteryLow.substr(0, 40) + "\r" +
                                                        kOnBatteryLow.substr(41)});
  return cases;
}

std::vector<IDENTIFIER> Alarms(const CAbstractDeviceObject& device) {
  std::vector<IDENTIFIER> alarms;
  const int count = device.Get(ID_ALARM_COUNT).nValue;
  const VariableArray* list = device.Get(ID_ALARMS).GetArray();
  for (int i = 0; i < count && i < static_cast<int>(list->size()); ++i) {
    alarms.push_back((*list)[i]->idValue);
  }
  std::sort(alarms.begin(), alarms.end(), IDPredictor());
  return alarms;
}

class Q1DamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link = OpenLink(ups.device.Path());
    ups.Reply("Q1", kOnBatteryLow);
    ups.Reply("F", "#120.0 012 24.00 60.0\r");
    device.reset(CMegaTechUPSObject::Probe(false, *link, storage));
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(DeviceError([&] { device->Connect(); }), NULL_IDENTIFIER);
  }

  // A plain unit polls its status on every other step.
  void PollStatusOnce() {
    device->PerformBackgroundProcessing();
    device->PerformBackgroundProcessing();
  }

  ScriptedUps ups;
  TestStorage storage;
  std::unique_ptr<CSerialCommunicationsObject> link;
  std::unique_ptr<CMegaTechUPSObject> device;
};

TEST_F(Q1DamageTest, NoDamagedStatusReplyChangesTheSourceOrAnAlarm) {
  ASSERT_EQ(device->Get(IDUPS_OUTPUT_SOURCE).strValue, "Battery");
  ASSERT_EQ(device->Get(IDUPS_BATTERY_STATUS).strValue, "Low");
  const std::vector<IDENTIFIER> alarms = Alarms(*device);
  ASSERT_EQ(alarms.size(), 2u);

  int failures = 0;
  for (const DamagedReply& c : DamagedReplies()) {
    SCOPED_TRACE(c.what);
    ups.Reply("Q1", c.reply);
    PollStatusOnce();
    EXPECT_EQ(device->GetFailureCount(), ++failures);
    EXPECT_EQ(device->Get(IDUPS_OUTPUT_SOURCE).strValue, "Battery");
    EXPECT_EQ(device->Get(IDUPS_BATTERY_STATUS).strValue, "Low");
    EXPECT_EQ(Alarms(*device), alarms);
    EXPECT_DOUBLE_EQ(device->Get(IDUPS_BATTERY_VOLTAGE).rValue, 22.0);
    if (failures == 4) {
      // A good reply before the fifth failure keeps the connection.
      ups.Reply("Q1", kOnBatteryLow);
      PollStatusOnce();
      ASSERT_EQ(device->GetFailureCount(), 0);
      failures = 0;
    }
    ASSERT_TRUE(device->IsConnected());
  }
}

TEST_F(Q1DamageTest, FiveDamagedRepliesInARowDropTheConnection) {
  ups.Reply("Q1", kOnBatteryLow.substr(0, 42) + "\r");
  for (int i = 0; i < 4; ++i) PollStatusOnce();
  EXPECT_TRUE(device->IsConnected());
  PollStatusOnce();
  EXPECT_EQ(device->GetState(), CAbstractDeviceObject::sConnectionFailed);
  EXPECT_EQ(device->Get(IDUPS_OUTPUT_SOURCE).strValue, "Battery");
}

TEST_F(Q1DamageTest, DamagedReplyOnConnectLeavesTheDeviceUnconnected) {
  ups.Reply("Q1", kOnBatteryLow.substr(0, 40) + "\r");
  std::unique_ptr<CMegaTechUPSObject> fresh(CMegaTechUPSObject::Probe(false, *link, storage));
  EXPECT_EQ(fresh, nullptr);  // the probe wants one of the two lengths
  ups.Reply("Q1", "(000.0 000.0 120.0 035 00.0 22.0 25.0 1100000x\r");
  fresh.reset(CMegaTechUPSObject::Probe(false, *link, storage));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(DeviceError([&] { fresh->Connect(); }), deCommunications);
  EXPECT_FALSE(fresh->IsConnected());
}

}  // namespace
}  // namespace q1test
