// Commands, delayed operations and settings sent to the simulated Q1 UPS.
#include <gtest/gtest.h>

#include <climits>

#include <thread>

#include "Q1Commands.h"
#include "Q1SimFixture.h"

namespace q1test {
namespace {

using namespace hbt;

// Drives the simulated Q1 UPS through Q1SimTest and checks which text each command, delayed
// operation and setting puts on the wire. Params and Text build the values that Command and Set
// take, and WireCase pairs a call with the command the simulator logs and the exact text sent.
// Each check takes Mark() first and then reads only the commands logged after it, so one test can
// look at its steps one at a time. Calls that must be refused are checked both for their error and
// for nothing reaching the UPS.
CommandParameters Params(std::initializer_list<int> values) {
  CommandParameters params;
  for (int value : values) {
    SDeviceVariableObject p;
    p.nValue = value;
    params.push_back(p);
  }
  return params;
}

SDeviceVariableObject Text(const char* text) {
  SDeviceVariableObject value;
  value.strValue = text;
  return value;
}

struct WireCase {
  const char* what;
  // Runs against the connected device; its error is read back through DeviceError.
  std::function<void(CMegaTechUPSObject&)> call;
  const char* simCommand;  // the command as the UPS logs it
  const char* wire;        // command and data as sent
};

class Q1CommandTest : public Q1SimTest {
 protected:
  // For each case this waits until the simulator has logged the expected command, then requires
  // that exactly one command, with the expected text, went out since the mark.
  void ExpectOnWire(const std::vector<WireCase>& cases) {
    for (const WireCase& c : cases) {
      SCOPED_TRACE(c.what);
      const size_t mark = Mark();
      EXPECT_EQ(DeviceError([&] { c.call(*device); }), NULL_IDENTIFIER);
      ASSERT_TRUE(UpsGot(c.simCommand, mark));
      EXPECT_EQ(Commands(mark), std::vector<std::string>{c.wire});
    }
  }

  // Lets a command that was wrongly sent reach the UPS before looking.
  std::vector<std::string> CommandsAfterAWhile(size_t mark) {
    // A fixed pause is used because, when nothing should be sent, there is no command to wait for;
    // reading at once could miss one still on its way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return Commands(mark);
  }
};

// On Orvik units a shutdown delay under a minute goes out in tenths of a minute, rounded up, so 45
// s (0.75 minutes) is sent as .8. From one minute on it goes out in whole minutes, so 120 s is
// sent as 02. R9999 follows when no restart is asked.
TEST_F(Q1CommandTest, OtherUnitsTakeSecondsAndNeverRestartAfterAShutdown) {
  Connect(Q1Model::kOrvik);
  // DelayedRestart takes both delays in seconds and rounds the restart up to whole minutes: 30 s
  // gives R0001 and 600 s gives R0010. The restart command's second parameter is already in
  // minutes, so 9999 goes out as R9999.
  ExpectOnWire({
      {"shutdown 45 s", [](CMegaTechUPSObject& d) { d.DelayedShutdown(45); }, "S", "S.8R9999"},
      {"shutdown 120 s", [](CMegaTechUPSObject& d) { d.DelayedShutdown(120); }, "S", "S02R9999"},
      {"abort shutdown",
       [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_ABORT_SHUTDOWN, {}); }, "C", "C"},
      {"restart 120 s, 30 s", [](CMegaTechUPSObject& d) { d.DelayedRestart(120, 30); }, "S",
       "S02R0001"},
      {"restart 30 s, 600 s", [](CMegaTechUPSObject& d) { d.DelayedRestart(30, 600); }, "S",
       "S.5R0010"},
      {"restart command",
       [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_RESTART, Params({60, 9999})); }, "S",
       "S01R9999"},
      {"abort shutdown again",
       [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_ABORT_SHUTDOWN, {}); }, "C", "C"},
      {"general test", [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_GENERALTEST, {}); },
       "T", "T"},
      {"abort test", [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_ABORT_TEST, {}); }, "CT",
       "CT"},
      {"deep test", [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_DEEPBATTERYTEST, {}); },
       "TL", "TL"},
  });
  // Startup cannot be delayed on this series; the refusal of DelayedStartup is checked in the next
  // test.
  EXPECT_TRUE(device->IsDelayedShutdownSupported());
  EXPECT_TRUE(device->IsDelayedRestartSupported());
  EXPECT_FALSE(device->IsDelayedStartupSupported());
}

// QJN units carry only two-digit whole minutes, so 45 s rounds up to S01. The shutdown command's
// parameter is already in minutes, so 5 goes out as S05. The restart field keeps four digits: 1800
// s gives R0030.
TEST_F(Q1CommandTest, QjnUnitsTakeWholeMinutes) {
  Connect(Q1Model::kQjn);
  ExpectOnWire({
      {"shutdown 45 s", [](CMegaTechUPSObject& d) { d.DelayedShutdown(45); }, "S", "S01"},
      {"shutdown 600 s", [](CMegaTechUPSObject& d) { d.DelayedShutdown(600); }, "S", "S10"},
      {"shutdown command, 5 minutes",
       [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_SHUTDOWN, Params({5})); }, "S", "S05"},
      {"restart 120 s, 1800 s", [](CMegaTechUPSObject& d) { d.DelayedRestart(120, 1800); }, "S",
       "S02R0030"},
      {"abort shutdown",
       [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_ABORT_SHUTDOWN, {}); }, "C", "C"},
  });
}

// Every call here must fail before writing anything, so a single mark covers them all and the wire
// is checked once at the end.
TEST_F(Q1CommandTest, ParametersOutsideTheWireFormAreRefusedBeforeSending) {
  Connect(Q1Model::kOrvik);
  const size_t mark = Mark();
  // 10000 minutes is one more than the four-digit restart field can carry. Missing or extra
  // parameters are refused as invalid, while commands this series lacks are refused as
  // unsupported.
  const struct {
    const char* what;
    std::function<void(CMegaTechUPSObject&)> call;
    IDENTIFIER error;
  } cases[] = {
      {"negative delay", [](CMegaTechUPSObject& d) { d.DelayedShutdown(-1); },
       deInvalidCommandParameter},
      {"restart after 10000 minutes",
       [](CMegaTechUPSObject& d) { d.DelayedRestart(60, 10000 * 60); },
       deInvalidCommandParameter},
      {"restart minutes negative",
       [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_RESTART, Params({60, -1})); },
       deInvalidCommandParameter},
      {"shutdown without its parameter",
       [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_SHUTDOWN, {}); },
       deInvalidCommandParameter},
      {"restart with one parameter",
       [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_RESTART, Params({60})); },
       deInvalidCommandParameter},
      {"test with a parameter",
       [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_GENERALTEST, Params({1})); },
       deInvalidCommandParameter},
      {"bypass", [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_BYPASS, {}); },
       deCommandUnsupported},
      {"startup", [](CMegaTechUPSObject& d) { d.Command(IDUPS_COMMAND_STARTUP, Params({60})); },
       deCommandUnsupported},
      {"delayed startup", [](CMegaTechUPSObject& d) { d.DelayedStartup(60); },
       deCommandUnsupported},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceError([&] { c.call(*device); }), c.error) << c.what;
  }
  EXPECT_TRUE(CommandsAfterAWhile(mark).empty());
  // Nothing was scheduled on the simulated UPS either, so no refused call reached it.
  EXPECT_FALSE(sim->ShutdownPending());
}

// The QJN shutdown command takes its minutes as given, so 0, 100 and -3 are refused.
// DelayedShutdown(0), by contrast, rounds up to S01 in a later test.
TEST_F(Q1CommandTest, QjnDelaysOutsideOneToNinetyNineMinutesAreRefused) {
  Connect(Q1Model::kQjn);
  const size_t mark = Mark();
  for (int minutes : {0, 100, -3}) {
    EXPECT_EQ(DeviceError([&] { device->Command(IDUPS_COMMAND_SHUTDOWN, Params({minutes})); }),
              deInvalidCommandParameter)
        << minutes;
  }
  EXPECT_TRUE(CommandsAfterAWhile(mark).empty());
}

// A delayed shutdown never comes sooner than asked: the delay is rounded up
// to the wire form's step, and one beyond the longest it can carry is sent
// as that longest (which the caller learns from DelayedShutdownSeconds).
TEST_F(Q1CommandTest, DelayedShutdownIsNeverShorterThanAskedUpToTheLongest) {
  // 5 s is 0.083 minutes, sent as .1 and counted as 6 s. 61 s is past one minute, so it is sent as
  // 02 and counted as 120 s. 6000 s is more than the 99 minutes the field holds, so it is sent as
  // S99 and counted as 5940 s, which is 99 times 60.
  Connect(Q1Model::kOrvik);
  const struct {
    int asked;
    const char* wire;
    int counted;
  } cases[] = {
      {0, "S.0R9999", 0},      {5, "S.1R9999", 6},       {59, "S01R9999", 60},
      {60, "S01R9999", 60},    {61, "S02R9999", 120},    {90, "S02R9999", 120},
      {119, "S02R9999", 120},  {600, "S10R9999", 600},   {6000, "S99R9999", 5940},
      // The largest delay a setting can hold: its rounding must not wrap.
      {INT_MAX, "S99R9999", 5940},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(device->DelayedShutdownSeconds(c.asked), c.counted);
    const size_t mark = Mark();
    EXPECT_EQ(DeviceError([&] { device->DelayedShutdown(c.asked); }), NULL_IDENTIFIER);
    ASSERT_TRUE(UpsGot("S", mark));
    EXPECT_EQ(Commands(mark), std::vector<std::string>{c.wire});
    // Above the longest delay the count is capped, so only delays the wire can carry are held to
    // being met or exceeded.
    if (c.asked <= q1::kMaxDelaySeconds) {
      EXPECT_GE(c.counted, c.asked);
    }
  }
}

// These units use whole minutes even below one minute, so 0 becomes S01 and never an immediate
// shutdown. Both 6000 s and INT_MAX cap at S99.
TEST_F(Q1CommandTest, QjnDelayedShutdownRoundsUpToWholeMinutesUpToTheLongest) {
  Connect(Q1Model::kQjn);
  const struct {
    int asked;
    const char* wire;
  } cases[] = {{0, "S01"}, {59, "S01"}, {61, "S02"}, {120, "S02"}, {6000, "S99"}, {INT_MAX, "S99"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const size_t mark = Mark();
    EXPECT_EQ(DeviceError([&] { device->DelayedShutdown(c.asked); }), NULL_IDENTIFIER);
    ASSERT_TRUE(UpsGot("S", mark));
    EXPECT_EQ(Commands(mark), std::vector<std::string>{c.wire});
  }
  // The capped delay is reported as on Orvik units: 99 minutes, or 5940 s.
  EXPECT_EQ(device->DelayedShutdownSeconds(6000), 5940);
  EXPECT_EQ(device->DelayedShutdownSeconds(INT_MAX), 5940);
}

// The device is probed but not connected, so no poll has run yet.
TEST_F(Q1CommandTest, ShutdownBeforeConnectIsRefused) {
  StartSim(Q1Model::kOrvik);
  device.reset(CMegaTechUPSObject::Probe(false, *link, storage));
  ASSERT_NE(device, nullptr);
  const size_t mark = Mark();
  // Before Connect a delayed shutdown is refused as an invalid parameter rather than as
  // unsupported.
  EXPECT_EQ(DeviceError([&] { device->DelayedShutdown(120); }), deInvalidCommandParameter);
  // The beeper's state is not known before a poll, so it cannot be toggled.
  EXPECT_EQ(DeviceError([&] { device->Set(IDUPS_CONFIG_AUDIBLE_ALARM, Text("Disabled")); }),
            deSetUnsupported);
  EXPECT_TRUE(CommandsAfterAWhile(mark).empty());
}

// The beeper command toggles, so Set compares the wanted state with the last one it knows and
// sends Q only when the two differ.
TEST_F(Q1CommandTest, BeeperIsToggledOnlyWhenItDiffersFromThePolledState) {
  Connect(Q1Model::kOrvik);
  ASSERT_EQ(device->Get(IDUPS_CONFIG_AUDIBLE_ALARM).strValue, "Enabled");
  size_t mark = Mark();

  // The beeper is already enabled, so nothing goes out.
  EXPECT_EQ(DeviceError([&] { device->Set(IDUPS_CONFIG_AUDIBLE_ALARM, Text("Enabled")); }),
            NULL_IDENTIFIER);
  EXPECT_TRUE(CommandsAfterAWhile(mark).empty());

  EXPECT_EQ(DeviceError([&] { device->Set(IDUPS_CONFIG_AUDIBLE_ALARM, Text("Disabled")); }),
            NULL_IDENTIFIER);
  ASSERT_TRUE(UpsGot("Q", mark));
  EXPECT_FALSE(sim->BeeperOn());
  // The device updates its own value right after sending, before any poll has confirmed it.
  EXPECT_EQ(device->Get(IDUPS_CONFIG_AUDIBLE_ALARM).strValue, "Disabled");

  // Asked again before the next poll: the UPS already has it.
  mark = Mark();
  EXPECT_EQ(DeviceError([&] { device->Set(IDUPS_CONFIG_AUDIBLE_ALARM, Text("Disabled")); }),
            NULL_IDENTIFIER);
  // Only the enum's two strings are accepted; "Muted" and the empty string are refused without
  // sending anything.
  EXPECT_EQ(DeviceError([&] { device->Set(IDUPS_CONFIG_AUDIBLE_ALARM, Text("Muted")); }),
            deSetUnsupported);
  EXPECT_EQ(DeviceError([&] { device->Set(IDUPS_CONFIG_AUDIBLE_ALARM, Text("")); }),
            deSetUnsupported);
  EXPECT_TRUE(CommandsAfterAWhile(mark).empty());
  EXPECT_FALSE(sim->BeeperOn());
  EXPECT_EQ(device->Get(IDUPS_CONFIG_AUDIBLE_ALARM).strValue, "Disabled");

  // The next polls (status, then extra status) agree with what was sent.
  for (int i = 0; i < 7; ++i) device->PerformBackgroundProcessing();
  // Seven steps make one full round of five idle steps, a status poll and an extra-status poll.
  // The state read back from the UPS therefore agrees with what was sent, and no poll failed.
  EXPECT_EQ(device->GetFailureCount(), 0);
  EXPECT_EQ(device->Get(IDUPS_CONFIG_AUDIBLE_ALARM).strValue, "Disabled");
  mark = Mark();
  // With Disabled now the known state, asking for Enabled sends the toggle again.
  EXPECT_EQ(DeviceError([&] { device->Set(IDUPS_CONFIG_AUDIBLE_ALARM, Text("Enabled")); }),
            NULL_IDENTIFIER);
  ASSERT_TRUE(UpsGot("Q", mark));
  EXPECT_TRUE(sim->BeeperOn());
}

// Name and attached devices are kept in storage; measured values and the model cannot be set.
TEST_F(Q1CommandTest, BatchesSetNameAndAttachedDevicesAndStopAtAnUnsupportedEntry) {
  Connect(Q1Model::kOrvik);
  EXPECT_TRUE(device->IsSetSupported(ID_NAME));
  EXPECT_TRUE(device->IsSetSupported(IDUPS_ATTACHED_DEVICES));
  EXPECT_FALSE(device->IsSetSupported(IDUPS_BATTERY_VOLTAGE));
  EXPECT_FALSE(device->IsSetSupported(ID_MODEL));

  EXPECT_EQ(DeviceError([&] { device->Set(ID_NAME, Text("Rack 4")); }), NULL_IDENTIFIER);
  EXPECT_EQ(storage.Get("Name"), "Rack 4");
  EXPECT_EQ(device->Get(ID_NAME).strValue, "Rack 4");
  // An Orvik unit names its model itself.
  EXPECT_EQ(device->Get(ID_MODEL).strValue, "OR-1000");

  CAbstractDeviceObject::BatchHandle__* batch = device->CreateBatch();
  device->Set(batch, IDUPS_ATTACHED_DEVICES, Text("db1, web2"));
  device->Set(batch, IDUPS_BATTERY_VOLTAGE, Text("12"));
  device->Set(batch, ID_NAME, Text("never"));
  // Batch entries run in order and stop at the first unsupported one. The attached devices are
  // stored, the battery voltage fails with deSetUnsupported, and the name after it is never
  // applied, so it stays "Rack 4".
  EXPECT_EQ(DeviceError([&] { device->ProcessBatch(batch); }), deSetUnsupported);
  device->CloseBatch(batch);
  EXPECT_EQ(storage.Get("Attached Devices"), "db1, web2");
  EXPECT_EQ(device->Get(IDUPS_ATTACHED_DEVICES).strValue, "db1, web2");
  EXPECT_EQ(storage.Get("Name"), "Rack 4");
}

// A plain unit answers no identity query, so a new name also becomes its model at once.
TEST_F(Q1CommandTest, NameAlsoNamesTheModelOfAUnitWithoutIdentity) {
  Connect(Q1Model::kPlain);
  EXPECT_EQ(DeviceError([&] { device->Set(ID_NAME, Text("Lab")); }), NULL_IDENTIFIER);
  EXPECT_EQ(device->Get(ID_MODEL).strValue, "Lab");
  EXPECT_EQ(storage.Get("Name"), "Lab");
}

}  // namespace
}  // namespace q1test
