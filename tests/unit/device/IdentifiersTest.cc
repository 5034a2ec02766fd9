/*
 * Checks the identifier constants as plain numbers. An IdentifierSet iterates them in ascending
 * unsigned order, so values with the top bit set come last. Alarms, commands and errors reuse the
 * same numbers, so only separate maps keep them apart. The exact values that other deliverables
 * and stored settings depend on are pinned. Identifiers also work as switch case labels.
 */
#include "Identifiers.h"

#include <gtest/gtest.h>

#include <map>

namespace hbt {
namespace {

TEST(Identifiers, TopBitOrdersAfterLowerValues) {
  // The expected order puts 0x80000001 after 0x02000002, so the set compares the values as
  // unsigned numbers and not as signed ones.
  IdentifierSet set{IDUPS_INPUT_VOLTAGE, ID_MODEL, IDUPS_ALARM_AWAITING_POWER, NULL_IDENTIFIER,
                    ID_SET_COMMUNITY};
  std::vector<DWORD> order;
  // Records the DWORD value of each identifier in the order the set yields them.
  for (const IDENTIFIER& id : set) order.push_back(id);
  EXPECT_EQ(order, (std::vector<DWORD>{0, 0x01000003, 0x02000002, 0x80000001, 0x80003013}));
}

TEST(Identifiers, KindsShareValuesAndLiveInSeparateMaps) {
  // Each pair names two kinds of identifier that share one number, so any comparison sees them as
  // the same key.
  EXPECT_EQ(ID_VERSION, ID_VERSION1);
  EXPECT_EQ(IDUPS_ALARM_AWAITING_POWER, IDUPS_COMMAND_STARTUP);
  EXPECT_EQ(ID_PROTOCOL, ID_ALARM_GENERAL_FAILURE);
  EXPECT_EQ(ID_PROTOCOL, deIdentifiyDevice);

  // The value is all IDPredictor looks at, so a lookup by the other kind's name finds this entry.
  // One map holding both alarms and commands would let one overwrite the other.
  std::map<IDENTIFIER, const char*, IDPredictor> alarms{{IDUPS_ALARM_AWAITING_POWER, "alarm"}};
  std::map<IDENTIFIER, const char*, IDPredictor> commands{{IDUPS_COMMAND_STARTUP, "command"}};
  EXPECT_STREQ(alarms.at(IDUPS_COMMAND_STARTUP), "alarm");
  EXPECT_STREQ(commands.at(IDUPS_ALARM_AWAITING_POWER), "command");
}

// The values other deliverables and stored settings rely on.
TEST(Identifiers, CatalogueValues) {
  struct Case {
    IDENTIFIER id;
    DWORD value;
  };
  const Case cases[] = {
      {NULL_IDENTIFIER, 0},
      {langUSEnglish, 1},
      {ceInvalidParameter, 1},
      {csTimeout, 4},
      {ceInvalidLibrary, 5},
      {deCommunications, 0x01000002},
      {deCommandUnsupported, 0x01000007},
      {deInvalidCommandParameter, 0x01000008},
      {deEncodingFailure, 0x0100000A},
      {ID_DEVICESTATUS, 0x0100000B},
      {ID_GET_COMMUNITY, 0x02000001},
      {IDUPS_AMBIANT_TEMPERATURE, 0x80001002},
      {IDUPS_BATTERY_CHARGE_TIME, 0x80002008},
      {IDUPS_INPUT_POWER, 0x80003015},
      {IDUPS_OUTPUT_LOAD, 0x80004015},
      {IDUPS_TEST_RESULTS_SUMMARY, 0x80007003},
      {IDUPS_CONTROL_AUTO_RESTART, 0x80008005},
      {IDUPS_CONFIG_BATTERY_VOLTAGE, 0x8000900B},
      {ID_ALARM_TEMPERATURE, 0x01000002},
      {IDUPS_ALARM_FUSE_FALURE, 0x80000005},
      {IDUPS_ALARM_UPS_FAILURE, 0x80000013},
      {IDUPS_COMMAND_BYPASS, 0x8000000A},
  };
  // The cast compares the raw number, whatever kind the identifier belongs to.
  for (const Case& c : cases) EXPECT_EQ(static_cast<DWORD>(c.id), c.value);
}

TEST(Identifiers, UsableAsSwitchLabels) {
  auto kind = [](const IDENTIFIER& id) {
    switch (id) {
      case IDUPS_COMMAND_SHUTDOWN:
        return 1;
      case IDUPS_CONFIG_HI_VOLT_XFER:
        return 2;
      default:
        return 0;
    }
  };
  // The charger-failure alarm reaches the shutdown label because the two share a value.
  EXPECT_EQ(kind(IDUPS_ALARM_CHARGER_FAILURE), 1);
  // An identifier built from a raw number matches a label whose constant has that value.
  EXPECT_EQ(kind(IDENTIFIER(0x8000900AUL)), 2);
  EXPECT_EQ(kind(ID_MODEL), 0);
}

}  // namespace
}  // namespace hbt
