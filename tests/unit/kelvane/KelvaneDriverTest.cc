// The driver against the simulated Kelvane UPS: connection, every query,
// the polling failure count, batches and commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "KelvaneSim.h"
#include "KelvaneTestSupport.h"
#include "KelvaneUPSObject.h"

namespace hbt {
namespace {

using kelvane_test::DeviceErrorOf;
using kelvane_test::MemoryStorage;
using quellor::sim::KelvaneAlarm;
using quellor::sim::KelvaneSim;
using quellor::sim::PowerState;
using quellor::sim::ReplyFault;

// Each test gets a newly started simulator, a serial link opened on the simulator's host path, and
// a driver over that link with settings kept in memory.
class KelvaneDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_.SetChargeRates(0, 0);
    sim_.Start();
    link_ = kelvane_test::OpenLink(sim_.HostPath());
    device_ = std::make_unique<CKelvaneUPSObject>(*link_, storage_);
  }
  // Torn down in reverse: the driver, built on *link_, goes before the link, and the link goes
  // before the simulator stops.
  void TearDown() override {
    device_.reset();
    link_.reset();
    sim_.Stop();
  }

  // Connects to a UPS that reports only these codes, so only their queries
  // are polled.
  void ConnectWith(const std::string& ap1, const std::string& ap2 = "") {
    // The supported codes decide which queries get polled; the log is cleared after connecting, so
    // Requests and Sets show polling and set traffic only.
    sim_.SetSupportedCodes(ap1, ap2);
    ASSERT_EQ(DeviceErrorOf([&] { device_->Connect(); }), 0u);
    ASSERT_EQ(device_->GetState(), CAbstractDeviceObject::sConnected);
    sim_.Log().Clear();
  }
  void Poll(int steps = 1) {
    // Each call is one background step; the tests count steps to know which query goes out next.
    for (int i = 0; i < steps; ++i) device_->PerformBackgroundProcessing();
  }
  // The data of every set command the UPS received, in order.
  std::vector<std::string> Sets(const std::string& command) {
    std::vector<std::string> data;
    for (const auto& entry : sim_.Log().Requests(command)) data.push_back(entry.data);
    return data;
  }
  std::vector<std::string> Requests() {
    std::vector<std::string> commands;
    for (const auto& entry : sim_.Log().Requests()) commands.push_back(entry.command);
    return commands;
  }
  std::vector<IDENTIFIER> Alarms() {
    std::vector<IDENTIFIER> alarms;
    // ID_ALARMS cannot be read until the driver has reported alarms, so its absence counts as
    // none; when it is present, the alarm count must equal the list length.
    if (!device_->IsGetSupported(ID_ALARMS)) return alarms;  // none reported yet
    const SDeviceVariableObject& list = device_->Get(ID_ALARMS);
    for (unsigned i = 0; i < list.GetArray()->size(); ++i) {
      alarms.push_back((*list.GetArray())[i]->idValue);
    }
    EXPECT_EQ(device_->Get(ID_ALARM_COUNT).nValue, static_cast<int>(alarms.size()));
    return alarms;
  }
  const VariableArray& Lines(const IDENTIFIER& id) { return *device_->Get(id).GetArray(); }
  const RangeList& RangesOf(const IDENTIFIER& id) {
    return dynamic_cast<CRangedDeviceVariableInformationObject*>(
               device_->GetVariableInformation(id))->Ranges;
  }
  // Each entry of seconds becomes one command parameter, in order; an empty vector sends a command
  // without parameters.
  DWORD Run(const IDENTIFIER& command, std::vector<int> seconds = {}) {
    CommandParameters params(seconds.size());
    for (size_t i = 0; i < seconds.size(); ++i) params[i].nValue = seconds[i];
    return DeviceErrorOf([&] { device_->Command(command, params); });
  }
  // All entries go into one batch; the batch is closed even when processing reported an error, and
  // that error is returned.
  DWORD SetBatch(const std::vector<std::pair<IDENTIFIER, SDeviceVariableObject>>& entries) {
    auto* batch = device_->CreateBatch();
    for (const auto& entry : entries) device_->Set(batch, entry.first, entry.second);
    const DWORD error = DeviceErrorOf([&] { device_->ProcessBatch(batch); });
    device_->CloseBatch(batch);
    return error;
  }
  static SDeviceVariableObject Text(const std::string& text) {
    SDeviceVariableObject value;
    value.strValue = text;
    return value;
  }
  static SDeviceVariableObject Real(double real) {
    SDeviceVariableObject value;
    value.rValue = real;
    return value;
  }

  KelvaneSim sim_;
  MemoryStorage storage_;
  std::unique_ptr<CSerialCommunicationsObject> link_;
  std::unique_ptr<CKelvaneUPSObject> device_;
};

// With no codes set, connect polls fifteen queries, each once and in this order, and the values
// below are what the simulator reports through them.
TEST_F(KelvaneDriverTest, ConnectPollsEveryQueryOnceInOrderAndStoresTheValues) {
  // The attached devices text lives only in settings storage and is reported from there.
  storage_.Put("Attached Devices", "web server");
  ASSERT_EQ(DeviceErrorOf([&] { device_->Connect(); }), 0u);
  EXPECT_EQ(device_->GetState(), CAbstractDeviceObject::sConnected);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"AP1", "AP2", "ATR", "MOD", "NOM", "SDA", "ST1",
                                                  "ST2", "ST3", "ST4", "ST5", "STR", "UBR", "UID",
                                                  "VER"}));

  EXPECT_EQ(device_->Get(ID_PROTOCOL).strValue, "HALVARD");
  EXPECT_EQ(device_->Get(ID_MANUFACTURER).strValue, "HALVARD");
  EXPECT_EQ(device_->Get(ID_MODEL).strValue, "Kelvane 1500");
  EXPECT_EQ(device_->Get(ID_VERSION).strValue, "KV 2.14");
  EXPECT_EQ(device_->Get(ID_NAME).strValue, "SIMUPS");
  EXPECT_EQ(device_->Get(IDUPS_ATTACHED_DEVICES).strValue, "web server");
  EXPECT_EQ(device_->Get(IDUPS_CONTROL_SHUTDOWN_TYPE).strValue, "Output");
  EXPECT_EQ(device_->Get(IDUPS_CONTROL_AUTO_RESTART).strValue, "Enabled");

  // ST1
  EXPECT_EQ(device_->Get(IDHV_BATTERY_CONDITION).strValue, "Good");
  EXPECT_EQ(device_->Get(IDUPS_BATTERY_STATUS).strValue, "OK");
  EXPECT_EQ(device_->Get(IDHV_NOMINAL_CHARGE_STATE).strValue, "Floating");
  EXPECT_EQ(device_->Get(IDUPS_BATTERY_MINUTES_REMAINING).nValue, 45);
  EXPECT_DOUBLE_EQ(device_->Get(IDUPS_BATTERY_CHARGE_REMAINING).rValue, 100);
  // The voltage travels in tenths: a raw 276 reads as 27.6, just as the noise test's 269 reads as
  // 26.9.
  EXPECT_NEAR(device_->Get(IDUPS_BATTERY_VOLTAGE).rValue, 27.6, 1e-9);
  EXPECT_EQ(device_->Get(IDUPS_BATTERY_TEMPERATURE).nValue, 25);
  EXPECT_EQ(device_->Get(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue, 24);
  EXPECT_EQ(RangesOf(IDUPS_BATTERY_VOLTAGE).size(), 4u);
  // A nominal voltage guessed from one reading is not kept.
  EXPECT_FALSE(storage_.Has("Nominal Battery Voltage"));

  // ST2, ST3: one line each.
  EXPECT_EQ(device_->Get(IDUPS_INPUT_LINE_COUNT).nValue, 1);
  ASSERT_EQ(Lines(IDUPS_INPUT_VOLTAGE).size(), 1u);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_INPUT_VOLTAGE)[0]->rValue, 120.0);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_INPUT_FREQUENCY)[0]->rValue, 60.0);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_INPUT_POWER)[0]->rValue, 450.0);
  EXPECT_EQ(device_->Get(IDUPS_OUTPUT_SOURCE).strValue, "Normal");
  ASSERT_EQ(Lines(IDUPS_OUTPUT_VOLTAGE).size(), 1u);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_OUTPUT_VOLTAGE)[0]->rValue, 120.0);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_OUTPUT_CURRENT)[0]->rValue, 3.5);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_OUTPUT_FREQUENCY)[0]->rValue, 60.0);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_OUTPUT_LOAD)[0]->rValue, 35.0);

  // NOM and the bands it implies.
  EXPECT_DOUBLE_EQ(device_->Get(IDUPS_CONFIG_INPUT_VOLTAGE).rValue, 120);
  EXPECT_DOUBLE_EQ(device_->Get(IDUPS_CONFIG_INPUT_FREQUENCY).rValue, 60);
  EXPECT_DOUBLE_EQ(device_->Get(IDUPS_CONFIG_OUTPUT_POWER).rValue, 1050);
  EXPECT_EQ(device_->Get(IDUPS_CONFIG_LOW_BATTERY_TIME).nValue, 2);
  EXPECT_EQ(device_->Get(IDUPS_CONFIG_AUDIBLE_ALARM).strValue, "Enabled");
  EXPECT_EQ(device_->Get(IDUPS_CONFIG_LOW_VOLT_XFER).nValue, 96);
  EXPECT_EQ(device_->Get(IDUPS_CONFIG_HI_VOLT_XFER).nValue, 138);
  const Date installed = device_->Get(IDHV_BATTERY_INSTALL_DATE).dateValue;
  EXPECT_EQ(installed.nMonth, 1);
  EXPECT_EQ(installed.nDay, 15);
  EXPECT_EQ(installed.nYear, 2020);
  EXPECT_EQ(device_->Get(IDHV_NOMINAL_BATTERY_LIFE).nValue, 1825);
  // NOM's nominal input of 120 yields five input-voltage bands, and the output power band tops out
  // at the nominal 1050.
  ASSERT_EQ(RangesOf(IDUPS_INPUT_VOLTAGE).size(), 5u);
  EXPECT_DOUBLE_EQ(RangesOf(IDUPS_INPUT_VOLTAGE)[0].Max.rValue, 170);
  ASSERT_EQ(RangesOf(IDUPS_OUTPUT_POWER).size(), 1u);
  EXPECT_DOUBLE_EQ(RangesOf(IDUPS_OUTPUT_POWER)[0].Max.rValue, 1050);

  // ST5 and STR on line: nothing wrong.
  EXPECT_TRUE(Alarms().empty());
  // The alarms the driver can report are known from the codes even while none of them is active.
  EXPECT_EQ(device_->GetSupportedAlarms().count(IDUPS_ALARM_BYPASS_BAD), 1u);
  EXPECT_EQ(device_->GetSupportedAlarms().count(IDUPS_ALARM_ON_BATTERY), 1u);
  EXPECT_EQ(device_->Get(IDUPS_TEST_RESULTS_SUMMARY).strValue, "No Test");
}

TEST_F(KelvaneDriverTest, PollingRotatesThroughTheQueries) {
  // These codes make ST1, ST3 and ST5 the only polled queries; the fourth step wraps back to ST1.
  ConnectWith("19,76", "7");
  Poll(4);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"ST1", "ST3", "ST5", "ST1"}));
}

// On battery, the status flags raise input bad and on battery, the simulated alarm raises bypass
// bad, and low battery stays off; back on line, one full rotation clears them all.
TEST_F(KelvaneDriverTest, OnBatteryRaisesTheFlagsAndTheDerivedAlarms) {
  ConnectWith("76,7,22");
  sim_.SetPowerState(PowerState::kOnBattery);
  sim_.SetAlarm(KelvaneAlarm::kBypassBad, true);
  Poll(3);  // ST1, ST3, ST5
  const std::vector<IDENTIFIER> alarms = Alarms();
  auto has = [&](const IDENTIFIER& id) {
    return std::find(alarms.begin(), alarms.end(), id) != alarms.end();
  };
  EXPECT_TRUE(has(IDUPS_ALARM_INPUT_BAD));
  EXPECT_TRUE(has(IDUPS_ALARM_BYPASS_BAD));
  EXPECT_TRUE(has(IDUPS_ALARM_ON_BATTERY));
  EXPECT_FALSE(has(IDUPS_ALARM_LOW_BATTERY));

  sim_.SetPowerState(PowerState::kOnLine);
  sim_.SetAlarm(KelvaneAlarm::kBypassBad, false);
  Poll(3);
  EXPECT_TRUE(Alarms().empty());
}

// ST1 reports the weak battery on every pass; the list must hold the alarm once, not once per
// report, and keep it when ST1 comes round again after ST5.
TEST_F(KelvaneDriverTest, AWeakBatteryIsOneAlarmHoweverOftenItIsReported) {
  sim_.SetBatteryCondition(1);
  ConnectWith("19", "7");
  Poll(6);  // ST1, ST5 three times over
  EXPECT_EQ(Alarms(), (std::vector<IDENTIFIER>{IDUPS_ALARM_BATTERY_BAD}));
  Poll(1);  // ST1 again, after an ST5
  EXPECT_EQ(Alarms(), (std::vector<IDENTIFIER>{IDUPS_ALARM_BATTERY_BAD}));
  EXPECT_EQ(device_->Get(IDHV_BATTERY_CONDITION).strValue, "Weak");
}

// STR's first field chooses the summary: 3, 4 and 5 name the failed test, 2 is in progress and 7
// is no test; the enum's entry 4 is Battery Test Failed, matching code 4.
TEST_F(KelvaneDriverTest, FailedSelfTestsNameTheTest) {
  ConnectWith("87");
  const std::pair<const char*, const char*> cases[] = {
      {"3,0", "General Test Failed"}, {"4,0", "Battery Test Failed"},
      {"5,0", "Deep Battery Test Failed"}, {"2,0", "In Progress"}, {"7,0", "No Test"}};
  for (const auto& c : cases) {
    sim_.OverrideQuery("STR", c.first);
    Poll();
    EXPECT_EQ(device_->Get(IDUPS_TEST_RESULTS_SUMMARY).strValue, c.second) << c.first;
  }
  auto* info = dynamic_cast<CEnumVariableInformationObject*>(
      device_->GetVariableInformation(IDUPS_TEST_RESULTS_SUMMARY));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Strings[4], "Battery Test Failed");
}

TEST_F(KelvaneDriverTest, LineCountsApplyToTheirOwnReplyAndStayWithinThreeLines) {
  ConnectWith("72,47");
  sim_.OverrideQuery("ST3", "0,600,3,1200,35,420,35,1210,36,421,36,1220,37,422,37");
  sim_.OverrideQuery("ST2", "0,7,600,1200,4,450,601,1201,5,451,602,1202,6,452");
  Poll(2);  // ST2, ST3
  EXPECT_EQ(device_->Get(IDUPS_OUTPUT_LINE_COUNT).nValue, 3);
  ASSERT_EQ(Lines(IDUPS_OUTPUT_FREQUENCY).size(), 3u);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_OUTPUT_FREQUENCY)[2]->rValue, 60.0);
  ASSERT_EQ(Lines(IDUPS_OUTPUT_VOLTAGE).size(), 3u);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_OUTPUT_VOLTAGE)[1]->rValue, 121.0);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_OUTPUT_VOLTAGE)[2]->rValue, 122.0);
  EXPECT_EQ(device_->Get(IDUPS_INPUT_LINE_COUNT).nValue, 3);
  ASSERT_EQ(Lines(IDUPS_INPUT_VOLTAGE).size(), 3u);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_INPUT_VOLTAGE)[2]->rValue, 120.2);

  // A count of 0 means one line; fields for lines that do not exist are
  // dropped, not written past the array.
  sim_.OverrideQuery("ST2", "0,0,600,1200,4,450,601,1201,5,451,602,1202,6,452");
  Poll();
  EXPECT_EQ(device_->Get(IDUPS_INPUT_LINE_COUNT).nValue, 1);
  ASSERT_EQ(Lines(IDUPS_INPUT_VOLTAGE).size(), 1u);
  EXPECT_DOUBLE_EQ(Lines(IDUPS_INPUT_VOLTAGE)[0]->rValue, 120.0);
}

TEST_F(KelvaneDriverTest, ASilentUpsCannotBeConnected) {
  sim_.SetReplyFault(ReplyFault::kSilent);
  // No reply at all fails the connect with deCommunications.
  EXPECT_EQ(DeviceErrorOf([&] { device_->Connect(); }), deCommunications);
  EXPECT_NE(device_->GetState(), CAbstractDeviceObject::sConnected);
}

TEST_F(KelvaneDriverTest, AConnectWhoseFirstPassGivesUpFails) {
  sim_.SetSupportedCodes("19", "89");
  // One field too many makes the reply a failed exchange; connect repeats it and gives up after
  // the fifth ST1, which fails the connect.
  sim_.OverrideQuery("ST1", "0,0,0,0,45,100,276,0,25,9");  // one field too many
  EXPECT_EQ(DeviceErrorOf([&] { device_->Connect(); }), deCommunications);
  EXPECT_FALSE(device_->IsConnected());
  EXPECT_EQ(sim_.Log().Requests("ST1").size(), 5u);
}

// Four failed steps in a row keep the connection and one good reply resets the count, so the
// failure only comes with the fifth corrupted step after it.
TEST_F(KelvaneDriverTest, TheFifthFailedStepInARowGivesUp) {
  ConnectWith("19");
  sim_.SetReplyFault(ReplyFault::kTruncated);
  Poll(4);
  EXPECT_TRUE(device_->IsConnected());
  sim_.SetReplyFault(ReplyFault::kNone);
  Poll();  // one success clears the count
  sim_.SetReplyFault(ReplyFault::kCorrupted);
  Poll(4);
  EXPECT_TRUE(device_->IsConnected());
  Poll();
  EXPECT_EQ(device_->GetState(), CAbstractDeviceObject::sConnectionFailed);
  // The failing query was repeated each time.
  for (const auto& command : Requests()) EXPECT_EQ(command, "ST1");
}

// Damaged replies must never change stored values: on battery, the on-battery alarm and the
// Battery source survive every kind of fault.
TEST_F(KelvaneDriverTest, DamagedRepliesOnBatteryLeaveTheAlarmsAndTheSource) {
  ConnectWith("76,7,22");
  sim_.SetPowerState(PowerState::kOnBattery);
  Poll(3);
  ASSERT_TRUE(device_->IsGetSupported(IDUPS_OUTPUT_SOURCE));
  ASSERT_EQ(device_->Get(IDUPS_OUTPUT_SOURCE).strValue, "Battery");
  auto onBattery = [&] {
    const std::vector<IDENTIFIER> alarms = Alarms();
    return std::find(alarms.begin(), alarms.end(), IDUPS_ALARM_ON_BATTERY) != alarms.end();
  };
  ASSERT_TRUE(onBattery());
  // A failed step repeats its query and a good one moves on, so each fault
  // hits every query of the rotation in turn.
  for (ReplyFault fault : {ReplyFault::kTailLost, ReplyFault::kTruncated, ReplyFault::kCorrupted}) {
    for (int step = 0; step < 3; ++step) {
      SCOPED_TRACE(std::string(quellor::sim::ReplyFaultName(fault)) + " step " +
                   std::to_string(step));
      const size_t asked = sim_.Log().Requests("ST3").size();
      sim_.SetReplyFault(fault);
      Poll(2);
      EXPECT_TRUE(device_->IsConnected());
      EXPECT_TRUE(onBattery());
      EXPECT_EQ(device_->Get(IDUPS_OUTPUT_SOURCE).strValue, "Battery");
      sim_.SetReplyFault(ReplyFault::kNone);
      Poll();
      // By the second round the rotation has reached ST3, so its request count has grown, which
      // shows the fault also reached ST3.
      if (step == 1) {
        EXPECT_GT(sim_.Log().Requests("ST3").size(), asked);
      }
    }
  }
}

// Noise bytes inside the reply are skipped, and the voltage still reads 26.9 from the raw 269 in
// tenths.
TEST_F(KelvaneDriverTest, LineNoiseInsideARepliesIsIgnored) {
  ConnectWith("24");
  sim_.SetReplyFault(ReplyFault::kNoise);
  sim_.OverrideQuery("ST1", "0,0,0,0,45,100,269,0,25");
  Poll();
  EXPECT_NEAR(device_->Get(IDUPS_BATTERY_VOLTAGE).rValue, 26.9, 1e-9);
}

// A name the UPS takes through UID is sent there and clears the stored name. When UID is refused,
// the batch still succeeds, the name is stored instead, and it overrides the UPS's own name on
// later polls.
TEST_F(KelvaneDriverTest, TheNameGoesToTheUpsOrStaysInTheSettings) {
  ConnectWith("39");
  storage_.Put("Name", "old");
  EXPECT_EQ(SetBatch({{ID_NAME, Text("rack 7")}}), 0u);
  EXPECT_EQ(sim_.Name(), "rack 7");
  EXPECT_EQ(storage_.Value("Name"), "");
  EXPECT_EQ(device_->Get(ID_NAME).strValue, "rack 7");

  sim_.RefuseSet("UID");
  EXPECT_EQ(SetBatch({{ID_NAME, Text("rack 8")}}), 0u);
  EXPECT_EQ(storage_.Value("Name"), "rack 8");
  EXPECT_EQ(device_->Get(ID_NAME).strValue, "rack 8");
  Poll();  // the UPS's own name is ignored while the setting holds one
  EXPECT_EQ(device_->Get(ID_NAME).strValue, "rack 8");

  sim_.RefuseSet("UID", false);
  sim_.Log().Clear();
  // A name with a comma is never sent, since commas separate the fields of a set, and goes to
  // storage instead.
  EXPECT_EQ(SetBatch({{ID_NAME, Text("a,b")}}), 0u);
  EXPECT_TRUE(Sets("UID").empty());
  EXPECT_EQ(storage_.Value("Name"), "a,b");
}

// Shutdown type and auto restart go to the UPS as codes (Entire UPS as 2, Disabled as 2), while
// attached devices and the nominal battery voltage only reach storage.
TEST_F(KelvaneDriverTest, ShutdownTypeAutoRestartAndSettingsOnlyEntries) {
  ConnectWith("82,17");
  EXPECT_TRUE(device_->IsSetSupported(IDUPS_CONTROL_SHUTDOWN_TYPE));
  SDeviceVariableObject volts;
  volts.nValue = 48;
  EXPECT_EQ(SetBatch({{IDUPS_CONTROL_SHUTDOWN_TYPE, Text("Entire UPS")},
                      {IDUPS_CONTROL_AUTO_RESTART, Text("Disabled")},
                      {IDUPS_ATTACHED_DEVICES, Text("nas")},
                      {IDUPS_CONFIG_BATTERY_VOLTAGE, volts}}),
            0u);
  EXPECT_EQ(Sets("SDA"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(Sets("ATR"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(sim_.ShutdownType(), "2");
  EXPECT_EQ(storage_.Value("Attached Devices"), "nas");
  EXPECT_EQ(storage_.Value("Nominal Battery Voltage"), "48");

  // The unsupported input voltage entry makes the batch return deSetUnsupported; the ATR entry
  // before it is sent as 1, but no SDA follows for the entry after it.
  EXPECT_EQ(SetBatch({{IDUPS_CONTROL_AUTO_RESTART, Text("Enabled")}, {IDUPS_INPUT_VOLTAGE, Real(1)},
                      {IDUPS_CONTROL_SHUTDOWN_TYPE, Text("Output")}}),
            deSetUnsupported);
  EXPECT_EQ(Sets("ATR"), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(Sets("SDA").size(), 1u);

  // A refused set reports deCommunications.
  sim_.RefuseSet("SDA");
  EXPECT_EQ(SetBatch({{IDUPS_CONTROL_SHUTDOWN_TYPE, Text("Output")}}), deCommunications);
}

// The set carries NOM's seven leading positions with the values read at connect and the empty ones
// left empty; the new VA goes in the fifth.
TEST_F(KelvaneDriverTest, NominalSettingsTravelByPosition) {
  sim_.OverrideQuery("NOM", "230,500,,,1500");
  ConnectWith("59,58,64");
  EXPECT_EQ(SetBatch({{IDUPS_CONFIG_OUTPUT_VA, Real(1500.7)}}), 0u);
  EXPECT_EQ(Sets("NOM"), (std::vector<std::string>{"230,500,,,1500,,"}));
  const auto requests = sim_.Log().Requests("NOM");
  ASSERT_EQ(requests.size(), 1u);
  // The frame is ^S, a three-digit length, the command and the data; 019 counts the 3 characters
  // of NOM and the 16 of its data.
  EXPECT_EQ(requests[0].bytes, "^S019NOM230,500,,,1500,,");
}

TEST_F(KelvaneDriverTest, LaterNominalPositionsEachHaveTheirOwnSet) {
  sim_.OverrideQuery("NOM", ",,,,,,,2,,,01152020");
  ConnectWith("16,21");
  SDeviceVariableObject date;
  date.dateValue = Date{1, 3, 2001};
  EXPECT_EQ(SetBatch({{IDUPS_CONFIG_AUDIBLE_ALARM, Text("Muted")},
                      {IDHV_BATTERY_INSTALL_DATE, date}}),
            0u);
  // Positions past the seventh each get a set of their own, padded by commas: Muted goes as 3 in
  // the eighth and the date as MMDDYYYY in the eleventh, and a set of seven empty positions goes
  // first.
  EXPECT_EQ(Sets("NOM"),
            (std::vector<std::string>{",,,,,,", ",,,,,,,3", ",,,,,,,,,,01032001,"}));
}

// Startup sends STD, shutdown PSD and restart RWD with the seconds as data; their aborts send -1,
// and the three tests send TST with 1, 2 or 3.
TEST_F(KelvaneDriverTest, EveryCommandSendsItsSetCommand) {
  ConnectWith("");
  struct Case { IDENTIFIER id; std::vector<int> seconds; const char* command; const char* data; };
  const Case cases[] = {
      {IDUPS_COMMAND_STARTUP, {120}, "STD", "120"},
      {IDUPS_COMMAND_ABORT_STARTUP, {}, "STD", "-1"},
      {IDUPS_COMMAND_SHUTDOWN, {300}, "PSD", "300"},
      {IDUPS_COMMAND_ABORT_SHUTDOWN, {}, "PSD", "-1"},
      {IDUPS_COMMAND_RESTART, {9999999}, "RWD", "9999999"},
      {IDUPS_COMMAND_GENERALTEST, {}, "TST", "1"},
      {IDUPS_COMMAND_BATTERYTEST, {}, "TST", "2"},
      {IDUPS_COMMAND_DEEPBATTERYTEST, {}, "TST", "3"},
      {IDUPS_COMMAND_ABORT_TEST, {}, "TST", "-1"},
  };
  for (const Case& c : cases) {
    sim_.Log().Clear();
    EXPECT_EQ(Run(c.id, c.seconds), 0u) << c.command << c.data;
    EXPECT_EQ(Sets(c.command), (std::vector<std::string>{c.data})) << c.command << c.data;
  }
  const auto shutdown = sim_.Log().Requests("PSD");
  EXPECT_TRUE(sim_.ShutdownPending() || !sim_.OutputOn() || shutdown.empty());
}

// Each call below is refused before anything is sent: a shutdown outside 0 to 9999999 seconds, a
// startup of 30001, a missing delay, a parameter on a test, or bypass.
TEST_F(KelvaneDriverTest, BadCommandsSendNothing) {
  ConnectWith("");
  EXPECT_EQ(Run(IDUPS_COMMAND_SHUTDOWN, {-1}), deInvalidCommandParameter);
  EXPECT_EQ(Run(IDUPS_COMMAND_SHUTDOWN, {10000000}), deInvalidCommandParameter);
  EXPECT_EQ(Run(IDUPS_COMMAND_STARTUP, {30001}), deInvalidCommandParameter);
  EXPECT_EQ(Run(IDUPS_COMMAND_SHUTDOWN, {}), deInvalidCommandParameter);
  EXPECT_EQ(Run(IDUPS_COMMAND_GENERALTEST, {5}), deInvalidCommandParameter);
  EXPECT_EQ(Run(IDUPS_COMMAND_BYPASS), deCommandUnsupported);
  EXPECT_EQ(DeviceErrorOf([&] { device_->DelayedRestart(INT_MAX, INT_MAX); }),
            deInvalidCommandParameter);
  // DelayedRestart hands STD the sum of its two delays, so 29990 + 20 = 30010 is over the startup
  // limit; INT_MAX twice and a negative delay are refused too.
  EXPECT_EQ(DeviceErrorOf([&] { device_->DelayedRestart(29990, 20); }),
            deInvalidCommandParameter);
  EXPECT_EQ(DeviceErrorOf([&] { device_->DelayedRestart(60, -1); }), deInvalidCommandParameter);
  EXPECT_TRUE(Requests().empty());

  // When the UPS refuses TST, the command reports deCommunications.
  sim_.RefuseSet("TST");
  EXPECT_EQ(Run(IDUPS_COMMAND_BATTERYTEST), deCommunications);
}

TEST_F(KelvaneDriverTest, DelayedOperations) {
  ConnectWith("");
  EXPECT_TRUE(device_->IsDelayedShutdownSupported());
  EXPECT_TRUE(device_->IsDelayedStartupSupported());
  EXPECT_TRUE(device_->IsDelayedRestartSupported());
  // STD gets 60 + 120 = 180 and is sent before PSD gets 60.
  EXPECT_EQ(DeviceErrorOf([&] { device_->DelayedRestart(60, 120); }), 0u);
  std::vector<std::string> sent;
  for (const auto& entry : sim_.Log().Requests()) sent.push_back(entry.command + entry.data);
  EXPECT_EQ(sent, (std::vector<std::string>{"STD180", "PSD60"}));
  sim_.Log().Clear();
  EXPECT_EQ(DeviceErrorOf([&] { device_->DelayedShutdown(30); }), 0u);
  EXPECT_EQ(Sets("PSD"), (std::vector<std::string>{"30"}));
  // Beyond the longest it takes, the UPS is given that longest, and the
  // caller learns it.
  sim_.Log().Clear();
  EXPECT_EQ(device_->DelayedShutdownSeconds(INT_MAX), 9999999);
  EXPECT_EQ(device_->DelayedShutdownSeconds(600), 600);
  EXPECT_EQ(DeviceErrorOf([&] { device_->DelayedShutdown(INT_MAX); }), 0u);
  EXPECT_EQ(Sets("PSD"), (std::vector<std::string>{"9999999"}));
}

TEST_F(KelvaneDriverTest, TheCommandsAndTheirParametersAreDescribed) {
  // Checked before any connect, so the nine commands and their parameters come from the driver,
  // not from the UPS's codes.
  EXPECT_EQ(device_->GetSupportedCommands().size(), 9u);
  EXPECT_FALSE(device_->IsCommandSupported(IDUPS_COMMAND_BYPASS));
  const auto& params = device_->GetCommandParams(IDUPS_COMMAND_STARTUP);
  ASSERT_EQ(params.size(), 1u);
  EXPECT_STREQ(params[0]->GetName(langUSEnglish), "Seconds Until Startup");
  EXPECT_EQ(params[0]->Default.nValue, 120);
  EXPECT_TRUE(device_->GetCommandParams(IDUPS_COMMAND_ABORT_TEST).empty());
  auto* audible = dynamic_cast<CEnumVariableInformationObject*>(
      device_->GetVariableInformation(IDUPS_CONFIG_AUDIBLE_ALARM));
  ASSERT_NE(audible, nullptr);
  ASSERT_EQ(audible->Strings.size(), 4u);
  EXPECT_EQ(audible->Strings[3], "Disabled Until Low Battery");
  EXPECT_STREQ(device_->GetVariableInformation(IDHV_NOMINAL_BATTERY_LIFE)->GetUnit(langUSEnglish),
               "Days");
  EXPECT_EQ(device_->GetVariableInformation(IDHV_BATTERY_INSTALL_DATE)->Type, dvdtDate);
}

TEST_F(KelvaneDriverTest, TheSupportedCodesAreTraced) {
  // Debug must be in storage before the driver is built, so the driver is replaced after the Put.
  storage_.Put("Debug", "On", "1");
  device_ = std::make_unique<CKelvaneUPSObject>(*link_, storage_);
  sim_.SetSupportedCodes("24", "24,999,x");
  const std::string trace = kelvane_test::CaptureTrace([&] {
    EXPECT_EQ(DeviceErrorOf([&] { device_->Connect(); }), 0u);
  });
  // The trace lists the codes from AP1 and AP2 together, keeping the repeated 24 and dropping 999
  // and x, and shows the raw AP1 query frame.
  EXPECT_NE(trace.find("Supported Variables: 24,24\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("COMMOUT>>^P003AP1"), std::string::npos);
}

// A UPS slower than the driver's window answers each query after the driver
// has given up on it. Its late answer must never pass for the reply to the
// query sent next: SDA's one field "1" read as ST1's battery condition would
// raise Bad Battery.
struct SlowUps {
  // Milliseconds before the UPS starts its reply, and milliseconds between the pieces of that
  // reply.
  int replyDelayMs;
  int chunkGapMs;
};

class KelvaneSlowUpsTest : public KelvaneDriverTest,
                           public ::testing::WithParamInterface<SlowUps> {
 protected:
  void SlowDown() {
    sim_.SetReplyDelay(std::chrono::milliseconds(GetParam().replyDelayMs));
    sim_.SetChunkGap(std::chrono::milliseconds(GetParam().chunkGapMs));
  }
};

TEST_P(KelvaneSlowUpsTest, ALateReplyIsAFailedExchangeAndNeverAValue) {
  // SDA goes out before ST1, so a late SDA reply landing in the ST1 exchange would be read as the
  // battery condition; at most 12 steps are needed to reach the give-up.
  ConnectWith("19,82");  // polls SDA, then ST1
  ASSERT_EQ(device_->Get(IDHV_BATTERY_CONDITION).strValue, "Good");
  SlowDown();
  // Until the failures in a row give the connection up.
  for (int step = 0; step < 12 && device_->IsConnected(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    Poll();
    EXPECT_EQ(device_->Get(IDHV_BATTERY_CONDITION).strValue, "Good");
    EXPECT_TRUE(Alarms().empty());
  }
}

TEST_P(KelvaneSlowUpsTest, TheDriverIsBackInStepOnceTheUpsAnswersInTime) {
  ConnectWith("19,82");
  SlowDown();
  // Three slow steps stay below the five failures in a row that end the connection.
  Poll(3);
  ASSERT_TRUE(device_->IsConnected());

  sim_.SetReplyDelay(std::chrono::milliseconds(0));
  sim_.SetChunkGap(std::chrono::milliseconds(0));
  // Condition 2 shows as Replace only if ST1's reply is matched to ST1 again, and the Output
  // shutdown type only if SDA's is matched to SDA.
  sim_.SetBatteryCondition(2);
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    Poll();
    EXPECT_TRUE(device_->IsConnected());
  }
  EXPECT_EQ(device_->Get(IDHV_BATTERY_CONDITION).strValue, "Replace");
  EXPECT_EQ(device_->Get(IDUPS_CONTROL_SHUTDOWN_TYPE).strValue, "Output");
  EXPECT_TRUE(Alarms().empty());
}

// Two timings: a 900 ms delay sent in one piece, and the same delay with 800 ms between pieces;
// the lambda names them Delay900Gap0 and Delay900Gap800.
INSTANTIATE_TEST_SUITE_P(ReplyTiming, KelvaneSlowUpsTest,
                         ::testing::Values(SlowUps{900, 0}, SlowUps{900, 800}),
                         [](const ::testing::TestParamInfo<SlowUps>& info) {
                           return "Delay" + std::to_string(info.param.replyDelayMs) + "Gap" +
                                  std::to_string(info.param.chunkGapMs);
                         });

}  // namespace
}  // namespace hbt
