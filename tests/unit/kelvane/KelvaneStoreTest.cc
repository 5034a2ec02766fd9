// Storing replies: field counts, unchecked numbers, the nominal battery
// voltage and the alarm list, without a UPS on the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "AbstractCommunications.h"
#include "KelvaneTestSupport.h"
#include "KelvaneUPSObject.h"

namespace hbt {
namespace {

using kelvane_test::DeviceErrorOf;
using kelvane_test::MemoryStorage;

// Reports itself open with no input, reads nothing and accepts every write in full, so the driver
// can be built and fed replies directly without any line behind it.
class NoLink : public CAbstractCommunicationsObject {
 public:
  bool IsOpen() const override { return true; }
  bool HasInput() const override { return false; }
  void Open() override {}
  void Close() override {}
  using CAbstractCommunicationsObject::Read;
  UINT Read(void*, UINT) override { return 0; }
  UINT Write(const void*, UINT count) override { return count; }
};

class KelvaneStoreTest : public ::testing::Test {
 protected:
  KelvaneStoreTest() : device_(link_, storage_) {}

  // Runs one reply through the driver's own path: the row list for the command, the reply split at
  // commas into fields, then SetDeviceVars. Returns the code of any device exception thrown, or 0.
  DWORD Store(const char* command, const std::string& data) {
    UPSVariableList rows;
    CKelvaneUPSObject::GetVarList(command, rows);
    StringList fields;
    CKelvaneUPSObject::BuildStrList(data.c_str(), fields, ",");
    return DeviceErrorOf([&] { device_.SetDeviceVars(rows, fields); });
  }
  int AlarmCount() { return device_.Get(ID_ALARM_COUNT).nValue; }

  // Declared before device_, so both already exist when the constructor hands them to it, since
  // members are built in declaration order.
  NoLink link_;
  MemoryStorage storage_;
  CKelvaneUPSObject device_;
};

// ST1 has nine rows. Ten fields fail with deUnknownVariableId and store none of them, so the
// voltage stays unsupported. Eight fields store the voltage, 276 as 27.6 V, and leave the ninth
// row, temperature, unset.
TEST_F(KelvaneStoreTest, MoreFieldsThanRowsStoreNothing) {
  EXPECT_EQ(Store("ST1", "0,0,0,0,45,100,276,0,25,1"), deUnknownVariableId);
  EXPECT_FALSE(device_.IsGetSupported(IDUPS_BATTERY_VOLTAGE));
  EXPECT_EQ(Store("ST1", "0,0,0,0,45,100,276,0"), 0u);
  EXPECT_NEAR(device_.Get(IDUPS_BATTERY_VOLTAGE).rValue, 27.6, 1e-9);
  EXPECT_FALSE(device_.IsGetSupported(IDUPS_BATTERY_TEMPERATURE));
}

TEST_F(KelvaneStoreTest, FieldsThatAreNotNumbersLeaveTheValueAlone) {
  ASSERT_EQ(Store("ST1", "0,0,0,0,45,100,276,3,25"), 0u);
  // Every field here is empty, not a number or, in ninth place, too large. The call still succeeds
  // and each value keeps what the first reply gave it.
  ASSERT_EQ(Store("ST1", "x,?,,,abc,,volts,,99999999999999"), 0u);
  EXPECT_EQ(device_.Get(IDHV_BATTERY_CONDITION).strValue, "Good");
  EXPECT_EQ(device_.Get(IDUPS_BATTERY_STATUS).strValue, "OK");
  EXPECT_EQ(device_.Get(IDUPS_BATTERY_MINUTES_REMAINING).nValue, 45);
  EXPECT_NEAR(device_.Get(IDUPS_BATTERY_VOLTAGE).rValue, 27.6, 1e-9);
  EXPECT_EQ(device_.Get(IDUPS_BATTERY_TEMPERATURE).nValue, 25);
}

TEST_F(KelvaneStoreTest, TheNominalBatteryVoltage) {
  // Guessed from the reading: used, not kept.
  ASSERT_EQ(Store("ST1", ",,,,,,139"), 0u);
  // A 13.9 V reading yields a 12 V nominal, and the first of the four voltage ranges then tops out
  // at twice that, 24.
  EXPECT_EQ(device_.Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 12);
  EXPECT_FALSE(storage_.Has("Nominal Battery Voltage"));
  const RangeList& ranges = dynamic_cast<CRangedDeviceVariableInformationObject*>(
                                device_.GetVariableInformation(IDUPS_BATTERY_VOLTAGE))->Ranges;
  ASSERT_EQ(ranges.size(), 4u);
  EXPECT_DOUBLE_EQ(ranges[0].Max.rValue, 24);

  // A reading of nothing guesses nothing.
  ASSERT_EQ(Store("ST1", ",,,,,,0"), 0u);
  EXPECT_EQ(device_.Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 12);
  // Zero is still stored as the reading, 0 V, while the guess stays at 12. A reading of -5
  // likewise changes nothing.
  EXPECT_DOUBLE_EQ(device_.Get(IDUPS_BATTERY_VOLTAGE).rValue, 0);
  ASSERT_EQ(Store("ST1", ",,,,,,-5"), 0u);
  EXPECT_EQ(device_.Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 12);

  // A setting wins over any reading.
  storage_.Put("Nominal Battery Voltage", "48");
  ASSERT_EQ(Store("ST1", ",,,,,,276"), 0u);
  EXPECT_EQ(device_.Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 48);
  // The reference taken earlier now shows the rebuilt list: the 48 V nominal gives a first range
  // maximum of 96.
  EXPECT_DOUBLE_EQ(ranges[0].Max.rValue, 96);
}

TEST_F(KelvaneStoreTest, TheFirstGuessStandsWhileTheBatteryCharges) {
  // A 24 V string floating, then charging at 28 to 28.8 V, then on battery.
  const struct {
    const char* reading;
    double volts;
  } readings[] = {{"272", 27.2}, {"280", 28.0}, {"288", 28.8}, {"276", 27.6}, {"230", 23.0}};
  const RangeList& ranges = dynamic_cast<CRangedDeviceVariableInformationObject*>(
                                device_.GetVariableInformation(IDUPS_BATTERY_VOLTAGE))->Ranges;
  // The first reading, 27.2 V, sets a 24 V nominal. Later readings from 23.0 to 28.8 V keep it and
  // its 48 V first range, and the guess is never written to storage.
  for (const auto& r : readings) {
    SCOPED_TRACE(r.reading);
    ASSERT_EQ(Store("ST1", std::string(",,,,,,") + r.reading), 0u);
    EXPECT_DOUBLE_EQ(device_.Get(IDUPS_BATTERY_VOLTAGE).rValue, r.volts);
    EXPECT_EQ(device_.Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 24);
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_DOUBLE_EQ(ranges[0].Max.rValue, 48);
  }
  EXPECT_FALSE(storage_.Has("Nominal Battery Voltage"));

  // A setting made meanwhile still wins over the guess.
  storage_.Put("Nominal Battery Voltage", "36");
  ASSERT_EQ(Store("ST1", ",,,,,,288"), 0u);
  EXPECT_EQ(device_.Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 36);
}

TEST_F(KelvaneStoreTest, AModelListedInTheVoltageFileIsKept) {
  // mkstemp replaces the X's to make a unique file, whose path goes into AppPath.
  char path[] = "/tmp/kelvane-nomvltgs-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string text = "[Nominal Battery Voltages]\nKelvane 3000=36\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  storage_.Put("AppPath", path);

  // Kelvane 1500 is not listed, so the nominal falls back to the 24 guessed from 27.6 V and
  // nothing is stored. Kelvane 3000 is listed at 36, which wins over the guess and is saved under
  // Nominal Battery Voltage.
  ASSERT_EQ(Store("MOD", "Kelvane 1500"), 0u);
  ASSERT_EQ(Store("ST1", ",,,,,,276"), 0u);
  EXPECT_EQ(device_.Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 24);
  EXPECT_FALSE(storage_.Has("Nominal Battery Voltage"));

  ASSERT_EQ(Store("MOD", "Kelvane 3000"), 0u);
  ASSERT_EQ(Store("ST1", ",,,,,,276"), 0u);
  EXPECT_EQ(device_.Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 36);
  EXPECT_EQ(storage_.Value("Nominal Battery Voltage"), "36");
  unlink(path);
}

TEST_F(KelvaneStoreTest, TheAlarmListIsRebuiltByEachFlagReply) {
  ASSERT_EQ(Store("ST3", "1"), 0u);  // on battery
  ASSERT_EQ(Store("ST5", "0,0,0,0,1,0,0,0,0,0,0,0,0,0,0"), 0u);
  // The ST3 on-battery state and the fifth ST5 flag give two alarms, with bypass-bad first.
  // Seventeen alarms are supported.
  ASSERT_EQ(AlarmCount(), 2);
  EXPECT_EQ((*device_.Get(ID_ALARMS).GetArray())[0]->idValue, IDUPS_ALARM_BYPASS_BAD);
  EXPECT_EQ((*device_.Get(ID_ALARMS).GetArray())[1]->idValue, IDUPS_ALARM_ON_BATTERY);
  EXPECT_EQ(device_.GetSupportedAlarms().size(), 17u);

  // Clearing the ST3 state alone leaves the list as it is. Only an ST5 reply with a value rebuilds
  // it, and a single 0 rebuilds it empty.
  ASSERT_EQ(Store("ST3", "0"), 0u);
  ASSERT_EQ(Store("ST5", ",,,,,,,,,,,,,,"), 0u);  // all empty: the list stays
  EXPECT_EQ(AlarmCount(), 2);
  ASSERT_EQ(Store("ST5", "0"), 0u);
  EXPECT_EQ(AlarmCount(), 0);
}

TEST_F(KelvaneStoreTest, TheReportedNameYieldsToTheSetting) {
  ASSERT_EQ(Store("UID", "ups-a"), 0u);
  EXPECT_EQ(device_.Get(ID_NAME).strValue, "ups-a");
  // Once a Name setting exists, a reported UID is ignored. The setting is not copied into ID_NAME
  // either, which keeps ups-a.
  storage_.Put("Name", "mine");
  ASSERT_EQ(Store("UID", "ups-b"), 0u);
  EXPECT_EQ(device_.Get(ID_NAME).strValue, "ups-a");
}

TEST_F(KelvaneStoreTest, DatesAndEnumerations) {
  // The eighth NOM field, 4, reads as the text shown. The eleventh, 1231, reads as December 31
  // with year 0. ST3 code 9 reads as Other.
  ASSERT_EQ(Store("NOM", ",,,,,,,4,,,1231"), 0u);
  EXPECT_EQ(device_.Get(IDUPS_CONFIG_AUDIBLE_ALARM).strValue, "Disabled Until Low Battery");
  const Date date = device_.Get(IDHV_BATTERY_INSTALL_DATE).dateValue;
  EXPECT_EQ(date.nMonth, 12);
  EXPECT_EQ(date.nDay, 31);
  EXPECT_EQ(date.nYear, 0);
  ASSERT_EQ(Store("ST3", "9"), 0u);
  EXPECT_EQ(device_.Get(IDUPS_OUTPUT_SOURCE).strValue, "Other");
}

TEST_F(KelvaneStoreTest, PerLineFieldsBeforeAnyCountHaveNowhereToGo) {
  // No connection yet, so no line count: line fields are dropped safely.
  ASSERT_EQ(Store("ST2", "0,,600,1200,4,450,601,1201,5,451,602,1202,6,452"), 0u);
  // With no line count the input-voltage array stays empty, and the call still succeeds.
  EXPECT_EQ(device_.Get(IDUPS_INPUT_VOLTAGE).GetArray()->size(), 0u);
}

}  // namespace
}  // namespace hbt
