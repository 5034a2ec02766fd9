// A variable's value as the device pages show it, as page markup: the
// value's own text HTML-escaped, inside the page's printf format for the one
// value when it gives one, then a blank and the unit.
//
// A page's format is taken only when it holds exactly one conversion that
// fits the value's type (flags, a width and a precision of up to three
// digits each; "%%" anywhere); any other format is set aside for the
// type's default, so no page can make the program read a value that was
// never passed or write without bound.
#ifndef QUELLOR_WEB_VARIABLETEXT_H
#define QUELLOR_WEB_VARIABLETEXT_H

#include <string>

#include "DeviceVariable.h"
#include "VariableInformation.h"

namespace webvalue {

// The format's literal text before and after its one conversion ("%%"
// already made "%"), and the conversion itself.
struct FormatParts {
  std::string before;
  std::string conversion;
  std::string after;
};

enum class ValueKind { kInteger, kReal, kText };

// False when the format does not hold exactly one conversion of the kind.
bool SplitFormat(const char* format, ValueKind kind, FormatParts& parts);

// The markup of the value (a scalar, or one element of an array) with the
// page's format (may be null) and the description's unit. An empty text
// without a format shows as "&nbsp;". unknownType is
// set for a data type the pages cannot show; the markup is then the
// warning text and the unit.
std::string ValueMarkup(const hbt::CDeviceVariableInformationObject& info,
                        const hbt::SDeviceVariableObject& value, const char* format,
                        bool& unknownType);

}  // namespace webvalue

#endif
