// The alarm table: which alarms are present, when entries come and go, and
// what their events see.
#include <gtest/gtest.h>

#include <memory>

#include "AlarmTable.h"
#include "EventFakes.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

namespace {

using events_test::FakeServices;
using events_test::RecordingUPS;
using quellor::test::ScratchDir;
using quellor::test::TraceCapture;

const hbt::IDENTIFIER kOnBattery = hbt::IDUPS_ALARM_ON_BATTERY;
const hbt::IDENTIFIER kOverload = hbt::IDUPS_ALARM_OVERLOAD;
const hbt::IDENTIFIER kUnnamed{0x8000FFFFUL};  // no text registered

// Each test starts with an empty ini, a UPS that knows two alarm texts, and an empty table. Pass
// collects what the fake reports right now and hands it to ProcessAlarmTable with the clock
// reading and the ini path. The ini is read on each such call, so a rewrite between passes takes
// effect on the next one.
class AlarmTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ups.SetAlarmText(kOnBattery, "On Battery");
    ups.SetAlarmText(kOverload, "Overload");
    services.device = &ups;
    // With no section at all, the defaults still log, as the first test's records show.
    Ini("");
  }
  void Ini(const std::string& text) { dir.Write("Quellor.ini", text); }
  void Pass(unsigned long now) {
    ProcessAlarmTable(table, CollectDeviceAlarms(ups), now, dir.File("Quellor.ini").c_str(),
                      services);
  }

  ScratchDir dir{"alarms"};
  RecordingUPS ups;
  FakeServices services;
  ProcessedAlarmMap table;
};

// The entry and its "added" record come on the first pass where the alarm is present. The first
// pass without it brings the "removed" record and removes the entry.
TEST_F(AlarmTableTest, AlarmOfOnePassIsLoggedThenRemoved) {
  ups.SetAlarms({kOnBattery}, 1);
  Pass(1000);
  ASSERT_EQ(table.size(), 1u);
  ASSERT_EQ(services.records.size(), 1u);
  EXPECT_EQ(services.records[0], (std::vector<std::string>{"Alarm On Battery", "added"}));
  ups.SetAlarms({}, 0);
  Pass(2000);
  EXPECT_TRUE(table.empty());
  ASSERT_EQ(services.records.size(), 2u);
  EXPECT_EQ(services.records[1], (std::vector<std::string>{"Alarm On Battery", "removed"}));
}

// "no" is not the switch text "true", so the alarm has no action at all. It gets no entry and no
// ALARM trace, yet its section is still read on later passes.
TEST_F(AlarmTableTest, AlarmWithoutActionsGetsNoEntryAndNoTrace) {
  Ini("[Overload]\nLogging_Enabled=no\n");
  ups.SetAlarms({kOverload}, 1);
  TraceCapture trace;
  Pass(1000);
  Pass(2000);
  EXPECT_TRUE(table.empty());
  EXPECT_TRUE(services.records.empty());
  EXPECT_EQ(trace.Text().find("ALARM:"), std::string::npos);
  // The section is read again while the alarm lasts.
  Ini("[Overload]\nLogging_Enabled=true\n");
  Pass(3000);
  EXPECT_EQ(table.size(), 1u);
}

// Three passes present and two absent yield exactly one ON and one OFF trace, in that order.
TEST_F(AlarmTableTest, AnAlarmIsTracedWhenItAppearsAndWhenItGoesNotOnEveryPass) {
  ups.SetAlarms({kOnBattery}, 1);
  TraceCapture trace;
  Pass(1000);
  Pass(2000);
  Pass(2500);
  ups.SetAlarms({}, 0);
  Pass(3000);
  Pass(4000);
  std::string text = trace.Text();
  size_t on = text.find("ALARM:On Battery ON");
  size_t off = text.find("ALARM:On Battery OFF");
  ASSERT_NE(on, std::string::npos);
  ASSERT_NE(off, std::string::npos);
  EXPECT_EQ(text.find("ALARM:On Battery ON", on + 1), std::string::npos);
  EXPECT_EQ(text.find("ALARM:On Battery OFF", off + 1), std::string::npos);
  EXPECT_LT(on, off);
}

// An identifier listed twice in one read makes one entry, so its log runs once.
TEST_F(AlarmTableTest, SameAlarmListedTwiceGivesOneEntry) {
  ups.SetAlarms({kOnBattery, kOnBattery}, 2);
  Pass(1000);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(services.records.size(), 1u);
}

// An empty description selects the section named "" and leaves the log text as the bare prefix.
TEST_F(AlarmTableTest, AlarmWithoutDescriptionUsesTheEmptySection) {
  ups.SetAlarms({kUnnamed}, 1);
  Pass(1000);
  ASSERT_EQ(services.records.size(), 1u);
  EXPECT_EQ(services.records[0][0], "Alarm ");
}

// The count decides which listed alarms are present. Count 0 clears both entries, and each gives
// one added and one removed record, four in all.
TEST_F(AlarmTableTest, CountZeroRemovesEveryEntry) {
  ups.SetAlarms({kOnBattery, kOverload}, 2);
  Pass(1000);
  ASSERT_EQ(table.size(), 2u);
  ups.SetAlarms({kOnBattery, kOverload}, 0);
  Pass(2000);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(services.records.size(), 4u);
}

// A count past the end of the list stops at one alarm. A negative count yields none.
TEST_F(AlarmTableTest, CountBeyondTheListStopsAtItsEnd) {
  ups.SetAlarms({kOnBattery}, 5);
  std::vector<SPresentAlarm> present = CollectDeviceAlarms(ups);
  ASSERT_EQ(present.size(), 1u);
  EXPECT_EQ(present[0].Description, "On Battery");
  ups.SetAlarms({kOnBattery}, -3);
  EXPECT_TRUE(CollectDeviceAlarms(ups).empty());
}

TEST_F(AlarmTableTest, DeviceWithoutAlarmVariablesHasNoAlarm) {
  RecordingUPS bare;
  EXPECT_TRUE(CollectDeviceAlarms(bare).empty());
}

// The read failure reaches the caller as a thrown pointer that the caller must delete. The table
// and the records stay as the first pass left them.
TEST_F(AlarmTableTest, DeviceErrorPassesOnAndLeavesTheTable) {
  ups.SetAlarms({kOnBattery}, 1);
  Pass(1000);
  ups.ThrowOnAlarmRead(true);
  try {
    Pass(2000);
    ADD_FAILURE() << "no exception";
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
  }
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(services.records.size(), 1u);
}

// An earlier alarm's failure on the pass where both clear must not cost the
// later alarm its abort: its entry stays and gets the clearing call next pass.
TEST_F(AlarmTableTest, FailureOfAnEarlierAlarmDefersTheAbortOfALaterOne) {
  Ini("[On Battery]\nLogging_Enabled=false\nShutdown_Enabled=true\nShutdown_OS_Delay=300\n"
      "Shutdown_UPS_Delay=120\n");
  // The ordering check makes sure Overload's entry is handled first on the clearing pass. Its
  // default logging append then throws before On Battery gets its clearing call.
  ASSERT_TRUE(hbt::IDPredictor()(kOverload, kOnBattery));
  ups.SetAlarms({kOverload, kOnBattery}, 2);
  Pass(1000);
  // With the UPS connected, the delayed UPS command goes out on the first pass.
  ASSERT_EQ(ups.delayed.size(), 1u);
  ups.SetAlarms({}, 0);
  services.appendThrows = true;
  try {
    Pass(2000);
    ADD_FAILURE() << "no exception";
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
  }
  // Both entries survive the throw, so the next pass still sees On Battery as just cleared.
  EXPECT_EQ(table.size(), 2u);
  services.appendThrows = false;
  // Once appends work again, both entries go and On Battery's clearing sends the abort. Its OS
  // deadline of 300 s is never reached.
  Pass(3000);
  EXPECT_TRUE(table.empty());
  ASSERT_EQ(ups.commands.size(), 1u);
  EXPECT_EQ(ups.commands[0].Id, hbt::IDUPS_COMMAND_ABORT_SHUTDOWN);
  EXPECT_EQ(services.shutdowns, 0);
}

// A UPS that answers, then drops out again before the command reaches it.
class DroppingUPS : public RecordingUPS {
 public:
  // When dropping, the fake goes silent and then throws a communications error, so the command
  // never counts as delivered.
  void DelayedShutdown(int seconds) override {
    if (!dropOnCommand) return RecordingUPS::DelayedShutdown(seconds);
    SetConnected(false);
    Throw(hbt::deCommunications);
  }
  bool dropOnCommand = false;
};

// Owed while the server goes down, the switch-off outlives its alarm: the
// UPS that answers on the clearing pass and drops out before the command is
// still told, with the delay left, once it answers again.
TEST_F(AlarmTableTest, AnOwedSwitchOffIsNotLostWithItsAlarmWhileTheServerGoesDown) {
  // OS delay 0 shuts down on the second pass. The UPS delay of 120 s stays owed because the UPS is
  // silent.
  Ini("[On Battery]\nLogging_Enabled=false\nShutdown_Enabled=true\nShutdown_OS_Delay=0\n"
      "Shutdown_UPS_Delay=120\n");
  DroppingUPS flaky;
  flaky.SetAlarmText(kOnBattery, "On Battery");
  services.device = &flaky;
  auto pass = [&](unsigned long now) {
    ProcessAlarmTable(table, CollectDeviceAlarms(flaky), now, dir.File("Quellor.ini").c_str(),
                      services);
  };
  flaky.SetAlarms({kOnBattery}, 1);
  flaky.SetConnected(false);
  pass(1000);
  pass(2000);
  ASSERT_EQ(services.shutdowns, 1);
  ASSERT_EQ(services.owedSwitchOffs, 1);
  // Marking the OS shutdown as under way keeps the owed command wanted after its alarm clears.
  services.osShutdownUnderWay = true;

  flaky.SetAlarms({}, 0);
  flaky.SetConnected(true);
  flaky.dropOnCommand = true;
  // The alarm is gone and the UPS drops at the command, so nothing is recorded. The command stays
  // owed and the entry is kept.
  pass(5000);
  EXPECT_TRUE(flaky.delayed.empty());
  EXPECT_EQ(services.owedSwitchOffs, 1);  // the end of the run waits for it
  EXPECT_EQ(table.size(), 1u);
  pass(8000);  // still silent: still owed

  flaky.dropOnCommand = false;
  flaky.SetConnected(true);
  pass(11000);
  ASSERT_EQ(flaky.delayed.size(), 1u);
  // 120 s less the 10 s since the alarm at 1000 ms gives 110 s at 11000 ms.
  EXPECT_EQ(flaky.delayed[0].Shutdown, 110);
  EXPECT_EQ(services.owedSwitchOffs, 0);
  EXPECT_TRUE(table.empty());
  EXPECT_TRUE(flaky.commands.empty());  // never aborted: the server is halting
}

// The removed entry is not reused: the new occurrence reads the rewritten section. The log was
// switched off by then, so only the first occurrence's two records exist. OS delay 0 shuts down on
// the new occurrence's second pass.
TEST_F(AlarmTableTest, NewOccurrenceStartsOverWithAFreshSetUp) {
  ups.SetAlarms({kOnBattery}, 1);
  Pass(1000);
  ups.SetAlarms({}, 0);
  Pass(2000);
  Ini("[On Battery]\nLogging_Enabled=false\nShutdown_Enabled=true\nShutdown_OS_Delay=0\n"
      "Shutdown_UPS_Delay=-1\n");
  ups.SetAlarms({kOnBattery}, 1);
  Pass(3000);
  Pass(4000);
  EXPECT_EQ(services.records.size(), 2u);
  EXPECT_EQ(services.shutdowns, 1);
}

// Only battery status "Low" and output source "Battery" raise alarms, each keyed by its own
// variable identifier. The comparison is exact, so other variables and other casing raise nothing.
TEST(ContactClosureAlarmsTest, LowBatteryAndOnBatteryKeyedByTheirVariables) {
  ProcessedVariable battery, source, model;
  battery.m_Value.strValue = "Low";
  source.m_Value.strValue = "Battery";
  model.m_Value.strValue = "Low";  // only the two line variables raise alarms
  ProcessedVariableMap variables{{hbt::IDUPS_BATTERY_STATUS, &battery},
                                 {hbt::IDUPS_OUTPUT_SOURCE, &source},
                                 {hbt::ID_MODEL, &model}};
  std::vector<SPresentAlarm> present = CollectContactClosureAlarms(variables);
  ASSERT_EQ(present.size(), 2u);
  EXPECT_EQ(present[0].Id, hbt::IDUPS_BATTERY_STATUS);
  EXPECT_EQ(present[0].Description, "Low Battery");
  EXPECT_EQ(present[1].Id, hbt::IDUPS_OUTPUT_SOURCE);
  EXPECT_EQ(present[1].Description, "On Battery");

  battery.m_Value.strValue = "OK";
  source.m_Value.strValue = "battery";  // exactly "Battery" only
  EXPECT_TRUE(CollectContactClosureAlarms(variables).empty());
}

}  // namespace
