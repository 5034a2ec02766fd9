// Value ranges of a variable description in the brace encoding:
// {{MinMax}{0}{100}} for one range, one more pair around several.
#include "APICmdCruncher.h"
#include "QLRException.h"

namespace {

constexpr int kUnknownEntry = static_cast<int>(0xc002001c);

[[noreturn]] void ThrowUnknown(const char* reason) {
  throw new CQLRException(kUnknownEntry, 3, "Unknown", "CAPICmdCruncher::FormatList()", reason);
}

const char* RangeTypeName(hbt::RangeType type) {
  switch (type) {
    case hbt::MinMax:
      return "MinMax";
    case hbt::Warning:
      return "Warning";
    case hbt::Critical:
      return "Critical";
  }
  return nullptr;
}

}  // namespace

std::string CAPICmdCruncher::FormatList(const hbt::RangeList& ranges,
                                        hbt::DeviceVariableDataType type) {
  // The type decides how every bound is read, so it is checked even when
  // there is no range to read.
  bool integerBounds;
  switch (type) {
    case hbt::dvdtInteger:
    case hbt::dvdtIntegerEnumerator:
      integerBounds = true;
      break;
    case hbt::dvdtReal:
    case hbt::dvdtRealEnumerator:
      integerBounds = false;
      break;
    default:
      ThrowUnknown("CDeviceVariableInformationObject has unknown type");
  }

  std::list<std::string> encodedRanges;
  for (const hbt::Range& range : ranges) {
    const char* name = RangeTypeName(range.Type);
    if (!name) ThrowUnknown("Range Object Has Unknown Type");
    const std::list<std::string> parts = {
        Format(name),
        integerBounds ? Format(range.Min.nValue) : Format(range.Min.rValue),
        integerBounds ? Format(range.Max.nValue) : Format(range.Max.rValue),
    };
    encodedRanges.push_back(FormatList(parts));
  }
  return FormatList(encodedRanges);
}
