/*
 * Describes what a UPS device can report: its variables, with their units, types, usage flags and
 * meter bands, plus the US English texts of its alarms and commands. Each helper in the anonymous
 * namespace builds one heap-allocated description, and AddVariableInformation hands ownership of
 * it to the base class. The constructor body runs after the base constructor has registered the
 * generic variables, then calls SetupVariables, SetupAlarms and SetupCommands. The delayed
 * shutdown, startup and restart operations all report that they are unsupported.
 */
#include "UPSDevice.h"

namespace hbt {

namespace {

// These are the usage flag sets. kLogText adds VAR_LOG to plain text, and kMeter adds VAR_METER on
// top of that. Every Metered, LineVoltage and LineFrequency description gets kMeter, while callers
// of Plain and Choice pick the set themselves.
constexpr DWORD kText = VAR_TEXT;
constexpr DWORD kLogText = VAR_LOG | VAR_TEXT;
constexpr DWORD kMeter = VAR_LOG | VAR_METER | VAR_TEXT;

// Full scale and bands shared by the input and output line variables.
CRangedDeviceVariableInformationObject* LineVoltage(const char* name, const IDENTIFIER& countId) {
  // Full scale is 0 to 150 V, with Warning bands at 101 to 107 and 133 to 138 and Critical bands
  // below 101 and above 138. A reading of 120 lies in no Warning or Critical band. Both line
  // voltage variables use these numbers, so a change here moves input and output together.
  return new CRangedDeviceVariableInformationObject(
      name, "V", dvdtReal, kMeter, countId,
      {CRange(MinMax, 0.0, 150.0), CRange(Warning, 101.0, 107.0), CRange(Warning, 133.0, 138.0),
       CRange(Critical, 0.0, 101.0), CRange(Critical, 138.0, 150.0)});
}

CRangedDeviceVariableInformationObject* LineFrequency(const char* name, const IDENTIFIER& countId) {
  // Full scale is 0 to 70 Hz, with Warning bands at 55 to 57 and 63 to 65 and Critical bands
  // outside 55 to 65. A reading of 60 lies in no Warning or Critical band.
  return new CRangedDeviceVariableInformationObject(
      name, "Hz", dvdtReal, kMeter, countId,
      {CRange(MinMax, 0.0, 70.0), CRange(Warning, 55.0, 57.0), CRange(Warning, 63.0, 65.0),
       CRange(Critical, 0.0, 55.0), CRange(Critical, 65.0, 70.0)});
}

// The caller supplies every band, including the full-scale MinMax, and the usage is fixed at
// kMeter. countId stays NULL_IDENTIFIER unless another variable is named, as the input and output
// readings do with their line counts.
CRangedDeviceVariableInformationObject* Metered(const char* name, const char* unit,
                                                DeviceVariableDataType type,
                                                std::initializer_list<CRange> ranges,
                                                const IDENTIFIER& countId = NULL_IDENTIFIER) {
  return new CRangedDeviceVariableInformationObject(name, unit, type, kMeter, countId, ranges);
}

// A nominal rating: shown as text, scaled for the largest units in use.
CRangedDeviceVariableInformationObject* Nominal(const char* name, const char* unit,
                                                DeviceVariableDataType type, CRange scale) {
  return new CRangedDeviceVariableInformationObject(name, unit, type, kText, NULL_IDENTIFIER,
                                                    {scale});
}

CDeviceVariableInformationObject* Plain(const char* name, const char* unit,
                                        DeviceVariableDataType type, DWORD usage) {
  return new CDeviceVariableInformationObject(name, unit, type, usage, NULL_IDENTIFIER);
}

// Builds an enumerated text variable with an empty unit. The warning and critical lists hold
// positions into texts, counted from zero as the calls below use them. For example, Battery Status
// marks 1 and 2 (Low and Depleted) as critical.
CEnumVariableInformationObject* Choice(const char* name, DWORD usage,
                                       std::initializer_list<const char*> texts,
                                       std::initializer_list<int> warnings = {},
                                       std::initializer_list<int> criticals = {}) {
  auto* info =
      new CEnumVariableInformationObject(name, "", dvdtStringEnumerator, usage, NULL_IDENTIFIER, texts);
  for (int position : warnings) info->SetWarning(position);
  for (int position : criticals) info->SetCritical(position);
  // Returned as a raw pointer; the caller passes it to AddVariableInformation, which owns it and
  // later deletes it.
  return info;
}

}  // namespace

// By the time the setup calls run, the base constructor has already registered the generic
// variables. A UPS id equal to one of them would replace that description, because
// AddVariableInformation deletes the old one.
CUPSDeviceObject::CUPSDeviceObject(bool bAsync, CAbstractCommunicationsObject& CommObject,
                                   CPersistentStorageObject& StorageObject)
    : CAbstractDeviceObject(bAsync, CommObject, StorageObject) {
  SetupVariables();
  SetupAlarms();
  SetupCommands();
}

CUPSDeviceObject::~CUPSDeviceObject() = default;

// Each call only adds the id to the known variables. An id counts as supported once DeviceVariable
// creates its value, which this method never does.
void CUPSDeviceObject::SetupVariables() {
  AddVariableInformation(IDUPS_ATTACHED_DEVICES, Plain("Attached Devices", "", dvdtString, kText));
  AddVariableInformation(IDUPS_AMBIANT_TEMPERATURE,
                         Metered("Ambiant Temperature", "C", dvdtInteger,
                                 {CRange(MinMax, 0, 70), CRange(Warning, 56, 70)}));
  AddVariableInformation(IDUPS_BATTERY_STATUS,
                         Choice("Battery Status", kLogText, {"OK", "Low", "Depleted"}, {}, {1, 2}));
  AddVariableInformation(IDUPS_BATTERY_SECONDS_ON,
                         Plain("Seconds On Battery", "", dvdtInteger, kLogText));
  // Lower is worse here: Critical runs from 0 to 2 minutes and Warning from 2 to 4 on a 0 to 15
  // minute scale, so 10 minutes lies in neither band.
  AddVariableInformation(
      IDUPS_BATTERY_MINUTES_REMAINING,
      Metered("Run Time Remaining", "Min", dvdtInteger,
              {CRange(MinMax, 0, 15), CRange(Warning, 2, 4), CRange(Critical, 0, 2)}));
  AddVariableInformation(IDUPS_BATTERY_VOLTAGE,
                         Metered("Battery Voltage", "V", dvdtReal, {CRange(MinMax, 0.0, 30.0)}));
  AddVariableInformation(IDUPS_BATTERY_CURRENT,
                         Metered("Battery Current", "A", dvdtReal, {CRange(MinMax, 0.0, 50.0)}));
  AddVariableInformation(IDUPS_BATTERY_CHARGE_REMAINING,
                         Metered("Battery Capacity", "%", dvdtReal,
                                 {CRange(MinMax, 0.0, 100.0), CRange(Warning, 25.0, 35.0),
                                  CRange(Critical, 0.0, 25.0)}));
  AddVariableInformation(IDUPS_BATTERY_TEMPERATURE,
                         Metered("Battery Temperature", "C", dvdtInteger,
                                 {CRange(MinMax, 0, 70), CRange(Warning, 56, 70)}));
  AddVariableInformation(IDUPS_BATTERY_CHARGE_TIME,
                         Plain("Battery Charge Time", "Min", dvdtInteger, kLogText));
  AddVariableInformation(IDUPS_INPUT_LINE_BADS, Plain("Input Bad Count", "", dvdtInteger, kLogText));
  AddVariableInformation(IDUPS_INPUT_LINE_COUNT, Plain("Input Line Count", "", dvdtInteger, kText));
  // The input readings pass IDUPS_INPUT_LINE_COUNT, registered just above, as their countId; the
  // output readings below pass IDUPS_OUTPUT_LINE_COUNT in the same way.
  AddVariableInformation(IDUPS_INPUT_VOLTAGE, LineVoltage("Input Voltage", IDUPS_INPUT_LINE_COUNT));
  AddVariableInformation(IDUPS_INPUT_FREQUENCY,
                         LineFrequency("Input Frequency", IDUPS_INPUT_LINE_COUNT));
  AddVariableInformation(IDUPS_INPUT_CURRENT,
                         Metered("Input Current", "A", dvdtReal, {CRange(MinMax, 0.0, 50.0)},
                                 IDUPS_INPUT_LINE_COUNT));
  AddVariableInformation(IDUPS_INPUT_POWER,
                         Metered("Input Power", "W", dvdtReal, {CRange(MinMax, 0.0, 10000.0)},
                                 IDUPS_INPUT_LINE_COUNT));
  // Positions 1 to 5 (Battery through Other) are warnings, and position 6 (None, the seventh text)
  // is critical. Normal, at position 0, is in neither list.
  AddVariableInformation(IDUPS_OUTPUT_SOURCE,
                         Choice("Output Source", kLogText,
                                {"Normal", "Battery", "Bypass", "Reducer", "Booster", "Other", "None"},
                                {1, 2, 3, 4, 5}, {6}));
  AddVariableInformation(IDUPS_OUTPUT_FREQUENCY,
                         LineFrequency("Output Frequency", IDUPS_OUTPUT_LINE_COUNT));
  AddVariableInformation(IDUPS_OUTPUT_LINE_COUNT, Plain("Output Line Count", "", dvdtInteger, kText));
  AddVariableInformation(IDUPS_OUTPUT_VOLTAGE,
                         LineVoltage("Output Voltage", IDUPS_OUTPUT_LINE_COUNT));
  AddVariableInformation(IDUPS_OUTPUT_CURRENT,
                         Metered("Output Current", "A", dvdtReal, {CRange(MinMax, 0.0, 50.0)},
                                 IDUPS_OUTPUT_LINE_COUNT));
  AddVariableInformation(IDUPS_OUTPUT_POWER,
                         Metered("Output Power", "W", dvdtReal, {CRange(MinMax, 0.0, 10000.0)},
                                 IDUPS_OUTPUT_LINE_COUNT));
  // Full scale reaches 110 percent, so a load above 100 still falls on the scale. Warning runs
  // from 81 to 98 and Critical from 98 to 110.
  AddVariableInformation(IDUPS_OUTPUT_LOAD,
                         Metered("Output Load", "%", dvdtReal,
                                 {CRange(MinMax, 0.0, 110.0), CRange(Warning, 81.0, 98.0),
                                  CRange(Critical, 98.0, 110.0)},
                                 IDUPS_OUTPUT_LINE_COUNT));
  AddVariableInformation(IDUPS_TEST_RESULTS_SUMMARY,
                         Plain("Test Results Summary", "", dvdtString, kText));
  AddVariableInformation(IDUPS_CONTROL_SHUTDOWN_TYPE,
                         Choice("Shutdown Type", kText, {"Output", "Entire UPS"}));
  AddVariableInformation(IDUPS_CONTROL_AUTO_RESTART,
                         Choice("Auto Restart", kText, {"Enabled", "Disabled"}));
  // Nominal ratings are scaled so that real equipment fits: voltages and
  // transfer points up to 600 V, frequencies up to 400 Hz, VA and W
  // ratings up to 100 kVA / 100 kW.
  AddVariableInformation(IDUPS_CONFIG_INPUT_VOLTAGE,
                         Nominal("Nominal Input Voltage", "V", dvdtReal, CRange(MinMax, 0.0, 600.0)));
  AddVariableInformation(IDUPS_CONFIG_INPUT_FREQUENCY,
                         Nominal("Nominal Input Freq.", "Hz", dvdtReal, CRange(MinMax, 0.0, 400.0)));
  AddVariableInformation(IDUPS_CONFIG_OUTPUT_VOLTAGE, Nominal("Nominal Output Voltage", "V", dvdtReal,
                                                              CRange(MinMax, 0.0, 600.0)));
  AddVariableInformation(IDUPS_CONFIG_OUTPUT_FREQUENCY, Nominal("Nominal Output Freq.", "Hz",
                                                                dvdtReal, CRange(MinMax, 0.0, 400.0)));
  AddVariableInformation(IDUPS_CONFIG_OUTPUT_VA, Nominal("Nominal Volt-Amp Rating", "Va", dvdtReal,
                                                         CRange(MinMax, 0.0, 100000.0)));
  AddVariableInformation(IDUPS_CONFIG_OUTPUT_POWER, Nominal("Nominal Output Power", "W", dvdtReal,
                                                            CRange(MinMax, 0.0, 100000.0)));
  // The low battery time and the transfer and battery voltages below are integers, unlike the
  // real-valued nominal voltages and frequencies above. The low battery time scale runs from 0 to
  // 500 minutes.
  AddVariableInformation(IDUPS_CONFIG_LOW_BATTERY_TIME, Nominal("Nominal Low Batt. Time", "Min",
                                                                dvdtInteger, CRange(MinMax, 0, 500)));
  AddVariableInformation(IDUPS_CONFIG_AUDIBLE_ALARM,
                         Choice("Audible Alarm", kText, {"Disabled", "Enabled", "Muted"}));
  AddVariableInformation(IDUPS_CONFIG_LOW_VOLT_XFER, Nominal("Low Voltage Transfer", "V",
                                                             dvdtInteger, CRange(MinMax, 0, 600)));
  AddVariableInformation(IDUPS_CONFIG_HI_VOLT_XFER, Nominal("Hi Voltage Transfer", "V", dvdtInteger,
                                                            CRange(MinMax, 0, 600)));
  AddVariableInformation(IDUPS_CONFIG_BATTERY_VOLTAGE, Nominal("Nominal Battery Voltage", "V",
                                                               dvdtInteger, CRange(MinMax, 0, 300)));
}

// Only US English texts are set, and no alarm is added to the supported set here.
// GetAlarmDescription for any other language returns the shared empty text.
void CUPSDeviceObject::SetupAlarms() {
  static const struct {
    IDENTIFIER id;
    const char* text;
  } kAlarms[] = {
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
  };
  // AlarmDescription creates the language and alarm entries on first use, so each assignment both
  // adds the entry and sets its text.
  for (const auto& alarm : kAlarms) AlarmDescription(langUSEnglish, alarm.id) = alarm.text;
}

// As with alarms, only the texts are set. IsCommandSupported stays false for these ids until
// AddSupportedCommand is called for them.
void CUPSDeviceObject::SetupCommands() {
  static const struct {
    IDENTIFIER id;
    const char* text;
  } kCommands[] = {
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
  for (const auto& command : kCommands) CommandDescription(langUSEnglish, command.id) = command.text;
}

bool CUPSDeviceObject::IsDelayedShutdownSupported() const { return false; }

bool CUPSDeviceObject::IsDelayedStartupSupported() const { return false; }

bool CUPSDeviceObject::IsDelayedRestartSupported() const { return false; }

// The error is raised through Throw, so a driver that overrides Throw decides what is actually
// thrown. The seconds are ignored.
void CUPSDeviceObject::DelayedShutdown(int nSeconds) { Throw(deCommandUnsupported); }

void CUPSDeviceObject::DelayedStartup(int nSeconds) { Throw(deCommandUnsupported); }

void CUPSDeviceObject::DelayedRestart(int nShudownSeconds, int nRestartSeconds) {
  Throw(deCommandUnsupported);
}

// Passes the requested delay through unchanged: 30 seconds in gives 30 out.
int CUPSDeviceObject::DelayedShutdownSeconds(int nSeconds) const { return nSeconds; }

}  // namespace hbt
