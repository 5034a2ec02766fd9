// Storing the fields of one reply as device values, ranges and alarms.
#include <cmath>

#include "BatteryVoltage.h"
#include "KelvaneConversions.h"
#include "KelvaneUPSObject.h"

namespace hbt {

namespace {

using kelvane::Conversion;

// Battery readings beyond this are nonsense and never pick a nominal
// voltage; the bound also keeps the single-precision reading finite.
const double kLargestBatteryReading = 1.0e6;

}  // namespace

// Gives the rows of a command in the order of its reply fields, which SetDeviceVars pairs up by
// position.
void CKelvaneUPSObject::GetVarList(const char* command, UPSVariableList& rows) {
  kelvane::GetVarList(command, rows);
}

// Field i is stored through rows[i]. More fields than rows throws. Fewer fields is allowed and
// leaves the later rows untouched.
void CKelvaneUPSObject::SetDeviceVars(UPSVariableList& rows, StringList& fields) {
  if (fields.size() > rows.size()) Throw(deUnknownVariableId);

  // The per-line values of a reply are sized by the line counts the same
  // reply carries.
  ApplyLineCounts(rows, fields);

  // Alarms are rebuilt only for a reply that carries an alarm flag. The first non-empty field
  // whose row converts as an alarm flag clears the list, even if that row has no identifier.
  // Derived alarms are then added after every field has been stored.
  bool bAlarmMode = false;
  auto row = rows.begin();
  for (auto field = fields.begin(); field != fields.end(); ++field, ++row) {
    // An empty field leaves its variable as it was and cannot start alarm mode.
    if (field->empty()) continue;
    if (!bAlarmMode && kelvane::ConversionOf(row->m_nCode) == kelvane::cvAlarmFlag) {
      bAlarmMode = true;
      ClearAlarms();
    }
    // Rows with no identifier are read but never stored.
    if (row->m_id == NULL_IDENTIFIER) continue;
    StoreField(*row, *field);
  }
  if (bAlarmMode) AddDerivedAlarms();
}

// Runs over the whole reply before any other field is stored, so a per-line row placed before its
// count in the reply is still sized by the new count. It relies on the size check in
// SetDeviceVars. A count that is not an integer keeps the previous count; 0 becomes 1 and 5
// becomes 3.
void CKelvaneUPSObject::ApplyLineCounts(const UPSVariableList& rows, const StringList& fields) {
  auto row = rows.begin();
  for (auto field = fields.begin(); field != fields.end(); ++field, ++row) {
    const Conversion conversion = kelvane::ConversionOf(row->m_nCode);
    if (conversion != kelvane::cvInputLineCount && conversion != kelvane::cvOutputLineCount) {
      continue;
    }
    int count = 0;
    if (row->m_id == NULL_IDENTIFIER || !kelvane::ParseInteger(*field, &count)) continue;
    count = kelvane::ClampLineCount(count);
    int& lineCount =
        conversion == kelvane::cvInputLineCount ? m_nInputLineCount : m_nOutputLineCount;
    lineCount = count;
    DeviceVariable(row->m_id).nValue = count;
  }
}

// Gives the variable itself for a row with a negative line index. Otherwise it gives the element
// at that index, after resizing the line array to the input count (group 1) or the output count
// (group 2). Any other group keeps the array's current size.
SDeviceVariableObject* CKelvaneUPSObject::Target(const _UPSVariable& row) {
  SDeviceVariableObject& value = DeviceVariable(row.m_id);
  if (row.m_nLineIndex < 0) return &value;
  VariableArray* lines = value.GetArray();
  if (row.m_nLineGroup == 1) lines->resize(static_cast<unsigned>(m_nInputLineCount));
  if (row.m_nLineGroup == 2) lines->resize(static_cast<unsigned>(m_nOutputLineCount));
  // A line beyond the count the UPS reported has no element to go to.
  if (static_cast<unsigned>(row.m_nLineIndex) >= lines->size()) return nullptr;
  return (*lines)[row.m_nLineIndex];
}

void CKelvaneUPSObject::StoreField(const _UPSVariable& row, const tstring& field) {
  int number = 0;
  double real = 0;
  SDeviceVariableObject* target = nullptr;
  // Every number is checked before anything is touched: a field that does
  // not hold one leaves the variable as it was.
  switch (kelvane::ConversionOf(row.m_nCode)) {
    case kelvane::cvNone:
    case kelvane::cvInputLineCount:
    case kelvane::cvOutputLineCount:
      return;
    case kelvane::cvText:
      if ((target = Target(row))) target->strValue = field;
      return;
    case kelvane::cvName:
      // A name kept in the settings wins: the reply's name is stored only while the Name setting
      // is empty.
      if (GetStorageObject().GetString("Name").empty() && (target = Target(row))) {
        target->strValue = field;
      }
      return;
    case kelvane::cvInteger:
      if (kelvane::ParseInteger(field, &number) && (target = Target(row))) target->nValue = number;
      return;
    case kelvane::cvReal:
      if (kelvane::ParseReal(field, &real) && (target = Target(row))) target->rValue = real;
      return;
    case kelvane::cvRealTenth:
      if (kelvane::ParseReal(field, &real) && (target = Target(row))) target->rValue = real / 10;
      return;
    case kelvane::cvOutputFrequency: {
      if (!kelvane::ParseReal(field, &real)) return;
      SDeviceVariableObject& value = DeviceVariable(row.m_id);
      if (row.m_nLineIndex < 0) {
        value.rValue = real / 10;
        return;
      }
      VariableArray* lines = value.GetArray();
      lines->resize(static_cast<unsigned>(m_nOutputLineCount));
      // One reading goes to every output line. With an output count of 3 and a field of "600", all
      // three lines get 60.0.
      for (unsigned line = 0; line < lines->size(); ++line) (*lines)[line]->rValue = real / 10;
      return;
    }
    case kelvane::cvEnumeration:
      if (kelvane::ParseInteger(field, &number) && (target = Target(row))) {
        target->strValue = kelvane::EnumerationText(row.m_nCode, number);
      }
      return;
    case kelvane::cvBatteryCondition:
      if (!kelvane::ParseInteger(field, &number)) return;
      // The battery-bad alarm becomes supported on every parsed reading. Only the value 1 raises
      // it.
      AddSupportedAlarm(IDUPS_ALARM_BATTERY_BAD);
      if (number == 1) RaiseAlarm(IDUPS_ALARM_BATTERY_BAD);
      if ((target = Target(row))) target->strValue = kelvane::EnumerationText(row.m_nCode, number);
      return;
    case kelvane::cvBatteryVoltage:
      StoreBatteryVoltage(field);
      return;
    case kelvane::cvDate:
      // A field that starts with a digit is taken as a date. "0315" gives month 3, day 15 and year
      // 0.
      if (!field.empty() && field[0] >= '0' && field[0] <= '9' && (target = Target(row))) {
        target->dateValue = kelvane::ParseDate(field);
      }
      return;
    case kelvane::cvAlarmFlag:
      AddSupportedAlarm(row.m_id);
      // field is non-empty here because SetDeviceVars skips empty fields. Only the first character
      // counts, so "10" raises the alarm while "0" and "x" do not.
      if (field[0] == '1') RaiseAlarm(row.m_id);
      return;
    case kelvane::cvNominalInputVoltage:
    case kelvane::cvNominalInputFrequency:
    case kelvane::cvNominalOutputVoltage:
    case kelvane::cvNominalOutputFrequency:
    case kelvane::cvNominalOutputPower:
      StoreNominalBands(row, field);
      return;
  }
}

// The reading is in tenths of a volt, so "264" stores 26.4 V in the battery voltage variable,
// whatever the row's identifier. The nominal voltage and its graphic ranges change only when the
// reading is within bounds and a nominal voltage can be chosen. The measured voltage is stored
// either way.
void CKelvaneUPSObject::StoreBatteryVoltage(const tstring& field) {
  double reading = 0;
  if (!kelvane::ParseReal(field, &reading)) return;
  const double volts = reading / 10;
  int nominal = 0;
  if (std::fabs(volts) < kLargestBatteryReading &&
      NominalBatteryVoltage(static_cast<float>(reading) / 10.0f, &nominal)) {
    DeviceVariable(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue = nominal;
    SetGraphicRanges(nominal, dynamic_cast<CRangedDeviceVariableInformationObject*>(
                                  DeviceVariableInfo(IDUPS_BATTERY_VOLTAGE)));
  }
  DeviceVariable(IDUPS_BATTERY_VOLTAGE).rValue = volts;
}

// Frequencies come in tenths of a hertz: "500" stores 50.0 and builds the bands from 50.0.
// Voltages and power are used as read. A field that is not a number changes neither the value nor
// the ranges.
void CKelvaneUPSObject::StoreNominalBands(const _UPSVariable& row, const tstring& field) {
  double real = 0;
  if (!kelvane::ParseReal(field, &real)) return;
  switch (kelvane::ConversionOf(row.m_nCode)) {
    case kelvane::cvNominalInputVoltage:
      DeviceVariable(row.m_id).rValue = real;
      ReplaceRanges(IDUPS_INPUT_VOLTAGE, kelvane::InputVoltageBands(real));
      break;
    case kelvane::cvNominalOutputVoltage:
      DeviceVariable(row.m_id).rValue = real;
      ReplaceRanges(IDUPS_OUTPUT_VOLTAGE, kelvane::OutputVoltageBands(real));
      break;
    case kelvane::cvNominalInputFrequency:
      DeviceVariable(row.m_id).rValue = real / 10;
      ReplaceRanges(IDUPS_INPUT_FREQUENCY, kelvane::FrequencyBands(real / 10));
      break;
    case kelvane::cvNominalOutputFrequency:
      DeviceVariable(row.m_id).rValue = real / 10;
      ReplaceRanges(IDUPS_OUTPUT_FREQUENCY, kelvane::FrequencyBands(real / 10));
      break;
    case kelvane::cvNominalOutputPower:
      // One nominal output power sets the bands of both the input and the output power
      // measurements.
      ReplaceRanges(IDUPS_INPUT_POWER, kelvane::PowerBands(real));
      ReplaceRanges(IDUPS_OUTPUT_POWER, kelvane::PowerBands(real));
      DeviceVariable(row.m_id).rValue = real;
      break;
    default:
      break;
  }
}

// Does nothing when the variable's description is not a ranged one. Otherwise the new bands
// replace every earlier range, and an empty list leaves none.
void CKelvaneUPSObject::ReplaceRanges(const IDENTIFIER& id, const kelvane::BandList& bands) {
  auto* description = dynamic_cast<CRangedDeviceVariableInformationObject*>(DeviceVariableInfo(id));
  if (description == nullptr) return;
  description->Ranges.clear();
  for (const kelvane::Band& band : bands) {
    Range range;
    range.Type = band.Type;
    range.Min.rValue = band.Min;
    range.Max.rValue = band.Max;
    description->Ranges.push_back(range);
  }
}

// Empties the alarm list and its count together; RaiseAlarm then keeps the two in step.
void CKelvaneUPSObject::ClearAlarms() {
  DeviceVariable(ID_ALARM_COUNT).nValue = 0;
  DeviceVariable(ID_ALARMS).GetArray()->resize(0);
}

void CKelvaneUPSObject::RaiseAlarm(const IDENTIFIER& idAlarm) {
  VariableArray* alarms = DeviceVariable(ID_ALARMS).GetArray();
  for (unsigned i = 0; i < alarms->size(); ++i) {
    // An alarm already listed is not added again, so each alarm appears at most once between
    // clears.
    if ((*alarms)[i]->idValue == idAlarm) return;
  }
  const unsigned count = alarms->size();
  alarms->resize(count + 1);
  (*alarms)[count]->idValue = idAlarm;
  DeviceVariable(ID_ALARM_COUNT).nValue = static_cast<int>(count + 1);
}

// Reads the values this reply just stored, or those kept from earlier replies. Each alarm becomes
// supported whenever its source variable can be read, and is raised by a text match: a battery
// condition other than "Good", a status of "Low" or "Depleted", or an output source of "Bypass" or
// "Battery".
void CKelvaneUPSObject::AddDerivedAlarms() {
  if (IsGetSupported(IDHV_BATTERY_CONDITION)) {
    AddSupportedAlarm(IDUPS_ALARM_BATTERY_BAD);
    if (Get(IDHV_BATTERY_CONDITION).strValue != "Good") RaiseAlarm(IDUPS_ALARM_BATTERY_BAD);
  }
  if (IsGetSupported(IDUPS_BATTERY_STATUS)) {
    const tstring& status = Get(IDUPS_BATTERY_STATUS).strValue;
    AddSupportedAlarm(IDUPS_ALARM_LOW_BATTERY);
    if (status == "Low") RaiseAlarm(IDUPS_ALARM_LOW_BATTERY);
    AddSupportedAlarm(IDUPS_ALARM_DEPLETED_BATTERY);
    if (status == "Depleted") RaiseAlarm(IDUPS_ALARM_DEPLETED_BATTERY);
  }
  if (IsGetSupported(IDUPS_OUTPUT_SOURCE)) {
    const tstring& source = Get(IDUPS_OUTPUT_SOURCE).strValue;
    AddSupportedAlarm(IDUPS_ALARM_ON_BYPASS);
    if (source == "Bypass") RaiseAlarm(IDUPS_ALARM_ON_BYPASS);
    AddSupportedAlarm(IDUPS_ALARM_ON_BATTERY);
    if (source == "Battery") RaiseAlarm(IDUPS_ALARM_ON_BATTERY);
  }
}

bool CKelvaneUPSObject::NominalBatteryVoltage(float measured, int* nominal) {
  bool guessed = false;
  if (!ChooseNominalBatteryVoltage(
          GetStorageObject(), [this]() { return DeviceVariable(ID_MODEL).strValue; }, measured,
          nominal, &guessed)) {
    return false;
  }
  // When ChooseNominalBatteryVoltage does not report a guess, its answer stands on every call.
  // Only guessed answers are pinned through m_nGuessedNominal.
  if (!guessed) return true;
  // A string on charge reads like the next size up (24 V charging at 28.8 V
  // looks like 36 V): guessing on every reading would flip the nominal
  // voltage, and with it the ranges that flag the battery critical. The
  // first guess stands while this connection lasts.
  if (m_nGuessedNominal) {
    *nominal = *m_nGuessedNominal;
  } else {
    m_nGuessedNominal = *nominal;
  }
  return true;
}

// Goes through the same pinning as StoreBatteryVoltage and drops the success flag, so callers get
// only the number, which starts at 0.
int CKelvaneUPSObject::GetNomBattVoltage(float measured) {
  int nominal = 0;
  NominalBatteryVoltage(measured, &nominal);
  return nominal;
}

void CKelvaneUPSObject::SetGraphicRanges(int nominal,
                                         CRangedDeviceVariableInformationObject* description) {
  BuildBatteryVoltageRanges(GetStorageObject(), nominal, description);
}

}  // namespace hbt
