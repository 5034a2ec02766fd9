// How the fields of the maker's replies become values: the conversion each
// protocol variable code uses, the checked number readers, the enumeration
// texts, the battery date and the warning and critical bands derived from
// nominal ratings. Pure functions over text, so they can be exercised
// without a device or a link.
#ifndef HBT_KELVANE_KELVANECONVERSIONS_H
#define HBT_KELVANE_KELVANECONVERSIONS_H

#include <vector>

#include "DataType.h"
#include "DeviceVariable.h"
#include "VariableInformation.h"

namespace hbt {
namespace kelvane {

enum Conversion {
  cvNone,              // read but not used
  cvText,              // strValue = the field
  cvName,              // like text, unless the name is kept in the settings
  cvInteger,           // nValue
  cvReal,              // rValue
  cvRealTenth,         // rValue = real / 10
  cvOutputFrequency,   // real / 10 into every output line
  cvInputLineCount,    // nValue and the driver's input line count
  cvOutputLineCount,   // nValue and the driver's output line count
  cvEnumeration,       // strValue = EnumerationText
  cvBatteryCondition,  // bad-battery alarm, then the enumeration
  cvBatteryVoltage,    // volts x10, and the nominal battery voltage
  cvDate,              // dateValue from MMDDYYYY
  cvAlarmFlag,         // "1" raises the row's alarm
  cvNominalInputVoltage,
  cvNominalInputFrequency,
  cvNominalOutputVoltage,
  cvNominalOutputFrequency,
  cvNominalOutputPower,
};

Conversion ConversionOf(int code);

// The UPS reports at most three lines; counts outside 1..3 are taken as
// the nearest of them.
inline constexpr int kMaxLineCount = 3;
int ClampLineCount(int count);

// The number at the start of the field, after optional blanks: an optional
// sign and decimal digits (integer), with an optional fraction (real).
// False when the field does not begin with one, or the number does not fit
// an int (integer) or is not finite (real).
bool ParseInteger(const tstring& field, int* value);
bool ParseReal(const tstring& field, double* value);

// Month, day and year from the digits MMDDYYYY; a part whose digits are
// missing stays 0.
Date ParseDate(const tstring& field);

// The text an enumeration code (16, 17, 18, 19, 22, 76, 82, 87) gives a
// value; null for a code that is not an enumeration.
const char* EnumerationText(int code, int value);

struct Band {
  RangeType Type;
  double Min;
  double Max;
};
typedef std::vector<Band> BandList;

// Bands of the measured input or output voltage from the nominal voltage,
// of a measured frequency from the nominal frequency in Hz, and of a
// measured power from the nominal output power.
BandList InputVoltageBands(double nominal);
BandList OutputVoltageBands(double nominal);
BandList FrequencyBands(double nominal);
BandList PowerBands(double nominal);

}  // namespace kelvane
}  // namespace hbt

#endif
