/*
 * Defines the table that tells, for each protocol variable code, which query's reply carries it,
 * which device variable it fills and, for per-line values, which array element, plus a lookup of
 * one query's rows. Rows are built by two constexpr helpers, so every scalar row has line index -1
 * and group 0. Connect scans the table up to the code-0 end row to pick the queries to poll.
 * GetVarList hands back one query's rows in table order, which is the order in which the reply's
 * fields are stored.
 */
#include "KelvaneVariableMap.h"

#include <cstring>

#include "KelvaneIdentifiers.h"

namespace hbt {

namespace {

// Marks a row that is a single value rather than an element of a per-line array.
constexpr int kScalar = -1;

// A single-value row: line index kScalar, line group 0.
constexpr _UPSVariable Scalar(IDENTIFIER id, int code, const char* command) {
  return {id, code, command, kScalar, 0};
}
// One element of a per-line variable: line is the array index 0 to 2, group 1 for input, 2 for
// output and 3 for bypass lines.
constexpr _UPSVariable Line(IDENTIFIER id, int code, const char* command, int line, int group) {
  return {id, code, command, line, group};
}

}  // namespace

const _UPSVariable _UPSVariableList[] = {
    // Battery state.
    Scalar(IDHV_BATTERY_CONDITION, 19, "ST1"),
    Scalar(IDUPS_BATTERY_STATUS, 22, "ST1"),
    Scalar(IDHV_NOMINAL_CHARGE_STATE, 18, "ST1"),
    Scalar(IDUPS_BATTERY_SECONDS_ON, 81, "ST1"),
    Scalar(IDUPS_BATTERY_MINUTES_REMAINING, 37, "ST1"),
    Scalar(IDUPS_BATTERY_CHARGE_REMAINING, 36, "ST1"),
    Scalar(IDUPS_BATTERY_VOLTAGE, 24, "ST1"),
    Scalar(IDUPS_BATTERY_CURRENT, 20, "ST1"),
    Scalar(IDUPS_BATTERY_TEMPERATURE, 23, "ST1"),
    // Input lines.
    Scalar(IDUPS_INPUT_LINE_BADS, 46, "ST2"),
    Scalar(IDUPS_INPUT_LINE_COUNT, 47, "ST2"),
    Line(IDUPS_INPUT_FREQUENCY, 43, "ST2", 0, 1),
    Line(IDUPS_INPUT_VOLTAGE, 51, "ST2", 0, 1),
    Line(IDUPS_INPUT_CURRENT, 40, "ST2", 0, 1),
    Line(IDUPS_INPUT_POWER, 48, "ST2", 0, 1),
    Line(IDUPS_INPUT_FREQUENCY, 44, "ST2", 1, 1),
    Line(IDUPS_INPUT_VOLTAGE, 52, "ST2", 1, 1),
    Line(IDUPS_INPUT_CURRENT, 41, "ST2", 1, 1),
    Line(IDUPS_INPUT_POWER, 49, "ST2", 1, 1),
    Line(IDUPS_INPUT_FREQUENCY, 45, "ST2", 2, 1),
    Line(IDUPS_INPUT_VOLTAGE, 53, "ST2", 2, 1),
    Line(IDUPS_INPUT_CURRENT, 42, "ST2", 2, 1),
    Line(IDUPS_INPUT_POWER, 50, "ST2", 2, 1),
    // Output lines.
    Scalar(IDUPS_OUTPUT_SOURCE, 76, "ST3"),
    Line(IDUPS_OUTPUT_FREQUENCY, 68, "ST3", 0, 2),
    Scalar(IDUPS_OUTPUT_LINE_COUNT, 72, "ST3"),
    Line(IDUPS_OUTPUT_VOLTAGE, 77, "ST3", 0, 2),
    Line(IDUPS_OUTPUT_CURRENT, 65, "ST3", 0, 2),
    Line(IDUPS_OUTPUT_POWER, 73, "ST3", 0, 2),
    Line(IDUPS_OUTPUT_LOAD, 69, "ST3", 0, 2),
    Line(IDUPS_OUTPUT_VOLTAGE, 78, "ST3", 1, 2),
    Line(IDUPS_OUTPUT_CURRENT, 66, "ST3", 1, 2),
    Line(IDUPS_OUTPUT_POWER, 74, "ST3", 1, 2),
    Line(IDUPS_OUTPUT_LOAD, 70, "ST3", 1, 2),
    Line(IDUPS_OUTPUT_VOLTAGE, 79, "ST3", 2, 2),
    Line(IDUPS_OUTPUT_CURRENT, 67, "ST3", 2, 2),
    Line(IDUPS_OUTPUT_POWER, 75, "ST3", 2, 2),
    Line(IDUPS_OUTPUT_LOAD, 71, "ST3", 2, 2),
    // Bypass lines: polled when reported, but nothing is kept.
    Scalar(NULL_IDENTIFIER, 28, "ST4"),
    Scalar(NULL_IDENTIFIER, 29, "ST4"),
    Line(NULL_IDENTIFIER, 33, "ST4", 0, 3),
    Line(NULL_IDENTIFIER, 25, "ST4", 0, 3),
    Line(NULL_IDENTIFIER, 30, "ST4", 0, 3),
    Line(NULL_IDENTIFIER, 34, "ST4", 1, 3),
    Line(NULL_IDENTIFIER, 26, "ST4", 1, 3),
    Line(NULL_IDENTIFIER, 31, "ST4", 1, 3),
    Line(NULL_IDENTIFIER, 35, "ST4", 2, 3),
    Line(NULL_IDENTIFIER, 27, "ST4", 2, 3),
    Line(NULL_IDENTIFIER, 32, "ST4", 2, 3),
    // Alarm flags; the row's id is the alarm.
    Scalar(ID_ALARM_TEMPERATURE, 14, "ST5"),
    Scalar(IDUPS_ALARM_INPUT_BAD, 7, "ST5"),
    Scalar(IDUPS_ALARM_OUTPUT_BAD, 8, "ST5"),
    Scalar(IDUPS_ALARM_OVERLOAD, 10, "ST5"),
    Scalar(IDUPS_ALARM_BYPASS_BAD, 2, "ST5"),
    Scalar(IDUPS_ALARM_OUTPUT_OFF, 9, "ST5"),
    Scalar(IDUPS_ALARM_UPS_SHUTDOWN, 15, "ST5"),
    Scalar(IDUPS_ALARM_CHARGER_FAILURE, 3, "ST5"),
    Scalar(IDUPS_ALARM_SYSTEM_OFF, 13, "ST5"),
    Scalar(IDUPS_ALARM_FAN_FAILURE, 4, "ST5"),
    Scalar(IDUPS_ALARM_FUSE_FALURE, 5, "ST5"),
    Scalar(ID_ALARM_GENERAL_FAILURE, 6, "ST5"),
    Scalar(IDUPS_ALARM_AWAITING_POWER, 1, "ST5"),
    Scalar(IDUPS_ALARM_SHUTDOWN_PENDING, 12, "ST5"),
    Scalar(IDUPS_ALARM_SHUTDOWN_IMMINENT, 11, "ST5"),
    // Self-test result.
    Scalar(IDUPS_TEST_RESULTS_SUMMARY, 87, "STR"),
    Scalar(NULL_IDENTIFIER, 86, "STR"),
    // Nominal ratings and configuration.
    Scalar(IDUPS_CONFIG_INPUT_VOLTAGE, 59, "NOM"),
    Scalar(IDUPS_CONFIG_INPUT_FREQUENCY, 58, "NOM"),
    Scalar(IDUPS_CONFIG_OUTPUT_VOLTAGE, 63, "NOM"),
    Scalar(IDUPS_CONFIG_OUTPUT_FREQUENCY, 61, "NOM"),
    Scalar(IDUPS_CONFIG_OUTPUT_VA, 64, "NOM"),
    Scalar(IDUPS_CONFIG_OUTPUT_POWER, 62, "NOM"),
    Scalar(IDUPS_CONFIG_LOW_BATTERY_TIME, 60, "NOM"),
    Scalar(IDUPS_CONFIG_AUDIBLE_ALARM, 16, "NOM"),
    Scalar(IDUPS_CONFIG_LOW_VOLT_XFER, 54, "NOM"),
    Scalar(IDUPS_CONFIG_HI_VOLT_XFER, 38, "NOM"),
    Scalar(IDHV_BATTERY_INSTALL_DATE, 21, "NOM"),
    Scalar(IDHV_NOMINAL_BATTERY_LIFE, 57, "NOM"),
    // One field each.
    Scalar(NULL_IDENTIFIER, 89, "UBR"),
    Scalar(ID_NAME, 39, "UID"),
    Scalar(ID_VERSION, 84, "VER"),
    Scalar(ID_MODEL, 56, "MOD"),
    Scalar(IDUPS_CONTROL_SHUTDOWN_TYPE, 82, "SDA"),
    Scalar(IDUPS_CONTROL_AUTO_RESTART, 17, "ATR"),
    // End mark.
    Scalar(NULL_IDENTIFIER, 0, ""),
};

namespace kelvane {

// Clears the list first, so a reused list holds only this query's rows. The match is exact and
// case-sensitive: "ST2" gives its 14 rows, "st2" or an unknown command gives none.
void GetVarList(const char* command, UPSVariableList& rows) {
  rows.clear();
  // Stops at the code-0 row before that row's command is read.
  for (const _UPSVariable* row = _UPSVariableList; row->m_nCode != 0; ++row) {
    if (std::strcmp(row->m_szCommand, command) == 0) rows.push_back(*row);
  }
}

}  // namespace kelvane
}  // namespace hbt
