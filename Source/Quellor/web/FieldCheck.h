// Form fields turned into device values: the text of one field is read as
// the variable's data type and checked against what its description holds
// (MinMax ranges of texts, integers and reals, the enumerators of the
// enumerated types). Warning and Critical ranges are not limits.
//
// Numbers must read as numbers of the type, whole and finite: a field that
// does not is refused rather than taken as 0.
#ifndef QUELLOR_WEB_FIELDCHECK_H
#define QUELLOR_WEB_FIELDCHECK_H

#include <string>

#include "DeviceVariable.h"
#include "VariableInformation.h"

namespace webform {

// Reads `text` (the field of the variable named `name`) into `value` as
// `info` describes it. False with the user's message in `error` when the
// text does not read as the type or lies outside what the description
// allows; value is then unspecified.
bool CheckFieldValue(const hbt::CDeviceVariableInformationObject& info, const char* name,
                     const std::string& text, hbt::SDeviceVariableObject& value,
                     std::string& error);

// Strict readers shared by the forms: the whole text (blanks around it
// allowed) must be the number.
bool ParseWholeNumber(const std::string& text, long& value);
bool ParseInt(const std::string& text, int& value);
bool ParseReal(const std::string& text, double& value);

}  // namespace webform

#endif
