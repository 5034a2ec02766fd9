// The alarms held while the link to the UPS is lost: the events keep their
// deadlines, nothing is taken as cleared, and a UPS last seen on battery
// counts as having a low battery until it answers again.
#include <gtest/gtest.h>

#include "AlarmTable.h"
#include "EventFakes.h"
#include "HeldAlarms.h"
#include "support/ScratchDir.h"

namespace {

using events_test::FakeServices;
using events_test::RecordingUPS;
using quellor::test::ScratchDir;

const hbt::IDENTIFIER kOnBattery = hbt::IDUPS_ALARM_ON_BATTERY;
const hbt::IDENTIFIER kLowBattery = hbt::IDUPS_ALARM_LOW_BATTERY;
const hbt::IDENTIFIER kOverload = hbt::IDUPS_ALARM_OVERLOAD;

class HeldAlarmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ups.SetAlarmText(kOnBattery, "On Battery");
    ups.SetAlarmText(kLowBattery, "Low Battery");
    ups.SetAlarmText(kOverload, "Overload");
    services.device = &ups;
    Ini("");
  }
  void Ini(const std::string& text) { dir.Write("Quellor.ini", text); }

  // A pass while the UPS answers.
  void Seen(unsigned long now) {
    std::vector<SPresentAlarm> present = CollectDeviceAlarms(ups);
    held.NoteSeen(present);
    Run(present, now);
  }
  // A pass while the link is lost.
  void Held(unsigned long now) { Run(held.Present(), now); }
  void Run(const std::vector<SPresentAlarm>& present, unsigned long now) {
    ProcessAlarmTable(table, present, now, dir.File("Quellor.ini").c_str(), services);
  }
  int Records(const std::string& what) const {
    int count = 0;
    for (const auto& record : services.records) count += record.back() == what;
    return count;
  }

  ScratchDir dir{"held"};
  RecordingUPS ups;
  FakeServices services;
  ProcessedAlarmMap table;
  CHeldAlarms held;
};

TEST_F(HeldAlarmsTest, ALostLinkKeepsTheAlarmsAndTheirDeadline) {
  Ini("[On Battery]\nShutdown_Enabled=true\nShutdown_OS_Delay=15\nShutdown_UPS_Delay=-1\n");
  ups.SetAlarms({kOnBattery}, 1);
  Seen(1000);
  Seen(4000);
  // The link goes; a UPS without a low battery alarm section gets one set
  // up with the default event-log action only.
  EXPECT_TRUE(held.NoteLost("Low Battery"));
  ups.SetAlarms({}, 0);  // what a dead device would read: nothing
  for (unsigned long now = 5000; now <= 15000; now += 1000) Held(now);
  EXPECT_EQ(services.shutdowns, 0);
  Held(16500);
  EXPECT_EQ(services.shutdowns, 1);
  EXPECT_EQ(Records("removed"), 0);
  EXPECT_TRUE(ups.commands.empty());
  EXPECT_EQ(table.count(kOnBattery), 1u);
}

TEST_F(HeldAlarmsTest, LostOnBatteryCountsAsLowBatteryAtOnce) {
  Ini("[Low Battery]\nShutdown_Enabled=true\nShutdown_OS_Delay=0\nShutdown_UPS_Delay=-1\n");
  ups.SetAlarms({kOnBattery}, 1);
  Seen(1000);
  Seen(2000);
  EXPECT_EQ(services.shutdowns, 0);
  EXPECT_TRUE(held.NoteLost("Low Battery"));
  Held(3000);
  ASSERT_EQ(table.count(kLowBattery), 1u);
  EXPECT_EQ(table.at(kLowBattery).m_strDescription, "Low Battery");
  // A delay of 0 starts the shutdown on the call after the first.
  Held(3500);
  EXPECT_EQ(services.shutdowns, 1);
  EXPECT_EQ(Records("removed"), 0);
}

TEST_F(HeldAlarmsTest, WhatCountsAsPresentWhileTheLinkIsLost) {
  const struct {
    const char* what;
    std::vector<hbt::IDENTIFIER> lastSeen;
    bool takenAsLow;
    std::vector<hbt::IDENTIFIER> held;
  } cases[] = {
      {"on line", {}, false, {}},
      {"overloaded on line", {kOverload}, false, {kOverload}},
      {"on battery", {kOnBattery}, true, {kOnBattery, kLowBattery}},
      {"already low", {kOnBattery, kLowBattery}, false, {kOnBattery, kLowBattery}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CHeldAlarms alarms;
    std::vector<SPresentAlarm> seen;
    for (const auto& id : c.lastSeen) seen.push_back({id, "x"});
    alarms.NoteSeen(seen);
    EXPECT_FALSE(alarms.IsLost());
    EXPECT_EQ(alarms.NoteLost("Low Battery"), c.takenAsLow);
    EXPECT_TRUE(alarms.IsLost());
    // A loss already in progress is not started again.
    EXPECT_FALSE(alarms.NoteLost("Low Battery"));
    std::vector<hbt::IDENTIFIER> present;
    for (const SPresentAlarm& alarm : alarms.Present()) present.push_back(alarm.Id);
    EXPECT_EQ(present, c.held);
  }
}

TEST_F(HeldAlarmsTest, TheAnsweringUpsTakesOverAgain) {
  ups.SetAlarms({kOnBattery}, 1);
  Seen(1000);
  held.NoteLost("Low Battery");
  Held(2000);
  ASSERT_EQ(table.size(), 2u);
  // Back on line while the link was down: its own alarms clear both.
  ups.SetAlarms({}, 0);
  std::vector<SPresentAlarm> present = CollectDeviceAlarms(ups);
  EXPECT_TRUE(held.NoteSeen(present));
  EXPECT_FALSE(held.IsLost());
  Run(present, 3000);
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(Records("removed"), 2);
  // A second loss on line power holds nothing.
  EXPECT_FALSE(held.NoteLost("Low Battery"));
  EXPECT_TRUE(held.Present().empty());
}

}  // namespace
