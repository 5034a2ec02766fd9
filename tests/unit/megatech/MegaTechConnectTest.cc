// Connecting to the simulated Q1 UPS of each series, and polling it.
#include <gtest/gtest.h>

#include <algorithm>

#include "Q1SimFixture.h"

namespace q1test {
namespace {

using namespace hbt;

// Connects the simulated Q1 UPS of each series through Q1SimTest and checks what the device
// learns. That covers the series it detects, the queries it sends, the values, ranges, alarms and
// command parameters it offers, and how PerformBackgroundProcessing spaces its polls. Holds tests
// membership in an IdentifierSet. Some tests change the simulator's identity or rating between
// StartSim and Probe and then call Connect themselves, so the change is in place before the first
// query.
bool Holds(const IdentifierSet& set, const IDENTIFIER& id) { return set.count(id) != 0; }

TEST_F(Q1SimTest, OrvikUnitIsProbedConnectedAndFullyRead) {
  Connect(Q1Model::kOrvik);
  // The Orvik status reply is 47 bytes against 40 for a QJN unit, and the byte count read while
  // probing is what the series checks compare.
  EXPECT_EQ(storage.Get("LastReadByteCount"), "47");
  EXPECT_TRUE(device->IsOrvikSeries());
  EXPECT_FALSE(device->IsQJNSeries());
  // Probe, series check, rating, identity, then one status and one extra
  // status poll.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"Q1", "Q1", "F", "I", "Q1", "D"}));

  EXPECT_EQ(device->Get(ID_PROTOCOL).strValue, "MegaTech");
  EXPECT_EQ(device->Get(ID_MANUFACTURER).strValue, "HALVARD");
  EXPECT_EQ(device->Get(ID_MODEL).strValue, "OR-1000");
  EXPECT_EQ(device->Get(ID_VERSION).strValue, "2.30");
  EXPECT_EQ(device->Get(IDUPS_INPUT_LINE_COUNT).nValue, 1);

  // Rating "#120.0 012 24.00 60.0".
  EXPECT_DOUBLE_EQ(device->Get(IDUPS_CONFIG_INPUT_VOLTAGE).rValue, 120.0);
  EXPECT_DOUBLE_EQ(device->Get(IDUPS_CONFIG_OUTPUT_VOLTAGE).rValue, 120.0);
  // Input-voltage bands for the 120 V rating: warnings just inside the critical edges at each end.
  ExpectRanges(device->GetVariableInformation(IDUPS_INPUT_VOLTAGE),
               {{MinMax, 60, 170}, {Critical, 60, 75}, {Warning, 75, 105}, {Warning, 144, 159},
                {Critical, 159, 170}});
  ExpectRanges(device->GetVariableInformation(IDUPS_OUTPUT_VOLTAGE),
               {{MinMax, 69.96, 170}, {Critical, 69.96, 99}, {Critical, 140, 170}});
  // Battery bands follow the nominal 24 V, with MinMax from 0 to twice the nominal, 48.
  EXPECT_EQ(device->Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 24);
  ExpectRanges(device->GetVariableInformation(IDUPS_BATTERY_VOLTAGE),
               {{MinMax, 0, 48}, {Warning, 19, 21}, {Critical, 0, 19}, {Critical, 39, 48}});
  // Frequency bands around the rated 60 Hz, not scaled like a battery.
  ExpectRanges(device->GetVariableInformation(IDUPS_INPUT_FREQUENCY),
               {{MinMax, 0, 70}, {Warning, 55, 57}, {Warning, 63, 65}, {Critical, 0, 55},
                {Critical, 65, 70}});

  // Status "(120.3 120.3 120.3 035 60.0 27.4 25.0 00000001".
  EXPECT_DOUBLE_EQ(First(*device, IDUPS_INPUT_VOLTAGE).rValue, 120.3);
  EXPECT_DOUBLE_EQ(First(*device, IDUPS_OUTPUT_VOLTAGE).rValue, 120.3);
  EXPECT_DOUBLE_EQ(First(*device, IDUPS_INPUT_FREQUENCY).rValue, 60.0);
  // 35 % of the rated 12 A.
  EXPECT_DOUBLE_EQ(First(*device, IDUPS_OUTPUT_CURRENT).rValue, 4.2);
  // Orvik status gives load only as the current computed from it, so the load itself is not
  // offered.
  EXPECT_FALSE(device->IsGetSupported(IDUPS_OUTPUT_LOAD));
  EXPECT_DOUBLE_EQ(device->Get(IDUPS_BATTERY_VOLTAGE).rValue, 27.4);
  EXPECT_EQ(device->Get(IDUPS_BATTERY_TEMPERATURE).nValue, 25);
  EXPECT_EQ(device->Get(IDUPS_OUTPUT_SOURCE).strValue, "Normal");
  EXPECT_EQ(device->Get(IDUPS_BATTERY_STATUS).strValue, "OK");
  EXPECT_EQ(device->Get(ID_ALARM_COUNT).nValue, 0);
  EXPECT_EQ(device->Get(ID_ALARMS).GetArray()->size(), 0u);
  // Extra status: capacity as a real, beeper on.
  EXPECT_DOUBLE_EQ(device->Get(IDUPS_BATTERY_CHARGE_REMAINING).rValue, 100.0);
  EXPECT_EQ(device->Get(IDUPS_CONFIG_AUDIBLE_ALARM).strValue, "Enabled");

  // The rating gave the nominal battery voltage; no setting was needed.
  EXPECT_EQ(storage.Get("Nominal Battery Voltage"), "<unset>");

  // The supported-command list and IsCommandSupported are asked separately and need not agree:
  // abort test is listed but not reported as supported, while the deep test is both.
  EXPECT_TRUE(device->IsCommandSupported(IDUPS_COMMAND_DEEPBATTERYTEST));
  EXPECT_TRUE(Holds(device->GetSupportedCommands(), IDUPS_COMMAND_DEEPBATTERYTEST));
  EXPECT_TRUE(Holds(device->GetSupportedCommands(), IDUPS_COMMAND_ABORT_TEST));
  EXPECT_FALSE(device->IsCommandSupported(IDUPS_COMMAND_ABORT_TEST));
  EXPECT_TRUE(device->IsSetSupported(IDUPS_CONFIG_AUDIBLE_ALARM));
  for (const IDENTIFIER& alarm : {IDUPS_ALARM_LOW_BATTERY, IDUPS_ALARM_ON_BYPASS,
                                  IDUPS_ALARM_ON_BATTERY, IDUPS_ALARM_UPS_FAILURE}) {
    EXPECT_TRUE(Holds(device->GetSupportedAlarms(), alarm));
  }

  const auto& shutdown = device->GetCommandParams(IDUPS_COMMAND_SHUTDOWN);
  ASSERT_EQ(shutdown.size(), 1u);
  EXPECT_STREQ(shutdown[0]->GetName(langUSEnglish), "Seconds Until Shutdown");
  // The default and step are in seconds; a 6 s step is the tenth of a minute that the Orvik wire
  // form carries below one minute.
  EXPECT_EQ(shutdown[0]->Default.nValue, 120);
  EXPECT_EQ(shutdown[0]->Step.nValue, 6);
  const auto& restart = device->GetCommandParams(IDUPS_COMMAND_RESTART);
  ASSERT_EQ(restart.size(), 2u);
  EXPECT_STREQ(restart[0]->GetName(langUSEnglish), "Seconds Until Shutdown");
  EXPECT_STREQ(restart[1]->GetName(langUSEnglish), "Minutes Until Restart");
  EXPECT_EQ(restart[1]->Default.nValue, 2);

  // The beeper setting is an enum, and its strings are the only values Set accepts.
  auto* audible = dynamic_cast<CEnumVariableInformationObject*>(
      device->GetVariableInformation(IDUPS_CONFIG_AUDIBLE_ALARM));
  ASSERT_NE(audible, nullptr);
  EXPECT_EQ(audible->Strings, (StringArray{"Disabled", "Enabled"}));
}

// After Connect the round starts over. Five calls send nothing, the sixth polls status (Q1) and
// the seventh polls extra status (D).
TEST_F(Q1SimTest, OrvikPollingRotatesStatusExtraStatusAndFiveIdleSteps) {
  Connect(Q1Model::kOrvik);
  const size_t mark = Mark();
  for (int i = 0; i < 5; ++i) device->PerformBackgroundProcessing();
  EXPECT_TRUE(Commands(mark).empty());
  device->PerformBackgroundProcessing();
  EXPECT_EQ(Commands(mark), std::vector<std::string>{"Q1"});
  device->PerformBackgroundProcessing();
  EXPECT_EQ(Commands(mark), (std::vector<std::string>{"Q1", "D"}));
  EXPECT_EQ(device->GetFailureCount(), 0);
}

// A plain unit has no extra-status poll and no idle run of five, so status goes out on every
// second call.
TEST_F(Q1SimTest, PlainUnitPollsStatusEveryOtherStep) {
  storage.Put("Name", "Server room");
  Connect(Q1Model::kPlain);
  EXPECT_FALSE(device->IsOrvikSeries());
  EXPECT_FALSE(device->IsQJNSeries());
  // The identification query went unanswered (echoed), so the model is the
  // configured name.
  EXPECT_EQ(device->Get(ID_MODEL).strValue, "Server room");
  EXPECT_EQ(device->Get(ID_NAME).strValue, "Server room");
  EXPECT_FALSE(device->IsCommandSupported(IDUPS_COMMAND_DEEPBATTERYTEST));
  EXPECT_FALSE(Holds(device->GetSupportedCommands(), IDUPS_COMMAND_DEEPBATTERYTEST));
  // Without extra status there is no capacity value.
  EXPECT_FALSE(device->IsGetSupported(IDUPS_BATTERY_CHARGE_REMAINING));

  const size_t mark = Mark();
  for (int i = 0; i < 4; ++i) device->PerformBackgroundProcessing();
  EXPECT_EQ(Commands(mark), (std::vector<std::string>{"Q1", "Q1"}));
}

TEST_F(Q1SimTest, QjnUnitIsRecognisedByItsFortyByteStatus) {
  Connect(Q1Model::kQjn);
  // The 40 bytes read while probing mark the QJN series.
  EXPECT_EQ(storage.Get("LastReadByteCount"), "40");
  EXPECT_TRUE(device->IsQJNSeries());
  EXPECT_FALSE(device->IsOrvikSeries());
  // No rating or identity queries for this series.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"Q1", "Q1", "Q1"}));

  EXPECT_DOUBLE_EQ(First(*device, IDUPS_INPUT_VOLTAGE).rValue, 120.3);
  // QJN status gives the load in percent, so no current is derived.
  EXPECT_DOUBLE_EQ(First(*device, IDUPS_OUTPUT_LOAD).rValue, 35.0);
  EXPECT_FALSE(device->IsGetSupported(IDUPS_OUTPUT_CURRENT));
  EXPECT_DOUBLE_EQ(device->Get(IDUPS_BATTERY_VOLTAGE).rValue, 27.4);
  EXPECT_EQ(device->Get(IDUPS_BATTERY_TEMPERATURE).nValue, 25);
  // Without a rating the nominal battery voltage comes from the measured
  // one; a guess from one reading is used but never kept as a setting.
  EXPECT_EQ(device->Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 24);
  EXPECT_EQ(storage.Get("Nominal Battery Voltage"), "<unset>");
  ExpectRanges(device->GetVariableInformation(IDUPS_BATTERY_VOLTAGE),
               {{MinMax, 0, 48}, {Warning, 19, 21}, {Critical, 0, 19}, {Critical, 39, 48}});
  // ... and the frequency bands from the measured frequency.
  ExpectRanges(device->GetVariableInformation(IDUPS_INPUT_FREQUENCY),
               {{MinMax, 0, 70}, {Warning, 55, 57}, {Warning, 63, 65}, {Critical, 0, 55},
                {Critical, 65, 70}});
  // The beeper is not shown for this series.
  EXPECT_FALSE(device->IsGetSupported(IDUPS_CONFIG_AUDIBLE_ALARM));
  EXPECT_FALSE(device->IsSetSupported(IDUPS_CONFIG_AUDIBLE_ALARM));

  // The QJN shutdown parameter is in minutes, matching the whole-minute wire form.
  const auto& shutdown = device->GetCommandParams(IDUPS_COMMAND_SHUTDOWN);
  ASSERT_EQ(shutdown.size(), 1u);
  EXPECT_STREQ(shutdown[0]->GetName(langUSEnglish), "Minutes Until Shutdown");
  auto* minutes = dynamic_cast<CRangedDeviceVariableInformationObject*>(shutdown[0]);
  ASSERT_NE(minutes, nullptr);
  ASSERT_EQ(minutes->Ranges.size(), 1u);
  EXPECT_EQ(minutes->Ranges[0].Min.nValue, 1);
  EXPECT_EQ(minutes->Ranges[0].Max.nValue, 10);
  const auto& restart = device->GetCommandParams(IDUPS_COMMAND_RESTART);
  ASSERT_EQ(restart.size(), 2u);
  auto* restartMinutes = dynamic_cast<CRangedDeviceVariableInformationObject*>(restart[1]);
  ASSERT_NE(restartMinutes, nullptr);
  EXPECT_EQ(restartMinutes->Ranges[0].Max.nValue, 1092);

  // The deep test is listed for this series but not offered.
  EXPECT_TRUE(Holds(device->GetSupportedCommands(), IDUPS_COMMAND_DEEPBATTERYTEST));
  EXPECT_FALSE(device->IsCommandSupported(IDUPS_COMMAND_DEEPBATTERYTEST));
}

TEST_F(Q1SimTest, StatusBitsBecomeAlarmsInBitOrder) {
  Connect(Q1Model::kPlain);
  // The cases pair the bits as follows: 4 is UPS failure, 5 is bypass, 6 is low battery, 7 is on
  // battery and 0 is beeper on. Alarms come out in ascending bit order, and with bits 5 and 7 both
  // set, the output source is Battery.
  const struct {
    std::vector<int> bits;
    std::vector<IDENTIFIER> alarms;
    const char* source;
    const char* battery;
    const char* beeper;
  } cases[] = {
      {{7, 4}, {IDUPS_ALARM_UPS_FAILURE, IDUPS_ALARM_ON_BATTERY}, "Battery", "OK", "Disabled"},
      {{5}, {IDUPS_ALARM_ON_BYPASS}, "Bypass", "OK", "Disabled"},
      {{5, 7}, {IDUPS_ALARM_ON_BYPASS, IDUPS_ALARM_ON_BATTERY}, "Battery", "OK", "Disabled"},
      {{6, 7, 0}, {IDUPS_ALARM_LOW_BATTERY, IDUPS_ALARM_ON_BATTERY}, "Battery", "Low", "Enabled"},
      {{0}, {}, "Normal", "OK", "Enabled"},
  };
  for (const auto& c : cases) {
    // All eight bits are written for each case, so no state carries over from the case before.
    for (int bit = 0; bit < 8; ++bit) {
      const bool set = std::find(c.bits.begin(), c.bits.end(), bit) != c.bits.end();
      sim->ForceStatusBit(bit, set);
    }
    // Plain units poll status on every other step.
    device->PerformBackgroundProcessing();
    device->PerformBackgroundProcessing();
    SCOPED_TRACE(sim->StatusBits());
    const VariableArray* alarms = device->Get(ID_ALARMS).GetArray();
    // The count is checked first, so the index loop below stays within the array.
    ASSERT_EQ(alarms->size(), c.alarms.size());
    for (size_t i = 0; i < c.alarms.size(); ++i) {
      EXPECT_EQ((*alarms)[static_cast<int>(i)]->idValue, c.alarms[i]) << i;
    }
    EXPECT_EQ(device->Get(ID_ALARM_COUNT).nValue, static_cast<int>(c.alarms.size()));
    EXPECT_EQ(device->Get(IDUPS_OUTPUT_SOURCE).strValue, c.source);
    EXPECT_EQ(device->Get(IDUPS_BATTERY_STATUS).strValue, c.battery);
    EXPECT_EQ(device->Get(IDUPS_CONFIG_AUDIBLE_ALARM).strValue, c.beeper);
  }
}

// The identity is changed before Probe and Connect so the first identity query sees it. The stored
// name is then not used for the model, because the identity supplies one.
TEST_F(Q1SimTest, ModelFromTheIdentityHasItsHwnPrefixRenamed) {
  StartSim(Q1Model::kOrvik);
  sim->SetIdentity("HALVARD", "HWN-3000", "");
  device.reset(CMegaTechUPSObject::Probe(false, *link, storage));
  ASSERT_NE(device, nullptr);
  storage.Put("Name", "ignored");
  ASSERT_EQ(DeviceError([&] { device->Connect(); }), NULL_IDENTIFIER);
  // The HWN- prefix is replaced by KZD- and the rest of the model is kept.
  EXPECT_EQ(device->Get(ID_MODEL).strValue, "KZD-3000");
  // An empty version leaves the value alone.
  EXPECT_FALSE(device->IsGetSupported(ID_VERSION));
}

TEST_F(Q1SimTest, RatingWithAnotherVoltageScalesTheBands) {
  StartSim(Q1Model::kOrvik);
  // A 230 V rating with 4 A, a 48 V battery and 50 Hz.
  sim->SetRating(230.0, 4, 48.0, 50.0);
  device.reset(CMegaTechUPSObject::Probe(false, *link, storage));
  ASSERT_NE(device, nullptr);
  // With 230 taken as 240, the output bands double those of the 120 V unit: 69.96 becomes 139.92
  // and 170 becomes 340.
  ASSERT_EQ(DeviceError([&] { device->Connect(); }), NULL_IDENTIFIER);
  // 230 V is taken as 240.
  ExpectRanges(device->GetVariableInformation(IDUPS_OUTPUT_VOLTAGE),
               {{MinMax, 139.92, 340}, {Critical, 139.92, 199}, {Critical, 280, 340}});
  // At 50 Hz every frequency band sits 10 Hz lower than at 60 Hz: warnings 45-47 and 53-55, MinMax
  // 0-60.
  ExpectRanges(device->GetVariableInformation(IDUPS_INPUT_FREQUENCY),
               {{MinMax, 0, 60}, {Warning, 45, 47}, {Warning, 53, 55}, {Critical, 0, 45},
                {Critical, 55, 60}});
  // The nominal battery voltage is taken from the rating's 48.0.
  EXPECT_EQ(device->Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 48);
  // A 35 % load of the rated 4 A gives 1.4 A.
  EXPECT_DOUBLE_EQ(First(*device, IDUPS_OUTPUT_CURRENT).rValue, 4 * 35 / 100.0);
}

}  // namespace
}  // namespace q1test
