// The device page functions: values of UPS variables, blocks shown only for
// supported, read-only or writable variables, option lists of enumerated
// settings, the alarms and the commands with their parameters. Values come
// from the service's last poll; descriptions and capabilities from the
// device. Every text from the device is written escaped.
#include <memory>
#include <string>
#include <vector>

#include "ASPHandler.h"
#include "AbstractDevice.h"
#include "EscapeGuard.h"
#include "FieldCheck.h"
#include "PageWrite.h"
#include "QuellorApp.h"
#include "VariableText.h"

namespace {

const char kPrintUPSVariable[] = "aspPrintUPSVariable";
constexpr int kVariableNotShown = static_cast<int>(0x4002001fu);  // name, function, reason

// The variable's record in the service's table; null (traced) when the
// name is not one the service knows. A known name whose variable this UPS
// lacks gives null too; only when the trace shows information does it
// throw on to the caller, whose report says why. The status page asks for
// half a dozen variables a plain UPS lacks on every view, so the common
// case must cost a table look-up, not an exception and a report.
ProcessedVariable* FindVariable(const char* name, const char* fn) {
  CQuellorApp* app = GetApp();
  const hbt::IDENTIFIER* id = nullptr;
  try {
    id = &app->LookupId(name);
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> ignored(raw);
    hbt::CDebug::Trace(hbt::levelInfo, "Ignore unsupported var:%s fn:%s\n", name, fn);
    return nullptr;
  }
  ProcessedVariable* record = app->FindVariable(*id);
  if (record == nullptr && hbt::CDebug::IsTraced(hbt::levelInfo)) return app->LookupVariable(*id);
  return record;
}

std::string WithoutTrailingLineFeeds(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Reports, from inside a catch block, why a variable could not be shown:
// the exception's own text (a service error) or its code (a device error)
// becomes the reason of an information report.
void ReportVariableFailure(const char* name, const char* fn) {
  std::string reason;
  try {
    throw;
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    // The text comes from the messages file: not worth reading for a
    // report the trace drops.
    if (hbt::CDebug::IsTraced(hbt::levelInfo)) {
      hbt::tstring text;
      error->GetText(text);
      reason = WithoutTrailingLineFeeds(text);
    }
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    char text[48];
    std::snprintf(text, sizeof text, "device error 0x%08lx",
                  static_cast<unsigned long>(static_cast<hbt::DWORD>(error->GetIdentifier())));
    reason = text;
  } catch (...) {
    webguard::ReportCurrentException(fn);
    reason = "unexpected failure";
  }
  CQLRException(kVariableNotShown, 3, name, fn, reason.c_str()).Report();
}

bool IsArray(const ProcessedVariable& record) {
  return record.m_pInfo->CountId != hbt::NULL_IDENTIFIER;
}

unsigned ElementCount(const hbt::SDeviceVariableObject& value) { return value.GetArray()->size(); }

// The value of a variable (argv: name [, index of an array element]
// [, format]) written into the page; the result of the page function.
int WriteVariable(webs_t wp, const char* fn, int argc, char_t** argv) {
  const char* name = argv[0];
  ProcessedVariable* record = FindVariable(name, fn);
  if (record == nullptr) return 0;
  if (!record->m_bReadable) {
    websWrite(wp, "Warning: %s, varible unsupported by UPS, ", kPrintUPSVariable);
    websWriteText(wp, name);
    return 0;
  }
  const hbt::SDeviceVariableObject* value = &record->m_Value;
  const char* format = nullptr;
  if (IsArray(*record)) {
    const char* indexText = argc > 1 ? argv[1] : nullptr;
    int index = 0;
    if ((indexText != nullptr && !webform::ParseInt(indexText, index)) || index < 0 ||
        static_cast<unsigned>(index) >= ElementCount(*value)) {
      websWrite(wp, "Error: %s, invalid index, ", kPrintUPSVariable);
      websWriteText(wp, name);
      websWrite(wp, ", ");
      websWriteText(wp, indexText != nullptr ? indexText : "");
      websWrite(wp, "!");
      return -1;
    }
    value = (*value->GetArray())[index];
    if (argc > 2) format = argv[2];
  } else if (argc > 1) {
    format = argv[1];
  }
  bool unknownType = false;
  const std::string markup = webvalue::ValueMarkup(*record->m_pInfo, *value, format, unknownType);
  websWriteBlock(wp, markup.data(), markup.size());
  return 0;
}

// The element an array variable's block is about (the third argument when
// the block has more than three, else 0) exists in the device's current
// value. Scalars always pass.
bool ElementExists(const ProcessedVariable& record, int argc, char_t** argv) {
  if (!IsArray(record)) return true;
  int index = 0;
  if (argc > 3 && !webform::ParseInt(argv[2], index)) return false;
  if (index < 0) return false;
  const hbt::SDeviceVariableObject& current = GetApp()->GetDevice()->Get(*record.m_pId);
  return static_cast<unsigned>(index) < ElementCount(current);
}

enum class BlockKind { kSupported, kReadOnly, kWrite };

bool ShowsBlock(BlockKind kind, const ProcessedVariable& record, bool admin) {
  switch (kind) {
    case BlockKind::kSupported:
      return record.m_bReadable;
    case BlockKind::kReadOnly:
      return !admin || (record.m_bReadable && !record.m_bWritable);
    case BlockKind::kWrite:
      return admin && record.m_bWritable;
  }
  return false;
}

// prefix, name [, index] [, format], suffix: the prefix, the variable's
// value and the suffix, when the block is shown.
int WriteBlock(webs_t wp, const char* fn, BlockKind kind, int argc, char_t** argv) {
  const bool admin = CASPHandler::IsUserAdmin(wp);
  if (kind == BlockKind::kWrite && !admin) return 0;
  if (argc < 3) return pagewrite::Error(wp, fn, "not enough arguments");
  CQuellorApp* app = GetApp();
  if (!app->IsDeviceConnected()) return 0;
  const char* name = argv[1];
  try {
    ProcessedVariable* record = FindVariable(name, fn);
    if (record == nullptr || !ShowsBlock(kind, *record, admin)) return 0;
    if (!ElementExists(*record, argc, argv)) return 0;
    pagewrite::Markup(wp, argv[0]);
    WriteVariable(wp, fn, argc - 2, argv + 1);
    pagewrite::Markup(wp, argv[argc - 1]);
  } catch (...) {
    ReportVariableFailure(name, fn);
  }
  return 0;
}

// The option list of a writable text-enumerated variable.
void WriteOptions(webs_t wp, const ProcessedVariable& record, int argc, char_t** argv) {
  const auto* enumerated = dynamic_cast<const hbt::CEnumVariableInformationObject*>(record.m_pInfo);
  if (record.m_pInfo->Type != hbt::dvdtStringEnumerator || enumerated == nullptr) {
    websWrite(wp, "Warning: %s, unknown data type.", kPrintUPSVariable);
    return;
  }
  const hbt::SDeviceVariableObject* current = &GetApp()->GetDevice()->Get(*record.m_pId);
  if (IsArray(record)) {
    int index = 0;
    if (argc > 3) webform::ParseInt(argv[2], index);
    current = (*current->GetArray())[index];
  }
  for (const hbt::tstring& text : enumerated->Strings) {
    websWrite(wp, "<option%s>", current->strValue == text ? " selected" : "");
    websWriteText(wp, text.c_str());
    websWrite(wp, "</option>");
  }
}

// Takes over any exception in flight without a word: for lists that simply
// end where something failed.
void DropCurrentException() {
  try {
    throw;
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> dropped(raw);
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> dropped(raw);
  } catch (...) {
  }
}

bool ReadsAlarms(hbt::CAbstractDeviceObject& device) {
  return device.IsGetSupported(hbt::ID_ALARMS) && device.IsGetSupported(hbt::ID_ALARM_COUNT);
}

bool IsActive(hbt::CAbstractDeviceObject& device, const hbt::IDENTIFIER& alarm) {
  const int count = device.Get(hbt::ID_ALARM_COUNT).nValue;
  const hbt::VariableArray* active = device.Get(hbt::ID_ALARMS).GetArray();
  // The count comes from the UPS: never look past the elements it sent.
  for (int i = 0; i < count && static_cast<unsigned>(i) < active->size(); ++i) {
    if ((*active)[i]->idValue == alarm) return true;
  }
  return false;
}

// A command parameter's default as the pages show it.
std::string DefaultText(const hbt::CDeviceVariableInformationObject& param) {
  char text[64];
  switch (param.Type) {
    case hbt::dvdtString:
    case hbt::dvdtStringEnumerator:
      return param.Default.strValue;
    case hbt::dvdtInteger:
    case hbt::dvdtIntegerEnumerator:
      std::snprintf(text, sizeof text, "%d", param.Default.nValue);
      return text;
    case hbt::dvdtReal:
    case hbt::dvdtRealEnumerator:
      std::snprintf(text, sizeof text, "%2.0f", param.Default.rValue);
      return text;
    default:
      return "";
  }
}

}  // namespace

int CASPHandler::PrintUPSVariable(int, webs_t wp, int argc, char_t** argv) {
  if (argc < 1) return pagewrite::Error(wp, kPrintUPSVariable, "not enough arguments");
  try {
    return WriteVariable(wp, kPrintUPSVariable, argc, argv);
  } catch (...) {
    ReportVariableFailure(argv[0], kPrintUPSVariable);
    return 0;
  }
}

int CASPHandler::PrintUPSVariableSupported(int, webs_t wp, int argc, char_t** argv) {
  return WriteBlock(wp, "aspPrintUPSVariableSupported", BlockKind::kSupported, argc, argv);
}

int CASPHandler::PrintUPSVariableSupportedReadOnly(int, webs_t wp, int argc, char_t** argv) {
  return WriteBlock(wp, "aspPrintUPSVariableSupportedReadOnly", BlockKind::kReadOnly, argc, argv);
}

int CASPHandler::PrintUPSVariableSupportedWrite(int, webs_t wp, int argc, char_t** argv) {
  return WriteBlock(wp, "aspPrintUPSVariableSupportedWrite", BlockKind::kWrite, argc, argv);
}

int CASPHandler::PrintUPSVariableSupportedWriteCombo(int, webs_t wp, int argc, char_t** argv) {
  const char* fn = "aspPrintUPSVariableSupportedWriteCombo";
  if (!IsUserAdmin(wp)) return 0;
  if (argc < 3) return pagewrite::Error(wp, fn, "not enough arguments");
  if (!GetApp()->IsDeviceConnected()) return 0;
  const char* name = argv[1];
  try {
    ProcessedVariable* record = FindVariable(name, fn);
    if (record == nullptr || !record->m_bWritable) return 0;
    if (!ElementExists(*record, argc, argv)) return 0;
    pagewrite::Markup(wp, argv[0]);
    WriteOptions(wp, *record, argc, argv);
    pagewrite::Markup(wp, argv[argc - 1]);
  } catch (...) {
    ReportVariableFailure(name, fn);
  }
  return 0;
}

int CASPHandler::PrintUPSVariableState(int, webs_t wp, int argc, char_t** argv) {
  static const char kFn[] = "aspPrintUPSVariableState";
  if (argc < 3) return pagewrite::Error(wp, kFn, "not enough arguments");
  if (!GetApp()->IsDeviceConnected()) return 0;
  const char* name = argv[0];
  try {
    const ProcessedVariable* record = FindVariable(name, kFn);
    if (record == nullptr || !record->m_bReadable) return 0;
    if (record->m_bCritical) {
      pagewrite::Markup(wp, argv[1]);
    } else if (record->m_bWarning) {
      pagewrite::Markup(wp, argv[2]);
    } else if (argc > 3) {
      pagewrite::Markup(wp, argv[3]);
    }
  } catch (...) {
    ReportVariableFailure(name, kFn);
  }
  return 0;
}

int CASPHandler::UPSPrintIfAlarm(int, webs_t wp, int argc, char_t** argv) {
  const char* fn = "aspUPSPrintIfAlarm";
  if (argc < 1) return pagewrite::Error(wp, fn, "not enough arguments");
  bool active = false;
  try {
    active = IsAlarmSet(argv[0]);
  } catch (...) {
    // An alarm this UPS does not know is not active.
    DropCurrentException();
    hbt::CDebug::Trace(hbt::levelInfo, "Ignore unsupported alarm:%s fn:%s\n", argv[0], fn);
  }
  if (active && argc > 1) pagewrite::Markup(wp, argv[1]);
  if (!active && argc > 2) pagewrite::Markup(wp, argv[2]);
  return 0;
}

int CASPHandler::UPSPrintSupportedAlarms(int, webs_t wp, int argc, char_t** argv) {
  const char* fn = "aspUPSPrintSupportedAlarms";
  if (argc < 1) return pagewrite::Error(wp, fn, "not enough arguments");
  try {
    CQuellorApp* app = GetApp();
    if (!app->IsDeviceConnected()) return 0;
    hbt::CAbstractDeviceObject& device = *app->GetDevice();
    if (!ReadsAlarms(device)) return 0;
    for (const hbt::IDENTIFIER& alarm : device.GetSupportedAlarms()) {
      ParseOutput(wp, argv[0],
                  {device.GetAlarmDescription(alarm, hbt::langUSEnglish),
                   IsActive(device, alarm) ? "true" : "false"});
    }
  } catch (...) {
    DropCurrentException();
    pagewrite::Error(wp, fn, "internal error");
  }
  return 0;
}

int CASPHandler::PrintCommands(int, webs_t wp, int argc, char_t** argv) {
  const char* fn = "aspPrintCommands";
  if (argc < 1) return pagewrite::Error(wp, fn, "not enough arguments");
  try {
    CQuellorApp* app = GetApp();
    if (!app->IsDeviceConnected()) return 0;
    hbt::CAbstractDeviceObject& device = *app->GetDevice();
    for (const hbt::IDENTIFIER& command : device.GetSupportedCommands()) {
      ParseOutput(wp, argv[0], {device.GetCommandDescription(command, hbt::langUSEnglish)});
    }
  } catch (...) {
    DropCurrentException();
  }
  return 0;
}

int CASPHandler::UPSPrintCommandParameters(int, webs_t wp, int argc, char_t** argv) {
  const char* fn = "aspUPSPrintCommandParameters";
  if (argc < 2) return pagewrite::Error(wp, fn, "not enough arguments");
  try {
    CQuellorApp* app = GetApp();
    if (!app->IsDeviceConnected()) return 0;
    hbt::CAbstractDeviceObject& device = *app->GetDevice();
    const hbt::IDENTIFIER command = app->LookupCommand(argv[0]);
    for (const hbt::CDeviceVariableInformationObject* param : device.GetCommandParams(command)) {
      if (param == nullptr) continue;
      ParseOutput(wp, argv[1], {param->GetName(hbt::langUSEnglish), DefaultText(*param)});
    }
  } catch (...) {
    DropCurrentException();
  }
  return 0;
}
