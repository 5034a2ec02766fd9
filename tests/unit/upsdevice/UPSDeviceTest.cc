/*
 * Checks the fixed catalog the UPS device class provides on its own: which variables it knows, how
 * each one is described, its ranges and enumerations, its alarm and command texts, and its refusal
 * of delayed operations. BareUPS supplies the driver's pure operations as no-ops and never adds a
 * supported variable, alarm or command, so every answer comes from the base class. Each test gets
 * a BareUPS built over a SilentLink and a MemoryStorage. kTable holds one row per standard
 * variable, and the tests loop over it, naming the failing row through SCOPED_TRACE or a streamed
 * message.
 */
#include "UPSDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "unit/device/DeviceFakes.h"

namespace hbt {
namespace {

using quellor_test::MemoryStorage;
using quellor_test::Owned;
using quellor_test::SilentLink;

// The UPS class with the driver's pure operations filled in, nothing more.
class BareUPS : public CUPSDeviceObject {
 public:
  // Passes false as the first base-constructor argument; PluginUPS names that parameter bAsync.
  BareUPS(CAbstractCommunicationsObject& link, CPersistentStorageObject& storage)
      : CUPSDeviceObject(false, link, storage) {}
  // These overrides do nothing, which is why the supported variable, alarm and command sets are
  // expected empty.
  bool IsSetSupported(const IDENTIFIER&) const override { return false; }
  void Connect() override {}
  void ProcessBatch(BatchHandle__*) override {}
  void Command(const IDENTIFIER&, const CommandParameters&) override {}
  void InternalContinueConnect() override {}
  void InternalPerformBackgroundProcessing() override {}
};

// Members are initialised in declaration order, so link and storage exist before ups takes
// references to them. Moving ups above them would hand it unconstructed objects.
class UPSDevice : public ::testing::Test {
 protected:
  SilentLink link;
  MemoryStorage storage;
  BareUPS ups{link, storage};
};

// The information subclass a variable should have: ranged means
// CRangedDeviceVariableInformationObject, enum means CEnumVariableInformationObject, and plain
// means neither.
enum Kind { kPlain, kRanged, kEnum };

// One expected range. The bounds are doubles, compared with rValue for real variables and
// truncated to int for the others.
struct Band {
  RangeType type;
  double min, max;
};

// One row of kTable. countId is NULL_IDENTIFIER for variables that have no line-count variable.
struct Expected {
  IDENTIFIER id;
  const char* name;
  const char* unit;
  Kind kind;
  DeviceVariableDataType type;
  DWORD usage;
  IDENTIFIER countId;
  std::vector<Band> ranges;
};

// Usage masks built from the VAR_ flags: text only, logged text, and logged metered text.
const DWORD T = VAR_TEXT, LT = VAR_LOG | VAR_TEXT, LMT = VAR_LOG | VAR_METER | VAR_TEXT;
const IDENTIFIER kNone = NULL_IDENTIFIER;
// The line-voltage bands shared by input and output voltage: a full scale of 0 to 150, warnings at
// 101-107 and 133-138, and criticals below 101 and above 138. The order matters because Ranges is
// compared index by index.
const std::vector<Band> kLineVolts = {{MinMax, 0, 150},   {Warning, 101, 107}, {Warning, 133, 138},
                                      {Critical, 0, 101}, {Critical, 138, 150}};
// The same band layout for line frequency, with a full scale of 0 to 70 Hz.
const std::vector<Band> kLineHz = {{MinMax, 0, 70},   {Warning, 55, 57},  {Warning, 63, 65},
                                   {Critical, 0, 55}, {Critical, 65, 70}};

// The standard table. Nominal ratings carry the widened scales: VA and W up
// to 100000, voltages and transfer points up to 600, frequencies up to 400.
const std::vector<Expected> kTable = {
    {IDUPS_ATTACHED_DEVICES, "Attached Devices", "", kPlain, dvdtString, T, kNone, {}},
    {IDUPS_AMBIANT_TEMPERATURE, "Ambiant Temperature", "C", kRanged, dvdtInteger, LMT, kNone,
     {{MinMax, 0, 70}, {Warning, 56, 70}}},
    {IDUPS_BATTERY_STATUS, "Battery Status", "", kEnum, dvdtStringEnumerator, LT, kNone, {}},
    {IDUPS_BATTERY_SECONDS_ON, "Seconds On Battery", "", kPlain, dvdtInteger, LT, kNone, {}},
    {IDUPS_BATTERY_MINUTES_REMAINING, "Run Time Remaining", "Min", kRanged, dvdtInteger, LMT, kNone,
     {{MinMax, 0, 15}, {Warning, 2, 4}, {Critical, 0, 2}}},
    {IDUPS_BATTERY_VOLTAGE, "Battery Voltage", "V", kRanged, dvdtReal, LMT, kNone, {{MinMax, 0, 30}}},
    {IDUPS_BATTERY_CURRENT, "Battery Current", "A", kRanged, dvdtReal, LMT, kNone, {{MinMax, 0, 50}}},
    {IDUPS_BATTERY_CHARGE_REMAINING, "Battery Capacity", "%", kRanged, dvdtReal, LMT, kNone,
     {{MinMax, 0, 100}, {Warning, 25, 35}, {Critical, 0, 25}}},
    {IDUPS_BATTERY_TEMPERATURE, "Battery Temperature", "C", kRanged, dvdtInteger, LMT, kNone,
     {{MinMax, 0, 70}, {Warning, 56, 70}}},
    {IDUPS_BATTERY_CHARGE_TIME, "Battery Charge Time", "Min", kPlain, dvdtInteger, LT, kNone, {}},
    {IDUPS_INPUT_LINE_BADS, "Input Bad Count", "", kPlain, dvdtInteger, LT, kNone, {}},
    {IDUPS_INPUT_LINE_COUNT, "Input Line Count", "", kPlain, dvdtInteger, T, kNone, {}},
    {IDUPS_INPUT_VOLTAGE, "Input Voltage", "V", kRanged, dvdtReal, LMT, IDUPS_INPUT_LINE_COUNT,
     kLineVolts},
    {IDUPS_INPUT_FREQUENCY, "Input Frequency", "Hz", kRanged, dvdtReal, LMT, IDUPS_INPUT_LINE_COUNT,
     kLineHz},
    {IDUPS_INPUT_CURRENT, "Input Current", "A", kRanged, dvdtReal, LMT, IDUPS_INPUT_LINE_COUNT,
     {{MinMax, 0, 50}}},
    {IDUPS_INPUT_POWER, "Input Power", "W", kRanged, dvdtReal, LMT, IDUPS_INPUT_LINE_COUNT,
     {{MinMax, 0, 10000}}},
    {IDUPS_OUTPUT_SOURCE, "Output Source", "", kEnum, dvdtStringEnumerator, LT, kNone, {}},
    {IDUPS_OUTPUT_FREQUENCY, "Output Frequency", "Hz", kRanged, dvdtReal, LMT,
     IDUPS_OUTPUT_LINE_COUNT, kLineHz},
    {IDUPS_OUTPUT_LINE_COUNT, "Output Line Count", "", kPlain, dvdtInteger, T, kNone, {}},
    {IDUPS_OUTPUT_VOLTAGE, "Output Voltage", "V", kRanged, dvdtReal, LMT, IDUPS_OUTPUT_LINE_COUNT,
     kLineVolts},
    {IDUPS_OUTPUT_CURRENT, "Output Current", "A", kRanged, dvdtReal, LMT, IDUPS_OUTPUT_LINE_COUNT,
     {{MinMax, 0, 50}}},
    {IDUPS_OUTPUT_POWER, "Output Power", "W", kRanged, dvdtReal, LMT, IDUPS_OUTPUT_LINE_COUNT,
     {{MinMax, 0, 10000}}},
    {IDUPS_OUTPUT_LOAD, "Output Load", "%", kRanged, dvdtReal, LMT, IDUPS_OUTPUT_LINE_COUNT,
     {{MinMax, 0, 110}, {Warning, 81, 98}, {Critical, 98, 110}}},
    {IDUPS_TEST_RESULTS_SUMMARY, "Test Results Summary", "", kPlain, dvdtString, T, kNone, {}},
    {IDUPS_CONTROL_SHUTDOWN_TYPE, "Shutdown Type", "", kEnum, dvdtStringEnumerator, T, kNone, {}},
    {IDUPS_CONTROL_AUTO_RESTART, "Auto Restart", "", kEnum, dvdtStringEnumerator, T, kNone, {}},
    {IDUPS_CONFIG_INPUT_VOLTAGE, "Nominal Input Voltage", "V", kRanged, dvdtReal, T, kNone,
     {{MinMax, 0, 600}}},
    {IDUPS_CONFIG_INPUT_FREQUENCY, "Nominal Input Freq.", "Hz", kRanged, dvdtReal, T, kNone,
     {{MinMax, 0, 400}}},
    {IDUPS_CONFIG_OUTPUT_VOLTAGE, "Nominal Output Voltage", "V", kRanged, dvdtReal, T, kNone,
     {{MinMax, 0, 600}}},
    {IDUPS_CONFIG_OUTPUT_FREQUENCY, "Nominal Output Freq.", "Hz", kRanged, dvdtReal, T, kNone,
     {{MinMax, 0, 400}}},
    {IDUPS_CONFIG_OUTPUT_VA, "Nominal Volt-Amp Rating", "Va", kRanged, dvdtReal, T, kNone,
     {{MinMax, 0, 100000}}},
    {IDUPS_CONFIG_OUTPUT_POWER, "Nominal Output Power", "W", kRanged, dvdtReal, T, kNone,
     {{MinMax, 0, 100000}}},
    {IDUPS_CONFIG_LOW_BATTERY_TIME, "Nominal Low Batt. Time", "Min", kRanged, dvdtInteger, T, kNone,
     {{MinMax, 0, 500}}},
    {IDUPS_CONFIG_AUDIBLE_ALARM, "Audible Alarm", "", kEnum, dvdtStringEnumerator, T, kNone, {}},
    {IDUPS_CONFIG_LOW_VOLT_XFER, "Low Voltage Transfer", "V", kRanged, dvdtInteger, T, kNone,
     {{MinMax, 0, 600}}},
    {IDUPS_CONFIG_HI_VOLT_XFER, "Hi Voltage Transfer", "V", kRanged, dvdtInteger, T, kNone,
     {{MinMax, 0, 600}}},
    {IDUPS_CONFIG_BATTERY_VOLTAGE, "Nominal Battery Voltage", "V", kRanged, dvdtInteger, T, kNone,
     {{MinMax, 0, 300}}},
};

TEST_F(UPSDevice, KnowsTheGenericAndTheStandardVariables) {
  // Guards the table itself, so a row added or lost here shows up before the counts below.
  ASSERT_EQ(kTable.size(), 37u);
  const IdentifierSet& known = ups.GetKnownVariables();
  // 48 is the 37 table rows plus the 11 generic identifiers listed next.
  EXPECT_EQ(known.size(), 48u);
  for (const IDENTIFIER& generic : {ID_PROTOCOL, ID_MANUFACTURER, ID_MODEL, ID_VERSION, ID_VERSION2,
                                    ID_VERSION3, ID_VERSION4, ID_NAME, ID_ALARM_COUNT, ID_ALARMS,
                                    ID_DEVICESTATUS}) {
    // On failure the missing identifier is printed in hex.
    EXPECT_EQ(known.count(generic), 1u) << std::hex << static_cast<DWORD>(generic);
  }
  for (const Expected& e : kTable) EXPECT_EQ(known.count(e.id), 1u) << e.name;
  // Empty because BareUPS never adds a supported variable, alarm or command.
  EXPECT_TRUE(ups.GetSupportedVariables().empty());
  EXPECT_TRUE(ups.GetSupportedAlarms().empty());
  EXPECT_TRUE(ups.GetSupportedCommands().empty());
  EXPECT_TRUE(ups.GetCommandParams(IDUPS_COMMAND_SHUTDOWN).empty());
}

TEST_F(UPSDevice, StandardDescriptions) {
  for (const Expected& e : kTable) {
    SCOPED_TRACE(e.name);
    // The result is used without a null check, so every table id must have information.
    CDeviceVariableInformationObject* info = ups.GetVariableInformation(e.id);
    EXPECT_STREQ(info->GetName(langUSEnglish), e.name);
    EXPECT_STREQ(info->GetUnit(langUSEnglish), e.unit);
    EXPECT_EQ(info->Type, e.type);
    EXPECT_EQ(info->Usage, e.usage);
    EXPECT_EQ(info->CountId, e.countId);

    auto* ranged = dynamic_cast<CRangedDeviceVariableInformationObject*>(info);
    auto* enumerated = dynamic_cast<CEnumVariableInformationObject*>(info);
    // Both kinds are checked, so a ranged variable that was also an enumeration would fail.
    EXPECT_EQ(ranged != nullptr, e.kind == kRanged);
    EXPECT_EQ(enumerated != nullptr, e.kind == kEnum);
    if (!ranged) continue;
    // ASSERT stops the row here, so the indexing below never runs past Ranges.
    ASSERT_EQ(ranged->Ranges.size(), e.ranges.size());
    for (size_t i = 0; i < e.ranges.size(); ++i) {
      const Range& r = ranged->Ranges[i];
      EXPECT_EQ(r.Type, e.ranges[i].type) << i;
      // The declared type picks the union member. Integer variables compare against truncated
      // bounds, for example 600.0 becomes 600.
      if (e.type == dvdtReal) {
        EXPECT_EQ(r.Min.rValue, e.ranges[i].min) << i;
        EXPECT_EQ(r.Max.rValue, e.ranges[i].max) << i;
      } else {
        EXPECT_EQ(r.Min.nValue, static_cast<int>(e.ranges[i].min)) << i;
        EXPECT_EQ(r.Max.nValue, static_cast<int>(e.ranges[i].max)) << i;
      }
    }
  }
}

// The default and the step sit in the member that matches the type: rValue 0.0 and 1.0 for a real
// variable, nValue 0 and 1 for an integer one.
TEST_F(UPSDevice, DefaultsAndStepsFollowTheType) {
  const CDeviceVariableInformationObject* real = ups.GetVariableInformation(IDUPS_INPUT_VOLTAGE);
  EXPECT_EQ(real->Default.rValue, 0.0);
  EXPECT_EQ(real->Step.rValue, 1.0);
  const CDeviceVariableInformationObject* integer =
      ups.GetVariableInformation(IDUPS_CONFIG_LOW_BATTERY_TIME);
  EXPECT_EQ(integer->Default.nValue, 0);
  EXPECT_EQ(integer->Step.nValue, 1);
}

TEST_F(UPSDevice, Enumerations) {
  // Each case gives the expected strings and the warning and critical lists, compared whole, so
  // their order counts.
  const struct {
    IDENTIFIER id;
    StringArray strings;
    IntList warnings, criticals;
  } cases[] = {
      {IDUPS_BATTERY_STATUS, {"OK", "Low", "Depleted"}, {}, {1, 2}},
      {IDUPS_OUTPUT_SOURCE,
       {"Normal", "Battery", "Bypass", "Reducer", "Booster", "Other", "None"},
       {1, 2, 3, 4, 5},
       {6}},
      {IDUPS_CONTROL_SHUTDOWN_TYPE, {"Output", "Entire UPS"}, {}, {}},
      {IDUPS_CONTROL_AUTO_RESTART, {"Enabled", "Disabled"}, {}, {}},
      {IDUPS_CONFIG_AUDIBLE_ALARM, {"Disabled", "Enabled", "Muted"}, {}, {}},
  };
  for (const auto& c : cases) {
    auto* info = dynamic_cast<CEnumVariableInformationObject*>(ups.GetVariableInformation(c.id));
    ASSERT_NE(info, nullptr);
    SCOPED_TRACE(info->GetName(langUSEnglish));
    EXPECT_EQ(info->GetStrings(), c.strings);
    // None of these enumerations carries an integer list.
    EXPECT_TRUE(info->GetInts().empty());
    EXPECT_EQ(info->GetWarnings(), c.warnings);
    EXPECT_EQ(info->GetCriticals(), c.criticals);
  }
}

TEST_F(UPSDevice, AlarmTexts) {
  const std::pair<IDENTIFIER, const char*> texts[] = {
      {IDUPS_ALARM_AWAITING_POWER, "Awaiting Power"},
      {IDUPS_ALARM_BYPASS_BAD, "Bypass Bad"},
      {IDUPS_ALARM_CHARGER_FAILURE, "Charger Failure"},
      {IDUPS_ALARM_FAN_FAILURE, "Fan Failure"},
      {IDUPS_ALARM_FUSE_FALURE, "Fuse Failure"},
      {IDUPS_ALARM_INPUT_BAD, "Input Bad"},
      {IDUPS_ALARM_OUTPUT_BAD, "Output Bad"},
      {IDUPS_ALARM_OUTPUT_OFF, "Output Off"},
      {IDUPS_ALARM_OVERLOAD, "Overload"},
      {IDUPS_ALARM_SHUTDOWN_IMMINENT, "Shutdown Imminent"},
      {IDUPS_ALARM_SHUTDOWN_PENDING, "Shutdown Pending"},
      {IDUPS_ALARM_SYSTEM_OFF, "System Off"},
      {IDUPS_ALARM_UPS_SHUTDOWN, "UPS Shutdown"},
      {IDUPS_ALARM_BATTERY_BAD, "Bad Battery"},
      {IDUPS_ALARM_LOW_BATTERY, "Low Battery"},
      {IDUPS_ALARM_DEPLETED_BATTERY, "Depleted Battery"},
      {IDUPS_ALARM_ON_BYPASS, "On Bypass"},
      {IDUPS_ALARM_ON_BATTERY, "On Battery"},
      {IDUPS_ALARM_UPS_FAILURE, "General UPS Failure"},
      {ID_ALARM_GENERAL_FAILURE, "General Failure"},
      {ID_ALARM_TEMPERATURE, "Temperature Bad"},
  };
  // The second check uses language identifier 2, which gets an empty text for every alarm.
  for (const auto& t : texts) {
    EXPECT_EQ(ups.GetAlarmDescription(t.first, langUSEnglish), t.second);
    EXPECT_EQ(ups.GetAlarmDescription(t.first, IDENTIFIER(2UL)), "");
  }
}

TEST_F(UPSDevice, CommandTexts) {
  const std::pair<IDENTIFIER, const char*> texts[] = {
      {IDUPS_COMMAND_STARTUP, "Startup After Delay"},
      {IDUPS_COMMAND_ABORT_STARTUP, "Abort Startup"},
      {IDUPS_COMMAND_SHUTDOWN, "Shutdown After Delay"},
      {IDUPS_COMMAND_ABORT_SHUTDOWN, "Abort Shutdown"},
      {IDUPS_COMMAND_RESTART, "Restart With Duration"},
      {IDUPS_COMMAND_GENERALTEST, "General Test"},
      {IDUPS_COMMAND_BATTERYTEST, "Battery Test"},
      {IDUPS_COMMAND_DEEPBATTERYTEST, "Deep Battery Test"},
      {IDUPS_COMMAND_ABORT_TEST, "Abort Test"},
      {IDUPS_COMMAND_BYPASS, "Bypass"},
  };
  for (const auto& t : texts) EXPECT_EQ(ups.GetCommandDescription(t.first, langUSEnglish), t.second);
  // Alarms and commands share values but not texts.
  EXPECT_EQ(ups.GetAlarmDescription(IDUPS_ALARM_SHUTDOWN_IMMINENT, langUSEnglish),
            "Shutdown Imminent");
  EXPECT_EQ(ups.GetCommandDescription(IDUPS_COMMAND_BYPASS, langUSEnglish), "Bypass");
}

TEST_F(UPSDevice, DelayedOperationsAreUnsupportedHere) {
  EXPECT_FALSE(ups.IsDelayedShutdownSupported());
  EXPECT_FALSE(ups.IsDelayedStartupSupported());
  EXPECT_FALSE(ups.IsDelayedRestartSupported());

  // The three calls are put in one array so that the same exception checks run on each.
  const std::function<void()> operations[] = {
      [&] { ups.DelayedShutdown(30); },
      [&] { ups.DelayedStartup(30); },
      [&] { ups.DelayedRestart(60, 120); },
  };
  for (const auto& operation : operations) {
    std::unique_ptr<CDeviceExceptionObject> error;
    try {
      operation();
    } catch (CDeviceExceptionObject* e) {
      // Owned takes over the thrown heap object, so it is freed even when an ASSERT below ends the
      // test early.
      error = Owned(e);
    }
    // Fails when the operation returned without throwing.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetIdentifier(), deCommandUnsupported);
    // The exception names the device that raised it.
    EXPECT_EQ(error->GetDevice(), &ups);
  }
}

TEST(UPSDeviceLifetime, DeletedThroughTheGenericDevice) {
  SilentLink link;
  MemoryStorage storage;
  // device deletes the BareUPS through a CAbstractDeviceObject pointer. This needs the base
  // destructor to be virtual for the derived parts to be destroyed.
  std::unique_ptr<CAbstractDeviceObject> device(new BareUPS(link, storage));
  EXPECT_EQ(device->GetKnownVariables().size(), 48u);
}

}  // namespace
}  // namespace hbt
