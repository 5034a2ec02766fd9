// The device commands of the command API: dispatch, variable lists,
// descriptions, values and history. Values come from the service's last
// poll, never straight from the device.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "APICmdCruncher.h"
#include "APICodes.h"
#include "APIService.h"
#include "DeviceHistory.h"
#include "QLRException.h"

namespace {

// A number argument read the lenient way: leading blanks, an optional sign,
// digits up to the first other character; no digits read as 0. Values
// beyond an int are clamped.
int ReadInteger(const std::string& text) {
  errno = 0;
  // Base 10. On a platform where long is wider than int, "99999999999" reads as a long above
  // INT_MAX and is clamped to INT_MAX.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// printf of one number into a string of any length.
std::string PrintReal(const char* format, double value) {
  // The first call only measures the output. The string gets one extra byte for the terminator
  // that snprintf writes, and is then cut back to the measured length. An encoding failure yields
  // an empty string.
  const int length = std::snprintf(nullptr, 0, format, value);
  if (length < 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, value);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Returns null for any type outside these seven; callers treat null as an unknown type.
const char* DataTypeName(hbt::DeviceVariableDataType type) {
  switch (type) {
    case hbt::dvdtDate: return "dvdtDate";
    case hbt::dvdtString: return "dvdtString";
    case hbt::dvdtStringEnumerator: return "dvdtStringEnumerator";
    case hbt::dvdtInteger: return "dvdtInteger";
    case hbt::dvdtIntegerEnumerator: return "dvdtIntegerEnumerator";
    case hbt::dvdtReal: return "dvdtReal";
    case hbt::dvdtRealEnumerator: return "dvdtRealEnumerator";
    default: return nullptr;
  }
}

// Joins the names of the set flags with '|' in this fixed order, for example "VAR_LOG|VAR_TEXT".
// Other bits are ignored, and no known flag gives an empty string.
std::string UsageNames(hbt::DWORD usage) {
  static const struct {
    hbt::DWORD flag;
    const char* name;
  } kFlags[] = {{hbt::VAR_LOG, "VAR_LOG"},
                {hbt::VAR_METER, "VAR_METER"},
                {hbt::VAR_TEXT, "VAR_TEXT"},
                {hbt::VAR_INTERNAL, "VAR_INTERNAL"}};
  std::string names;
  for (const auto& entry : kFlags) {
    if ((usage & entry.flag) == 0) continue;
    if (!names.empty()) names += '|';
    names += entry.name;
  }
  return names;
}

// The exception is built on the stack and only offered to the log; nothing is thrown.
void ReportUnknownType(const hbt::CDeviceVariableInformationObject& info, const char* where) {
  CQLRException(apicode::kNameNotFound, 3, info.GetName(hbt::langUSEnglish), where,
                "CDeviceVariableInformationObject has unknown type")
      .IfReportToLog();
}

// Relies on the commands between these two enumerators being contiguous list commands.
bool IsNoArgumentListCommand(ApiCommand command) {
  return (command >= cmdGetSupportedReadableVars && command <= cmdGetTextVars) ||
         command == cmdGetGraphableVarInfo;
}

}  // namespace

// The pointer is stored even when null. ExecCommand then answers device commands with
// RsltDeviceUnavailable.
bool CAPICmdCruncher::Init(hbt::CAbstractDeviceObject* device) {
  m_pDevice = device;
  return device != nullptr;
}

CAPIService& CAPICmdCruncher::Service() const {
  if (m_pService == nullptr) {
    // The exception is thrown as a pointer, so handlers must catch CQLRException*.
    throw new CQLRException(apicode::kNameNotFound, 3, "service", "CAPICmdCruncher::Service()",
                            "the interpreter has no service");
  }
  return *m_pService;
}

// Error texts, the command list and history are handled before the device check because they do
// not need a device. Results gathered before a failure are still encoded after the error code.
std::string CAPICmdCruncher::ExecCommand(ApiCommand command, std::list<std::string>& arguments) {
  std::list<std::string> results;
  WebApiError code = RsltSuccess;
  if (command == cmdGetErrorText) {
    code = DoGetErrorText(arguments, results);
  } else if (command == cmdGetCmds) {
    for (const auto& entry : m_CmdNames) results.push_back(entry.second);
  } else if (command == cmdGetDeviceVarHistory) {
    code = DoGetDeviceVarHistory(arguments, results);
  } else if (m_pDevice == nullptr) {
    code = RsltDeviceUnavailable;
  } else if (IsNoArgumentListCommand(command)) {
    // List commands take no arguments at all.
    code = arguments.empty() ? DoGetVars(command, results) : RsltInvalidParameterCount;
  } else if (command == cmdGetVariableInformation) {
    code = DoGetVarInfo(arguments, results);
  } else if (command == cmdGetValue) {
    code = DoGetValue(arguments, results);
  } else if (command == cmdSetValue) {
    code = DoSetValue(arguments);
  } else {
    code = RsltInvalidFunction;
  }
  return BuildResultText(code, &results);
}

WebApiError CAPICmdCruncher::DoGetErrorText(const std::list<std::string>& arguments,
                                            std::list<std::string>& results) {
  if (arguments.size() != 1) return RsltInvalidParameterCount;
  // Codes 13 and 14 have no text either.
  const char* text = GetWebApiErrorText(ReadInteger(arguments.front()));
  if (text == nullptr) {
    // The reply carries this text together with the failure code.
    results.push_back("Unknown Error");
    return RsltInvalidParameter;
  }
  results.push_back(text);
  return RsltSuccess;
}

// Variable names come from LookupName, which throws when the service map does not hold the
// identifier.
WebApiError CAPICmdCruncher::DoGetVars(ApiCommand command, std::list<std::string>& results) {
  if (command == cmdGetGraphableVarInfo) return DoGetGraphableVarInfo(results);
  for (const hbt::IDENTIFIER& id : m_pDevice->GetSupportedVariables()) {
    bool listed = false;
    switch (command) {
      case cmdGetSupportedReadableVars:
        listed = m_pDevice->IsGetSupported(id);
        break;
      case cmdGetSupportedWriteableVars:
        listed = m_pDevice->IsSetSupported(id);
        break;
      case cmdGetMeterableVars:
        listed = (m_pDevice->GetVariableInformation(id)->Usage & hbt::VAR_METER) != 0;
        break;
      case cmdGetLogableVars:
        listed = (m_pDevice->GetVariableInformation(id)->Usage & hbt::VAR_LOG) != 0;
        break;
      case cmdGetTextVars:
        listed = (m_pDevice->GetVariableInformation(id)->Usage & hbt::VAR_TEXT) != 0;
        break;
      default:
        return RsltInvalidFunction;
    }
    if (listed) results.push_back(Service().LookupName(id));
  }
  return RsltSuccess;
}

// A variable is listed only when both the meter and the log flags are set. A non-ranged variable
// ends the command with RsltInvalidDeviceData, and the entries already pushed stay in the reply.
// When several MinMax ranges exist, the last one wins; with none, both bounds stay 0. Integer
// bounds pass through double and are printed with no decimals. An entry looks like
// {{Load}{0}{100}{V}}.
WebApiError CAPICmdCruncher::DoGetGraphableVarInfo(std::list<std::string>& results) {
  constexpr hbt::DWORD kGraphable = hbt::VAR_METER | hbt::VAR_LOG;
  for (const hbt::IDENTIFIER& id : m_pDevice->GetSupportedVariables()) {
    hbt::CDeviceVariableInformationObject* info = m_pDevice->GetVariableInformation(id);
    if ((info->Usage & kGraphable) != kGraphable) continue;
    auto* ranged = dynamic_cast<hbt::CRangedDeviceVariableInformationObject*>(info);
    if (ranged == nullptr) return RsltInvalidDeviceData;
    double minimum = 0;
    double maximum = 0;
    for (const hbt::Range& range : ranged->Ranges) {
      if (range.Type != hbt::MinMax) continue;
      if (info->IsIntegerType()) {
        minimum = range.Min.nValue;
        maximum = range.Max.nValue;
      } else if (info->IsRealType()) {
        minimum = range.Min.rValue;
        maximum = range.Max.rValue;
      } else {
        return RsltInvalidDeviceData;
      }
    }
    const std::string name = Service().LookupName(id);
    results.push_back("{" + Format(name.c_str()) + Format(minimum) + Format(maximum) +
                      Format(info->GetUnit(hbt::langUSEnglish)) + "}");
  }
  return RsltSuccess;
}

// Replies with key=value lines. The name line is pushed before the type is checked, so an unknown
// type leaves that line in the reply beside the error. The step is empty for non-numeric types. A
// real step is printed with "%2.0f", so its decimals are lost.
WebApiError CAPICmdCruncher::DoGetVarInfo(const std::list<std::string>& arguments,
                                          std::list<std::string>& results) {
  if (arguments.size() != 1) return RsltInvalidParameterCount;
  hbt::IDENTIFIER id;
  if (!Service().FindVariableId(arguments.front(), id)) return RsltInvalidParameter;
  hbt::CDeviceVariableInformationObject* info = m_pDevice->GetVariableInformation(id);

  results.push_back(std::string("name=") + info->GetName(hbt::langUSEnglish));
  const char* typeName = DataTypeName(info->Type);
  if (typeName == nullptr) {
    ReportUnknownType(*info, "CAPICmdCruncher::DoGetVarInfo()");
    return RsltGetNotSupported;
  }
  results.push_back(std::string("datatype=") + typeName);

  std::string step;
  if (info->IsIntegerType()) {
    step = std::to_string(info->Step.nValue);
  } else if (info->IsRealType()) {
    step = PrintReal("%2.0f", info->Step.rValue);
  }
  results.push_back("stepsize=" + step);
  results.push_back(std::string("unit=") + info->GetUnit(hbt::langUSEnglish));
  results.push_back("usage=" + UsageNames(info->Usage));
  std::string countName;
  // The count variable name stays empty when the variable has none.
  if (info->CountId != hbt::NULL_IDENTIFIER) countName = Service().LookupName(info->CountId);
  results.push_back("nameofcountvar=" + countName);

  // The enumerator cast is tried first, so it wins for an object that matches both casts.
  if (auto* enumerated = dynamic_cast<hbt::CEnumVariableInformationObject*>(info)) {
    std::string values;
    switch (info->Type) {
      case hbt::dvdtStringEnumerator:
        values = FormatList(enumerated->GetStrings());
        break;
      case hbt::dvdtIntegerEnumerator:
        values = FormatList(enumerated->GetInts());
        break;
      case hbt::dvdtRealEnumerator:
        values = FormatList(enumerated->GetReals());
        break;
      default:
        ReportUnknownType(*info, "CAPICmdCruncher::DoGetVarInfo()");
        return RsltGetNotSupported;
    }
    results.push_back("enumvalues=" + values);
    // SetOuterNesting adds one more brace pair only when the list is at least six characters long
    // and has fewer than three braces at both ends.
    results.push_back("warningvalues=" +
                      SetOuterNesting(FormatList(enumerated->GetWarnings()).c_str(), 3));
    results.push_back("criticalvalues=" +
                      SetOuterNesting(FormatList(enumerated->GetCriticals()).c_str(), 3));
  } else if (auto* ranged = dynamic_cast<hbt::CRangedDeviceVariableInformationObject*>(info)) {
    // This FormatList throws a new CQLRException for a type that is neither integer nor real, or
    // for an unknown range type. The exception is not caught here.
    results.push_back("ranges=" +
                      SetOuterNesting(FormatList(ranged->Ranges, info->Type).c_str(), 3));
  }
  return RsltSuccess;
}

// The value comes from the service's last poll. The optional second argument is an index, and -1
// stands for none. A variable not yet polled gives RsltInvalidDeviceData.
WebApiError CAPICmdCruncher::DoGetValue(const std::list<std::string>& arguments,
                                        std::list<std::string>& results) {
  if (arguments.empty() || arguments.size() > 2) return RsltInvalidParameterCount;
  const std::string& name = arguments.front();
  hbt::IDENTIFIER id;
  if (!Service().FindVariableId(name, id)) return RsltInvalidParameter;
  if (!m_pDevice->IsGetSupported(id)) return RsltGetNotSupported;
  const int index = arguments.size() == 2 ? ReadInteger(arguments.back()) : -1;

  const ProcessedVariableMap& table = Service().LastVariables();
  auto entry = table.find(id);
  if (entry == table.end() || entry->second == nullptr) return RsltInvalidDeviceData;
  const ProcessedVariable& variable = *entry->second;
  // Critical takes precedence over warning: 1 is critical, 2 is warning, 3 is neither.
  const int state = variable.m_bCritical ? 1 : variable.m_bWarning ? 2 : 3;

  std::string text;
  const WebApiError code = FormatDeviceVariable(*m_pDevice->GetVariableInformation(id), id,
                                                variable.m_Value, index, text, state);
  // On failure the problem is logged and no result text is sent.
  if (code != RsltSuccess) {
    CQLRException(apicode::kNameNotFound, 3, name.c_str(), "CAPICmdCruncher::DoGetValue()",
                  "Bad Call to FormatDeviceVariable")
        .IfReportToLog();
    return code;
  }
  results.push_back(text);
  return RsltSuccess;
}

WebApiError CAPICmdCruncher::DoSetValue(const std::list<std::string>& arguments) {
  // Needs the name, the index and at least one value. Unlike a read, the index here is not
  // optional.
  if (arguments.size() < 3) return RsltInvalidParameterCount;
  auto it = arguments.begin();
  hbt::IDENTIFIER id;
  if (!Service().FindVariableId(*it++, id)) return RsltInvalidParameter;
  const int index = ReadInteger(*it++);
  std::list<std::string> values(it, arguments.end());
  return SetDataValues(id, values, index);
}

WebApiError CAPICmdCruncher::DoGetDeviceVarHistory(const std::list<std::string>& arguments,
                                                   std::list<std::string>& results) {
  // The first three arguments are the name, the start and the end.
  if (arguments.size() < 3 || arguments.size() > 4) return RsltInvalidParameterCount;
  auto it = arguments.begin();
  const std::string& name = *it++;
  const std::string& from = *it++;
  const std::string& to = *it;

  // Field 0 of a record is its time stamp. The names come from the
  // service rather than the variable table, which is gone while no UPS is
  // connected although the log is still there to be read.
  const std::vector<std::string>& logged = Service().LoggedVariableNames();
  auto match = std::find(logged.begin(), logged.end(), name);
  if (match == logged.end()) return RsltInvalidParameter;
  // The column is the name's position plus one because field 0 is the time stamp; the third logged
  // name, for example, is column 3.
  const int column = static_cast<int>(match - logged.begin()) + 1;
  CDeviceHistory* log = Service().DataLog();
  // The name is checked first, so an unknown name is reported as an invalid parameter even when
  // there is no log.
  if (log == nullptr) return RsltDatabaseUnavailable;

  std::string text;
  // A query result of 0 is success, 1 is a bad parameter, and anything else is logged and reported
  // as a corrupt database.
  switch (log->Query(column, from.c_str(), to.c_str(), text)) {
    case 0:
      results.push_back(text);
      return RsltSuccess;
    case 1:
      return RsltInvalidParameter;
    default:
      CQLRException(apicode::kHistoryQueryFailed).IfReportToLog();
      return RsltDatabaseCorrupt;
  }
}
