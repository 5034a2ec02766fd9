// The registry of page functions and forms, and the helpers every page
// shares (administrator test, active-alarm test).
#include "ASPHandler.h"

#include <cstdio>
#include <utility>

#include "EscapeGuard.h"
#include "QuellorApp.h"

namespace {

// Pairs the name the pages call with the function that serves it.
struct PageEntry {
  const char* name;
  websAspProc fn;
};

struct FormEntry {
  const char* name;
  websFormProc fn;
};

// In the order they are registered.
constexpr PageEntry kPages[] = {
    {"aspPrintVersion", CASPHandler::PrintVersion},
    {"aspUPSSupportsShutdown", CASPHandler::UPSSupportsShutdown},
    {"aspUPSSupportsRestart", CASPHandler::UPSSupportsRestart},
    {"aspGetIniString", CASPHandler::GetIniString},
    {"aspGetServerVariable", CASPHandler::GetServerVariable},
    {"aspPrintIniString", CASPHandler::PrintIniString},
    {"aspPrintIfConnected", CASPHandler::PrintIfConnected},
    {"aspPrintIfContactClosure", CASPHandler::PrintIfContactClosure},
    {"aspPrintIfConnectedAdmin", CASPHandler::PrintIfConnectedAdmin},
    {"aspPrintIfContactClosureAdmin", CASPHandler::PrintIfContactClosureAdmin},
    {"aspPrintIfAdmin", CASPHandler::PrintIfAdmin},
    {"aspPrintIfBroadcastSupported", CASPHandler::PrintIfBroadcastSupported},
    {"aspPrintServerVariable", CASPHandler::PrintServerVariable},
    {"aspPrintUserVariable", CASPHandler::PrintUserVariable},
    {"aspPrintSerialPorts", CASPHandler::PrintSerialPorts},
    {"aspPrintSerialPortsIni", CASPHandler::PrintSerialPortsIni},
    {"aspPrintBaudRates", CASPHandler::PrintBaudRates},
    {"aspPrintUPSVariable", CASPHandler::PrintUPSVariable},
    {"aspPrintUPSVariableSupported", CASPHandler::PrintUPSVariableSupported},
    {"aspPrintUPSVariableSupportedReadOnly", CASPHandler::PrintUPSVariableSupportedReadOnly},
    {"aspPrintUPSVariableSupportedWrite", CASPHandler::PrintUPSVariableSupportedWrite},
    {"aspPrintUPSVariableSupportedWriteCombo", CASPHandler::PrintUPSVariableSupportedWriteCombo},
    {"aspUPSPrintIfAlarm", CASPHandler::UPSPrintIfAlarm},
    {"aspUPSPrintSupportedAlarms", CASPHandler::UPSPrintSupportedAlarms},
    {"aspUPSPrintCommandParameters", CASPHandler::UPSPrintCommandParameters},
    {"aspPrintCommands", CASPHandler::PrintCommands},
    {"aspPrintSchedules", CASPHandler::PrintSchedules},
    {"aspDateIsValid", CASPHandler::DateIsValid},
    {"aspPrintPageNumber", CASPHandler::PrintPageNumber},
    {"aspPrintRecordCount", CASPHandler::PrintRecordCount},
    {"aspPrintLogRecord", CASPHandler::PrintLogRecord},
    {"aspPrintDataLogHdr", CASPHandler::PrintDataLogHdr},
    {"aspConvertSpaces", CASPHandler::ConvertSpaces},
    {"aspIsRunningNT", CASPHandler::IsRunningNT},
    {"aspPrintUPSVariableState", CASPHandler::PrintUPSVariableState},
    {"aspPrintAdminNotices", CASPHandler::PrintAdminNotices},
};

// Pairs each form name the pages post to with its handler; the same name labels the form's failure
// trace.
constexpr FormEntry kForms[] = {
    {"formSetUsers", CASPHandler::SetUsers},
    {"formSetIniSettings", CASPHandler::SetIniSettings},
    {"formSetServerSettings", CASPHandler::SetServerSettings},
    {"formSetUPSSettings", CASPHandler::SetUPSSettings},
    {"formExportLogFile", CASPHandler::ExportLogFile},
    {"formPurgeDataLog", CASPHandler::PurgeDataLog},
    {"formPurgeEventLog", CASPHandler::PurgeEventLog},
    {"formPerformCommand", CASPHandler::PerformCommand},
    {"formEditSchedule", CASPHandler::EditSchedule},
    {"formDeleteSchedule", CASPHandler::DeleteSchedule},
};

constexpr std::size_t kPageCount = sizeof kPages / sizeof kPages[0];
constexpr std::size_t kFormCount = sizeof kForms / sizeof kForms[0];
// Adding or removing an entry without updating these counts stops the build, so every change to a
// table is deliberate.
static_assert(kPageCount == 36, "the pages call 36 page functions");
static_assert(kFormCount == 10, "the pages post to 10 forms");

// The kit gets these wrappers, never the functions themselves: the kit
// cannot pass an exception on, so each one stops here.
template <std::size_t I>
int GuardedPage(int eid, webs_t wp, int argc, char_t** argv) {
  try {
    return kPages[I].fn(eid, wp, argc, argv);
  } catch (...) {
    return webguard::PageFunctionFailed(wp, kPages[I].name);
  }
}

template <std::size_t I>
void GuardedForm(webs_t wp, char_t* path, char_t* query) {
  try {
    kForms[I].fn(wp, path, query);
  } catch (...) {
    webguard::FormFailed(wp, kForms[I].name);
  }
}

// The comma fold calls websAspDefine once for each index, from 0 upward, so pages are registered
// in table order.
template <std::size_t... I>
void DefinePages(std::index_sequence<I...>) {
  (websAspDefine(kPages[I].name, GuardedPage<I>), ...);
}

template <std::size_t... I>
void DefineForms(std::index_sequence<I...>) {
  (websFormDefine(kForms[I].name, GuardedForm<I>), ...);
}

}  // namespace

// Registers all 36 page functions, then all 10 forms, each through its guard.
CASPHandler::CASPHandler() {
  DefinePages(std::make_index_sequence<kPageCount>());
  DefineForms(std::make_index_sequence<kFormCount>());
}

// Clears each page function's registration by defining its name with a null function.
CASPHandler::~CASPHandler() {
  for (const PageEntry& page : kPages) websAspDefine(page.name, nullptr);
}

// True only when the user exists and is enabled, its group exists and is enabled, and the group's
// privilege has the PRIV_ADMIN bit. A null user or group name gives false.
bool CASPHandler::IsUserAdmin(webs_t wp) {
  const char* user = websGetRequestUserName(wp);
  if (user == nullptr || !umUserExists(user) || !umGetUserEnabled(user)) return false;
  const char* group = umGetUserGroup(user);
  if (group == nullptr || !umGroupExists(group) || !umGetGroupEnabled(group)) return false;
  return (static_cast<unsigned>(umGetGroupPrivilege(group)) & PRIV_ADMIN) != 0;
}

bool CASPHandler::IsAlarmSet(const char* description) {
  CQuellorApp* app = GetApp();
  // False when there is no application or no connected device.
  if (app == nullptr || !app->IsDeviceConnected()) return false;
  hbt::IDENTIFIER alarm = app->LookupAlarm(description);
  hbt::CAbstractDeviceObject* device = app->GetDevice();
  // Both the alarm list and the alarm count must be readable, or no alarm is reported as set.
  if (!device->IsGetSupported(hbt::ID_ALARMS) || !device->IsGetSupported(hbt::ID_ALARM_COUNT)) {
    return false;
  }
  int count = device->Get(hbt::ID_ALARM_COUNT).nValue;
  const hbt::VariableArray* active = device->Get(hbt::ID_ALARMS).GetArray();
  // The count comes from the UPS; never look past the elements it sent.
  for (int i = 0; i < count && static_cast<unsigned>(i) < active->size(); ++i) {
    if ((*active)[i]->idValue == alarm) return true;
  }
  return false;
}

char* _my_itoa(int value, char* buffer) {
  // buffer must hold at least 12 bytes: a 32-bit int's longest text, "-2147483648", is 11
  // characters plus the terminator.
  std::snprintf(buffer, 12, "%d", value);
  return buffer;
}
