// The shared identifier catalogue: languages, link and device error codes,
// and the generic and UPS variables, alarms and commands.
//
// A value means something only within its kind, and kinds overlap freely
// (ID_PROTOCOL, ID_ALARM_GENERAL_FAILURE and deIdentifiyDevice are all
// 0x01000001; UPS alarms and UPS commands share 0x80000001..0x8000000A), so
// keep maps and sets per kind. The constants are inline constexpr: every
// deliverable, dlopen'd plug-ins included, sees one definition with the
// same value and can use them in switch labels.
#ifndef HBT_IDENTIFIERS_H
#define HBT_IDENTIFIERS_H

#include "DataType.h"

namespace hbt {

// ---- Null and language ----------------------------------------------------
inline constexpr IDENTIFIER NULL_IDENTIFIER{0x00000000UL};
// Keys the language level of the alarm and command text maps. Lookups never fall back to another
// language, so a text registered under a different language reads as "" here. Numerically it
// equals ceInvalidParameter (1).
inline constexpr IDENTIFIER langUSEnglish{0x00000001UL};

// ---- Link error codes (CCommunicationsExceptionObject) --------------------
inline constexpr IDENTIFIER ceInvalidParameter{1UL};
// Link codes are small integers, so they can be tested straight against plain numbers
// (GetIdentifier() == 2). The integral operator== templates of IDENTIFIER make that comparison
// unambiguous.
inline constexpr IDENTIFIER ceInvalidHandle{2UL};
inline constexpr IDENTIFIER ceInvalidResponse{3UL};
inline constexpr IDENTIFIER csTimeout{4UL};
inline constexpr IDENTIFIER ceInvalidLibrary{5UL};

// ---- Device error codes (CDeviceExceptionObject) --------------------------
inline constexpr IDENTIFIER deIdentifiyDevice{0x01000001UL};
inline constexpr IDENTIFIER deCommunications{0x01000002UL};
// Get throws this when no value is held for the identifier, meaning the driver never called
// DeviceVariable for it.
inline constexpr IDENTIFIER deGetUnsupported{0x01000003UL};
inline constexpr IDENTIFIER deSetUnsupported{0x01000004UL};
// GetVariableInformation and DeviceVariableInfo both throw this for an identifier that has no
// registered description. A variable can be known without holding any value.
inline constexpr IDENTIFIER deUnknownVariableId{0x01000005UL};
inline constexpr IDENTIFIER deUnknownBatchOperation{0x01000006UL};
inline constexpr IDENTIFIER deCommandUnsupported{0x01000007UL};
// CheckCommandParams throws this on a count mismatch. For example, a command with two entries
// added through AddCommandParam but called with one value fails before the driver reads anything.
inline constexpr IDENTIFIER deInvalidCommandParameter{0x01000008UL};
inline constexpr IDENTIFIER deNoAsyncSupport{0x01000009UL};
inline constexpr IDENTIFIER deEncodingFailure{0x0100000AUL};

// ---- Generic device variables ---------------------------------------------
inline constexpr IDENTIFIER ID_PROTOCOL{0x01000001UL};
inline constexpr IDENTIFIER ID_MANUFACTURER{0x01000002UL};
inline constexpr IDENTIFIER ID_MODEL{0x01000003UL};
inline constexpr IDENTIFIER ID_VERSION{0x01000004UL};
// Has the same value as ID_VERSION, so both name one key in every map and IdentifierSet. Using
// both as case labels in one switch would not compile, because the case values would be
// duplicates.
inline constexpr IDENTIFIER ID_VERSION1{0x01000004UL};
inline constexpr IDENTIFIER ID_NAME{0x01000005UL};
// Shares its value 0x01000006 with the device error code deUnknownBatchOperation. Only the kind of
// map or exception tells them apart.
inline constexpr IDENTIFIER ID_ALARM_COUNT{0x01000006UL};
inline constexpr IDENTIFIER ID_ALARMS{0x01000007UL};
inline constexpr IDENTIFIER ID_VERSION2{0x01000008UL};
inline constexpr IDENTIFIER ID_VERSION3{0x01000009UL};
inline constexpr IDENTIFIER ID_VERSION4{0x0100000AUL};
inline constexpr IDENTIFIER ID_DEVICESTATUS{0x0100000BUL};
// Lies in the 0x02000000 range, apart from the 0x01000000 block of the other generic variables.
// Because ordering is by numeric value, these two sort after every generic variable and before the
// UPS ones.
inline constexpr IDENTIFIER ID_GET_COMMUNITY{0x02000001UL};
inline constexpr IDENTIFIER ID_SET_COMMUNITY{0x02000002UL};

// ---- UPS variables: 0x8000GNNN, G = group ----------------------------------
// 1 general
inline constexpr IDENTIFIER IDUPS_ATTACHED_DEVICES{0x80001001UL};
// Worked through the 0x8000GNNN layout: 0x80001002 gives group 1 and item 002.
inline constexpr IDENTIFIER IDUPS_AMBIANT_TEMPERATURE{0x80001002UL};
// 2 battery
inline constexpr IDENTIFIER IDUPS_BATTERY_STATUS{0x80002001UL};
// Battery items run contiguously from 001 to 008 within group 2. For example, 0x80002005 is group
// 2, item 005.
inline constexpr IDENTIFIER IDUPS_BATTERY_SECONDS_ON{0x80002002UL};
inline constexpr IDENTIFIER IDUPS_BATTERY_MINUTES_REMAINING{0x80002003UL};
inline constexpr IDENTIFIER IDUPS_BATTERY_CHARGE_REMAINING{0x80002004UL};
inline constexpr IDENTIFIER IDUPS_BATTERY_VOLTAGE{0x80002005UL};
inline constexpr IDENTIFIER IDUPS_BATTERY_CURRENT{0x80002006UL};
inline constexpr IDENTIFIER IDUPS_BATTERY_TEMPERATURE{0x80002007UL};
inline constexpr IDENTIFIER IDUPS_BATTERY_CHARGE_TIME{0x80002008UL};
// 3 input
inline constexpr IDENTIFIER IDUPS_INPUT_LINE_BADS{0x80003001UL};
inline constexpr IDENTIFIER IDUPS_INPUT_LINE_COUNT{0x80003002UL};
// The input group skips from item 002 to item 012. Items 003 to 011 carry no constant here.
inline constexpr IDENTIFIER IDUPS_INPUT_FREQUENCY{0x80003012UL};
inline constexpr IDENTIFIER IDUPS_INPUT_VOLTAGE{0x80003013UL};
inline constexpr IDENTIFIER IDUPS_INPUT_CURRENT{0x80003014UL};
inline constexpr IDENTIFIER IDUPS_INPUT_POWER{0x80003015UL};
// 4 output
inline constexpr IDENTIFIER IDUPS_OUTPUT_SOURCE{0x80004001UL};
inline constexpr IDENTIFIER IDUPS_OUTPUT_FREQUENCY{0x80004002UL};
inline constexpr IDENTIFIER IDUPS_OUTPUT_LINE_COUNT{0x80004003UL};
// As with input, output items jump from 003 to 012.
inline constexpr IDENTIFIER IDUPS_OUTPUT_VOLTAGE{0x80004012UL};
inline constexpr IDENTIFIER IDUPS_OUTPUT_CURRENT{0x80004013UL};
inline constexpr IDENTIFIER IDUPS_OUTPUT_POWER{0x80004014UL};
inline constexpr IDENTIFIER IDUPS_OUTPUT_LOAD{0x80004015UL};
// 7 test
inline constexpr IDENTIFIER IDUPS_TEST_RESULTS_SUMMARY{0x80007003UL};
// 8 control
inline constexpr IDENTIFIER IDUPS_CONTROL_SHUTDOWN_TYPE{0x80008001UL};
// Control items 002 to 004 are unassigned among these constants.
inline constexpr IDENTIFIER IDUPS_CONTROL_AUTO_RESTART{0x80008005UL};
// 9 configuration
inline constexpr IDENTIFIER IDUPS_CONFIG_INPUT_VOLTAGE{0x80009001UL};
// Configuration items run without gaps from 001 to 00B, and the last one is written in hex as item
// 00B.
inline constexpr IDENTIFIER IDUPS_CONFIG_INPUT_FREQUENCY{0x80009002UL};
inline constexpr IDENTIFIER IDUPS_CONFIG_OUTPUT_VOLTAGE{0x80009003UL};
inline constexpr IDENTIFIER IDUPS_CONFIG_OUTPUT_FREQUENCY{0x80009004UL};
inline constexpr IDENTIFIER IDUPS_CONFIG_OUTPUT_VA{0x80009005UL};
inline constexpr IDENTIFIER IDUPS_CONFIG_OUTPUT_POWER{0x80009006UL};
inline constexpr IDENTIFIER IDUPS_CONFIG_LOW_BATTERY_TIME{0x80009007UL};
inline constexpr IDENTIFIER IDUPS_CONFIG_AUDIBLE_ALARM{0x80009008UL};
inline constexpr IDENTIFIER IDUPS_CONFIG_LOW_VOLT_XFER{0x80009009UL};
inline constexpr IDENTIFIER IDUPS_CONFIG_HI_VOLT_XFER{0x8000900AUL};
inline constexpr IDENTIFIER IDUPS_CONFIG_BATTERY_VOLTAGE{0x8000900BUL};

// ---- Generic alarms --------------------------------------------------------
inline constexpr IDENTIFIER ID_ALARM_GENERAL_FAILURE{0x01000001UL};
// Numerically equals ID_MANUFACTURER and deCommunications (0x01000002).
inline constexpr IDENTIFIER ID_ALARM_TEMPERATURE{0x01000002UL};

// ---- UPS alarms --------------------------------------------------------------
inline constexpr IDENTIFIER IDUPS_ALARM_AWAITING_POWER{0x80000001UL};
// UPS alarms are kept in an IdentifierSet ordered by unsigned value. GetSupportedAlarms therefore
// yields them in this numeric order, whatever order AddSupportedAlarm received them in.
inline constexpr IDENTIFIER IDUPS_ALARM_BYPASS_BAD{0x80000002UL};
inline constexpr IDENTIFIER IDUPS_ALARM_CHARGER_FAILURE{0x80000003UL};
inline constexpr IDENTIFIER IDUPS_ALARM_FAN_FAILURE{0x80000004UL};
inline constexpr IDENTIFIER IDUPS_ALARM_FUSE_FALURE{0x80000005UL};
inline constexpr IDENTIFIER IDUPS_ALARM_INPUT_BAD{0x80000006UL};
inline constexpr IDENTIFIER IDUPS_ALARM_OUTPUT_BAD{0x80000007UL};
inline constexpr IDENTIFIER IDUPS_ALARM_OUTPUT_OFF{0x80000008UL};
inline constexpr IDENTIFIER IDUPS_ALARM_OVERLOAD{0x80000009UL};
inline constexpr IDENTIFIER IDUPS_ALARM_SHUTDOWN_IMMINENT{0x8000000AUL};
// From 0x8000000B onward, alarm values have no matching UPS command value.
inline constexpr IDENTIFIER IDUPS_ALARM_SHUTDOWN_PENDING{0x8000000BUL};
inline constexpr IDENTIFIER IDUPS_ALARM_SYSTEM_OFF{0x8000000CUL};
inline constexpr IDENTIFIER IDUPS_ALARM_UPS_SHUTDOWN{0x8000000DUL};
inline constexpr IDENTIFIER IDUPS_ALARM_BATTERY_BAD{0x8000000EUL};
inline constexpr IDENTIFIER IDUPS_ALARM_LOW_BATTERY{0x8000000FUL};
inline constexpr IDENTIFIER IDUPS_ALARM_DEPLETED_BATTERY{0x80000010UL};
inline constexpr IDENTIFIER IDUPS_ALARM_ON_BYPASS{0x80000011UL};
inline constexpr IDENTIFIER IDUPS_ALARM_ON_BATTERY{0x80000012UL};
// The highest alarm value, 0x80000013, is the nineteenth in the run that starts at 0x80000001.
inline constexpr IDENTIFIER IDUPS_ALARM_UPS_FAILURE{0x80000013UL};

// ---- UPS commands ------------------------------------------------------------
inline constexpr IDENTIFIER IDUPS_COMMAND_STARTUP{0x80000001UL};
// A UPS command's parameters are registered through AddCommandParam under this value. A command
// with none gets the shared empty list from GetCommandParams, so CheckCommandParams then requires
// an empty params.
inline constexpr IDENTIFIER IDUPS_COMMAND_ABORT_STARTUP{0x80000002UL};
inline constexpr IDENTIFIER IDUPS_COMMAND_SHUTDOWN{0x80000003UL};
inline constexpr IDENTIFIER IDUPS_COMMAND_ABORT_SHUTDOWN{0x80000004UL};
inline constexpr IDENTIFIER IDUPS_COMMAND_RESTART{0x80000005UL};
inline constexpr IDENTIFIER IDUPS_COMMAND_GENERALTEST{0x80000006UL};
inline constexpr IDENTIFIER IDUPS_COMMAND_BATTERYTEST{0x80000007UL};
inline constexpr IDENTIFIER IDUPS_COMMAND_DEEPBATTERYTEST{0x80000008UL};
inline constexpr IDENTIFIER IDUPS_COMMAND_ABORT_TEST{0x80000009UL};
// The last command value, 0x8000000A, is also the value of IDUPS_ALARM_SHUTDOWN_IMMINENT.
inline constexpr IDENTIFIER IDUPS_COMMAND_BYPASS{0x8000000AUL};

}  // namespace hbt

#endif
