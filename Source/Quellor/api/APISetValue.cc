// Setting a variable through the command API. Every value is converted and
// checked before the device is touched, so a refused setvalue changes
// nothing; a value that does not read as the variable's type is refused
// rather than set as 0.
#include <algorithm>

#include "APICmdCruncher.h"
#include "APICodes.h"
#include "NumberText.h"
#include "QLRException.h"

namespace {

// MM/DD/YYYY: digits only (a blank may stand for a leading zero of month
// and day), a real month and day.
bool ParseStrictDate(const std::string& text, hbt::Date& date) {
  if (text.size() != 10) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 2 || i == 5) continue;
    const bool digit = c >= '0' && c <= '9';
    const bool leadingBlank = c == ' ' && (i == 0 || i == 3);
    if (!digit && !leadingBlank) return false;
  }
  hbt::Date parsed{};
  if (!CAPICmdCruncher::BuildDateStruct(text.c_str(), parsed)) return false;
  date = parsed;
  return true;
}

// An enumerated variable takes only its enumerators (when it lists any).
bool IsEnumerator(const hbt::CDeviceVariableInformationObject& info,
                  const hbt::SDeviceVariableObject& value) {
  const auto* enumerated = dynamic_cast<const hbt::CEnumVariableInformationObject*>(&info);
  if (enumerated == nullptr || enumerated->EnumeratorCount() == 0) return true;
  switch (info.Type) {
    case hbt::dvdtStringEnumerator: {
      const auto& strings = enumerated->GetStrings();
      return std::find(strings.begin(), strings.end(), value.strValue) != strings.end();
    }
    case hbt::dvdtIntegerEnumerator: {
      const auto& ints = enumerated->GetInts();
      return std::find(ints.begin(), ints.end(), value.nValue) != ints.end();
    }
    case hbt::dvdtRealEnumerator: {
      const auto& reals = enumerated->GetReals();
      return std::find(reals.begin(), reals.end(), value.rValue) != reals.end();
    }
    default:
      return true;
  }
}

// Puts the text into the value as the description's type reads it; false
// when it does not read as that type.
bool ConvertValue(const hbt::CDeviceVariableInformationObject& info, const std::string& text,
                  hbt::SDeviceVariableObject& value) {
  switch (info.Type) {
    case hbt::dvdtDate:
      if (!ParseStrictDate(text, value.dateValue)) return false;
      break;
    case hbt::dvdtString:
    case hbt::dvdtStringEnumerator:
      value.strValue = text;
      break;
    case hbt::dvdtInteger:
    case hbt::dvdtIntegerEnumerator:
      if (!numbertext::ParseInt(text, value.nValue)) return false;
      break;
    case hbt::dvdtReal:
    case hbt::dvdtRealEnumerator:
      if (!numbertext::ParseReal(text, value.rValue)) return false;
      break;
    default:
      return false;
  }
  return IsEnumerator(info, value);
}

}  // namespace

int CAPICmdCruncher::GetVectorSize(const hbt::IDENTIFIER& variable,
                                   hbt::CAbstractDeviceObject* device) {
  if (device == nullptr) return 1;
  const hbt::CDeviceVariableInformationObject* info = device->GetVariableInformation(variable);
  if (info->CountId == hbt::NULL_IDENTIFIER) return -1;
  if (!device->IsGetSupported(info->CountId)) throw new CQLRException(apicode::kVariableError);
  const hbt::CDeviceVariableInformationObject* countInfo =
      device->GetVariableInformation(info->CountId);
  if (!countInfo->IsIntegerType()) {
    throw new CQLRException(apicode::kNameNotFound, 3, countInfo->GetName(hbt::langUSEnglish),
                            "CAPICmdCruncher::GetVectorSize()",
                            "CDeviceVariableInformationObject has unknown type");
  }
  return device->Get(info->CountId).nValue;
}

WebApiError CAPICmdCruncher::SetDataValues(const hbt::IDENTIFIER& variable,
                                           std::list<std::string>& values, int index) {
  if (!m_pDevice->IsGetSupported(variable) || !m_pDevice->IsSetSupported(variable)) {
    throw new CQLRException(apicode::kVariableError);
  }
  // The index selects nothing: it is only checked.
  if (index != -1) {
    const int size = GetVectorSize(variable, m_pDevice);
    if (index < 0 || index >= size) return RsltInvalidParameter;
  }
  const hbt::CDeviceVariableInformationObject& info = *m_pDevice->GetVariableInformation(variable);
  hbt::SDeviceVariableObject value(m_pDevice->Get(variable));

  const hbt::VariableArray* elements = value.pArray.get();
  const bool isArray =
      info.CountId != hbt::NULL_IDENTIFIER || (elements != nullptr && elements->size() > 0);
  if (isArray) {
    hbt::VariableArray& array = *value.GetArray();
    if (values.size() != array.size()) return RsltInvalidParameterCount;
    int element = 0;
    for (const std::string& text : values) {
      if (!ConvertValue(info, text, *array[element++])) return RsltInvalidParameter;
    }
  } else {
    // Each value in turn replaces the one before: the last one is set.
    for (const std::string& text : values) {
      if (!ConvertValue(info, text, value)) return RsltInvalidParameter;
    }
  }
  m_pDevice->Set(variable, value);
  return RsltSuccess;
}
