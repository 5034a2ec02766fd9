// Batches of settings: the name, the attached devices, the shutdown type,
// auto restart, the nominal battery voltage and the positional "NOM" set.
#include <cmath>
#include <cstdio>
#include <memory>

#include "Itoa.h"
#include "KelvaneUPSObject.h"

namespace hbt {

namespace {

// The settings the "NOM" set command carries, by position.
const IDENTIFIER kNominalSettings[] = {
    IDUPS_CONFIG_INPUT_VOLTAGE,    IDUPS_CONFIG_INPUT_FREQUENCY, IDUPS_CONFIG_OUTPUT_VOLTAGE,
    IDUPS_CONFIG_OUTPUT_FREQUENCY, IDUPS_CONFIG_OUTPUT_VA,       IDUPS_CONFIG_OUTPUT_POWER,
    IDUPS_CONFIG_LOW_BATTERY_TIME, IDUPS_CONFIG_AUDIBLE_ALARM,   IDUPS_CONFIG_LOW_VOLT_XFER,
    IDUPS_CONFIG_HI_VOLT_XFER,     IDHV_BATTERY_INSTALL_DATE,    IDHV_NOMINAL_BATTERY_LIFE,
};
const int kNominalPositions = 12;
// Positions 0 to 6 travel together; each later one has a command of its own.
const int kFirstSeparatePosition = 7;

bool IsNominalSetting(const IDENTIFIER& id) {
  for (const IDENTIFIER& setting : kNominalSettings) {
    if (setting == id) return true;
  }
  return false;
}

}  // namespace

bool CKelvaneUPSObject::IsSetSupported(const IDENTIFIER& id) const {
  if (id == ID_NAME || id == IDUPS_ATTACHED_DEVICES) return true;
  if (IsNominalSetting(id) || id == IDUPS_CONTROL_SHUTDOWN_TYPE ||
      id == IDUPS_CONTROL_AUTO_RESTART || id == IDUPS_CONFIG_BATTERY_VOLTAGE) {
    return IsGetSupported(id);
  }
  return false;
}

void CKelvaneUPSObject::ProcessBatch(BatchHandle__* hBatch) {
  if (hBatch == nullptr) return;
  CPersistentStorageObject& storage = GetStorageObject();
  bool bNominalNeeded = false;
  for (const BatchEntry& entry : hBatch->Entries) {
    if (entry.Type != BatchEntry::SetVariable) Throw(deUnknownBatchOperation);
    const IDENTIFIER& id = entry.Id;
    if (id == ID_NAME) {
      SendName(entry.Data.strValue);
    } else if (id == IDUPS_ATTACHED_DEVICES) {
      storage.SetString("Attached Devices", entry.Data.strValue.c_str());
    } else if (IsNominalSetting(id)) {
      bNominalNeeded = true;
    } else if (id == IDUPS_CONTROL_SHUTDOWN_TYPE) {
      SetCommand("SDA", entry.Data.strValue == "Entire UPS" ? "2" : "1");
    } else if (id == IDUPS_CONTROL_AUTO_RESTART) {
      SetCommand("ATR", entry.Data.strValue == "Disabled" ? "2" : "1");
    } else if (id == IDUPS_CONFIG_BATTERY_VOLTAGE) {
      char text[kItoaBufferSize];
      storage.SetString("Nominal Battery Voltage", _my_itoa(entry.Data.nValue, text));
    } else {
      Throw(deSetUnsupported);
    }
    DeviceVariable(id) = entry.Data;
  }
  if (bNominalNeeded) SendNominalSettings();
}

void CKelvaneUPSObject::SendName(const tstring& name) {
  // A UPS that takes the name reports it back, so the setting steps aside;
  // one that refuses it leaves the name to the setting. A comma would split
  // the name into two fields of the UPS's reply, so such a name stays here.
  bool bSent = false;
  try {
    if (name.find(',') == tstring::npos) {
      SetCommand("UID", name.c_str());
      GetStorageObject().SetString("Name", "");
      bSent = true;
    }
  } catch (CExceptionObject* raw) {
    // Refused: the name stays in the setting, as for a name with a comma.
    std::unique_ptr<CExceptionObject> e(raw);
  } catch (...) {
    // Any other failure of the command leaves the name to the setting too.
  }
  if (!bSent) GetStorageObject().SetString("Name", name.c_str());
}

tstring CKelvaneUPSObject::NominalPosition(int position) {
  const SDeviceVariableObject& value = DeviceVariable(kNominalSettings[position]);
  char text[64];
  switch (position) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
      double real = (position == 1 || position == 3) ? value.rValue * 10 : value.rValue;
      if (!std::isfinite(real) || std::fabs(real) >= 1e15) Throw(deInvalidCommandParameter);
      // Adding 0.0 turns a truncated -0 into 0.
      std::snprintf(text, sizeof text, "%.0f", std::trunc(real) + 0.0);
      return text;
    }
    case 7: {
      const tstring& alarm = value.strValue;
      return alarm == "Disabled" ? "1" : alarm == "Muted" ? "3"
             : alarm == "Disabled Until Low Battery" ? "4" : "2";
    }
    case 10:
      std::snprintf(text, sizeof text, "%02d%02d%04d", value.dateValue.nMonth,
                    value.dateValue.nDay, value.dateValue.nYear);
      return text;
    default:
      return _my_itoa(value.nValue, text);
  }
}

void CKelvaneUPSObject::SendNominalSettings() {
  tstring first;
  for (int position = 0; position < kFirstSeparatePosition - 1; ++position) {
    if (IsSetSupported(kNominalSettings[position])) first += NominalPosition(position);
    first += ",";
  }
  if (IsSetSupported(kNominalSettings[kFirstSeparatePosition - 1])) {
    first += NominalPosition(kFirstSeparatePosition - 1);
  }
  SetCommand("NOM", first.c_str());

  for (int position = kFirstSeparatePosition; position < kNominalPositions; ++position) {
    if (!IsSetSupported(kNominalSettings[position])) continue;
    tstring data(static_cast<std::size_t>(position), ',');
    data += NominalPosition(position);
    // The installation date keeps the trailing comma the UPS expects.
    if (kNominalSettings[position] == IDHV_BATTERY_INSTALL_DATE) data += ",";
    SetCommand("NOM", data.c_str());
  }
}

}  // namespace hbt
