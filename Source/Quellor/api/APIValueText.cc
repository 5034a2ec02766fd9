// The text of one variable's value, shared by replies, automatic updates and
// the data log so that all three show a value the same way.
#include "APICmdCruncher.h"
#include "QLRException.h"

namespace {

constexpr int kUnknownEntry = static_cast<int>(0xc002001c);

}  // namespace

bool CAPICmdCruncher::AppendValueText(hbt::DeviceVariableDataType type,
                                      const hbt::SDeviceVariableObject& value,
                                      std::list<std::string>& items) {
  switch (type) {
    case hbt::dvdtDate:
      items.push_back(Format(value.dateValue));
      return true;
    case hbt::dvdtString:
    case hbt::dvdtStringEnumerator:
      // Encoded with the list, like any plain text item.
      items.push_back(value.strValue);
      return true;
    case hbt::dvdtInteger:
    case hbt::dvdtIntegerEnumerator:
      items.push_back(Format(value.nValue));
      return true;
    case hbt::dvdtReal:
    case hbt::dvdtRealEnumerator:
      items.push_back(Format(value.rValue));
      return true;
    default:
      return false;
  }
}

WebApiError CAPICmdCruncher::FormatDeviceVariable(
    const hbt::CDeviceVariableInformationObject& description, const hbt::IDENTIFIER& variable,
    const hbt::SDeviceVariableObject& value, int index, std::string& out, int state) {
  out.clear();
  // Read the array without creating it: a scalar value stays as it came.
  const hbt::VariableArray* elements = value.pArray.get();
  const int count = elements ? static_cast<int>(elements->size()) : 0;
  if (index != -1 && (index < 0 || index >= count)) return RsltInvalidParameter;

  std::list<std::string> items;
  bool known = true;
  if (count == 0) {
    known = AppendValueText(description.Type, value, items);
  } else if (index == -1) {
    for (int i = 0; i < count && known; ++i) {
      known = AppendValueText(description.Type, *(*elements)[i], items);
    }
  } else {
    known = AppendValueText(description.Type, *(*elements)[index], items);
  }
  if (!known) {
    CQLRException error(kUnknownEntry, 3, description.GetName(hbt::langUSEnglish),
                        "CAPICmdCruncher::FormatDeviceVariable()",
                        "CDeviceVariableInformationObject has unknown type");
    error.IfReportToLog();
    return RsltGetNotSupported;
  }

  if (state != 0) items.push_back(std::to_string(state));
  out = FormatList(items);
  return RsltSuccess;
}
