// The forms: users, any settings section, the server settings, the UPS's
// writable settings, UPS commands, schedules, and export and purge of the
// logs. Each answers with a small result page; only administrators change
// anything. No exception leaves a form: each one finishes its page with the
// error text instead.
#include <strings.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ASPHandler.h"
#include "AbstractDevice.h"
#include "EscapeGuard.h"
#include "FieldCheck.h"
#include "QuellorApp.h"
#include "ScheduleFields.h"
#include "SerialCommunications.h"
#include "ServerVariables.h"
#include "ServiceCodes.h"
#include "ShutdownDelays.h"
#include "SiteFrame.h"
#include "UserSlots.h"

namespace {

const char kNoAccess[] = "Error: You do not have required access priveleges!";
const char kSuccessful[] = "Successful";
const char kInternalError[] = "Error:  Internal Error";
const char kDeviceError[] = "Error:  Device Error";
const char kCommandFailed[] = "Error:  Command Failed";
constexpr unsigned kHighestPort = 65535;

// The result page of a form, framed like the site's pages: the title, the
// messages in the order they arise, and the way back to the page that
// posted the form.
class FormPage {
 public:
  FormPage(webs_t wp, const std::string& title) : m_wp(wp) {
    websHeader(wp);
    siteframe::WriteHeadAndNavigation(wp, title.c_str(), 0);
    websWrite(wp,
              "<div class=\"main result\"><center>\n"
              "<h1><font face=\"Arial\" size=\"6\" color=\"336699\">");
    websWriteText(wp, title.c_str());
    websWrite(wp, "</font></h1>\n<div class=\"messages\"><font color=\"blue\" size=\"6\">\n");
  }
  ~FormPage() {
    websWrite(m_wp, "</font></div>\n<hr width=\"90%%\">\n");
    // The page that posted, so that its fields are read afresh; without a
    // Referer the browser's history still knows the way.
    const std::string back = siteframe::ReferringPath(m_wp);
    websWrite(m_wp, "<b><a class=\"back\" href=\"");
    if (back.empty()) {
      websWrite(m_wp, "javascript:history.back()");
    } else {
      websWriteText(m_wp, back.c_str());
    }
    websWrite(m_wp,
              "\"><font face=\"Arial\" size=\"4\" color=\"#336699\">Back</font></a></b>\n"
              "</center></div></body>\n");
    websFooter(m_wp);
    websDone(m_wp, 200);
  }
  FormPage(const FormPage&) = delete;
  FormPage& operator=(const FormPage&) = delete;

  // A message composed from outside texts: written escaped.
  void Text(const std::string& message) {
    websWriteText(m_wp, message.c_str());
    websWrite(m_wp, "<br>\n");
  }
  // A message of the program's own markup.
  void Markup(const char* message) {
    websWriteBlock(m_wp, message, std::strlen(message));
    websWrite(m_wp, "\n");
  }
  webs_t Request() const { return m_wp; }

 private:
  webs_t m_wp;
};

// Runs a form's body for an administrator. A service error is reported and
// answered with errorText; anything else that escapes the body is taken
// over, traced and answered the same way.
void RunForm(webs_t wp, const char* name, const std::string& title, const char* errorText,
             const std::function<void(FormPage&)>& body) {
  FormPage page(wp, title);
  if (!CASPHandler::IsUserAdmin(wp)) {
    page.Text(kNoAccess);
    return;
  }
  try {
    body(page);
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    error->IfReportToLog();
    page.Text(errorText);
  } catch (...) {
    webguard::ReportCurrentException(name);
    page.Text(errorText);
  }
}

std::string Field(webs_t wp, const char* name, const char* defaultValue = "") {
  const char* value = websGetVar(wp, name, defaultValue);
  return value != nullptr ? value : defaultValue;
}

bool IsPresent(webs_t wp, const char* name) { return websTestVar(wp, name) != 0; }

// ---- users

std::vector<webform::UserSlot> ReadUserSlots(webs_t wp) {
  std::vector<webform::UserSlot> slots(webform::kUserSlots);
  for (int i = 0; i < webform::kUserSlots; ++i) {
    const std::string n = std::to_string(i);
    slots[i].name = Field(wp, ("name" + n).c_str());
    slots[i].password = Field(wp, ("pass" + n).c_str());
    slots[i].repeated = Field(wp, ("rpass" + n).c_str());
    slots[i].admin = strcasecmp(Field(wp, ("admin" + n).c_str()).c_str(), "ON") == 0;
  }
  return slots;
}

// ---- server settings

// A field that must be a whole number from low to high.
bool ReadNumber(const std::string& text, unsigned long low, unsigned long high,
                unsigned long& value) {
  long number = 0;
  if (!webform::ParseWholeNumber(text, number) || number < 0) return false;
  value = static_cast<unsigned long>(number);
  return value >= low && value <= high;
}

void SetLoggingEnabled(CQuellorApp& app, unsigned value) { app.SetLoggingEnabled(value == 1); }
void SetContactClosure(CQuellorApp& app, unsigned value) { app.SetUPSContactClosure(value != 0); }

// Applies one number field when present; false when it does not read as a
// number (the setting then stays).
bool ApplyNumber(FormPage& page, const char* field, const std::function<void(unsigned)>& set) {
  if (!IsPresent(page.Request(), field)) return true;
  unsigned long value = 0;
  if (!ReadNumber(Field(page.Request(), field), 0, UINT_MAX, value)) {
    websWrite(page.Request(), "<P>");
    websWriteText(page.Request(), field);
    websWrite(page.Request(), " must be a number.</P>\n");
    return false;
  }
  set(static_cast<unsigned>(value));
  return true;
}

bool ApplyServerSettings(FormPage& page, CQuellorApp& app) {
  webs_t wp = page.Request();
  bool valid = true;
  unsigned long value = 0;
  if (IsPresent(wp, API_PORT)) {
    if (ReadNumber(Field(wp, API_PORT), 1, kHighestPort, value)) {
      app.SetAPIPort(static_cast<unsigned short>(value));
    } else {
      websWrite(wp, "<P>API Port must be between 1 and %u.</P>\n", kHighestPort);
      valid = false;
    }
  }
  if (IsPresent(wp, WEB_PORT)) {
    if (ReadNumber(Field(wp, WEB_PORT), 1, kHighestPort, value)) {
      app.SetWebPort(static_cast<unsigned short>(value));
    } else {
      websWrite(wp, "<P>Web port must be between 1 and %u.</P>\n", kHighestPort);
      valid = false;
    }
  }
  if (IsPresent(wp, COMM_PORT)) {
    const std::string port = Field(wp, COMM_PORT);
    if (hbt::CSerialCommunicationsObject::IsValidPort(port.c_str())) {
      app.SetCommPort(port.c_str());
    } else {
      page.Markup("<P>Invalid serial communications port.</P>");
      valid = false;
    }
  }
  if (IsPresent(wp, BAUD_RATE)) {
    if (ReadNumber(Field(wp, BAUD_RATE), 1, UINT_MAX, value)) {
      app.SetBaudRate(static_cast<unsigned>(value), true);
    } else {
      page.Markup("<P>Invalid baud rate.</P>");
      valid = false;
    }
  }
  valid &= ApplyNumber(page, REFRESH_RATE, [&](unsigned v) { app.SetRefreshRate(v); });
  valid &= ApplyNumber(page, LOGGING_ENABLED, [&](unsigned v) { SetLoggingEnabled(app, v); });
  valid &= ApplyNumber(page, LOGGING_INTERVAL, [&](unsigned v) { app.SetLoggingInterval(v); });
  valid &= ApplyNumber(page, LIMIT_DATA_LOG_SIZE, [&](unsigned v) { app.SetLimitDataLogSize(v); });
  valid &= ApplyNumber(page, LIMIT_DATA_LOG_TIME, [&](unsigned v) { app.SetLimitDataLogTime(v); });
  valid &=
      ApplyNumber(page, LIMIT_EVENT_LOG_SIZE, [&](unsigned v) { app.SetLimitEventLogSize(v); });
  valid &=
      ApplyNumber(page, LIMIT_EVENT_LOG_TIME, [&](unsigned v) { app.SetLimitEventLogTime(v); });
  valid &= ApplyNumber(page, CONTACT_CLOSURE_UPS, [&](unsigned v) { SetContactClosure(app, v); });
  if (IsPresent(wp, SMTP_SERVER)) app.SetSMTPAddress(Field(wp, SMTP_SERVER).c_str());
  return valid;
}

// ---- the device

// A batch that is closed whatever happens.
struct BatchCloser {
  hbt::CAbstractDeviceObject* device;
  void operator()(hbt::CAbstractDeviceObject::BatchHandle__* batch) const {
    device->CloseBatch(batch);
  }
};
typedef std::unique_ptr<hbt::CAbstractDeviceObject::BatchHandle__, BatchCloser> Batch;

// The record of a variable in the service's table, or null.
ProcessedVariable* RecordOf(CQuellorApp& app, const hbt::IDENTIFIER& id) {
  try {
    return app.LookupVariable(id);
  } catch (CQLRException* raw) {
    // A variable the service does not keep has no field on the form.
    std::unique_ptr<CQLRException> unknown(raw);
    return nullptr;
  }
}

// Fills the batch from the fields of the writable variables; false at the
// first field that does not pass its check.
bool FillBatch(webs_t wp, CQuellorApp& app, hbt::CAbstractDeviceObject& device,
               hbt::CAbstractDeviceObject::BatchHandle__* batch) {
  for (const hbt::IDENTIFIER& id : device.GetSupportedVariables()) {
    ProcessedVariable* record = RecordOf(app, id);
    if (record == nullptr || !record->m_bWritable) continue;
    if (!IsPresent(wp, record->m_pInfo->GetName(hbt::langUSEnglish))) continue;
    hbt::SDeviceVariableObject value;
    if (!CASPHandler::VerifyVariable(wp, *record->m_pInfo, value)) return false;
    device.Set(batch, id, value);
  }
  return true;
}

void ApplyUPSSettings(FormPage& page, CQuellorApp& app) {
  if (!app.IsDeviceConnected()) {
    CQLRException(qlr::kNoDevice).IfReportToLog();
    page.Text(kDeviceError);
    return;
  }
  hbt::CAbstractDeviceObject& device = *app.GetDevice();
  try {
    Batch batch(device.CreateBatch(), BatchCloser{&device});
    if (!FillBatch(page.Request(), app, device, batch.get())) return;
    device.ProcessBatch(batch.get());
    page.Text(kSuccessful);
  } catch (hbt::CDeviceExceptionObject* raw) {
    std::unique_ptr<hbt::CDeviceExceptionObject> failure(raw);
    hbt::CDebug::Trace(
        hbt::levelError, "Set UPS Settings: the UPS refused (0x%08lx)\n",
        static_cast<unsigned long>(static_cast<hbt::DWORD>(failure->GetIdentifier())));
    page.Text(kDeviceError);
  }
}

void RunCommand(FormPage& page, CQuellorApp& app) {
  if (!app.IsDeviceConnected()) {
    CQLRException(qlr::kNoDevice).IfReportToLog();
    page.Text(kInternalError);
    return;
  }
  hbt::CAbstractDeviceObject& device = *app.GetDevice();
  const hbt::IDENTIFIER command = app.LookupCommand(Field(page.Request(), "Command").c_str());
  const hbt::DeviceVariableInformationObjectList& params = device.GetCommandParams(command);
  hbt::CommandParameters values(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!CASPHandler::VerifyVariable(page.Request(), *params[i], values[i])) return;
  }
  try {
    device.Command(command, values);
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> failure(raw);
    hbt::CDebug::Trace(
        hbt::levelError, "Command: the UPS refused (0x%08lx)\n",
        static_cast<unsigned long>(static_cast<hbt::DWORD>(failure->GetIdentifier())));
    page.Text(kCommandFailed);
    return;
  }
  page.Text(kSuccessful);
}

// ---- schedules

struct tm LocalNow() {
  std::time_t now = std::time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

bool CASPHandler::VerifyVariable(webs_t wp,
                                 const hbt::CDeviceVariableInformationObject& description,
                                 hbt::SDeviceVariableObject& value) {
  const char* name = description.GetName(hbt::langUSEnglish);
  if (!IsPresent(wp, name)) {
    websWriteText(wp, (std::string("Error:  Parameter not found: ") + name).c_str());
    websWrite(wp, "<br>\n");
    return false;
  }
  std::string error;
  if (!webform::CheckFieldValue(description, name, Field(wp, name), value, error)) {
    websWriteText(wp, error.c_str());
    websWrite(wp, "<br>\n");
    return false;
  }
  return true;
}

void CASPHandler::SetUsers(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formSetUsers", "Set Users", kInternalError, [](FormPage& page) {
    std::vector<webform::UserSlot> slots = ReadUserSlots(page.Request());
    std::vector<std::string> errors = webform::CheckUserSlots(slots, webform::DatabaseLookup());
    for (const std::string& error : errors) page.Text(error);
    if (!errors.empty()) return;
    page.Text(webform::ApplyUserSlots(slots) ? kSuccessful : kInternalError);
  });
}

void CASPHandler::SetIniSettings(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formSetIniSettings", "Set Server Settings", kInternalError, [](FormPage& page) {
    webs_t request = page.Request();
    const std::string section = Field(request, "KeyName", "Event");
    const CQuellorSettings& settings = GetApp()->Settings();
    for (const sym_t* sym = symFirst(request); sym != nullptr; sym = symNext(request)) {
      if (sym->name == nullptr || sym->value == nullptr) continue;
      const std::string name = sym->name;
      // The server's own variables are upper case; fields never are.
      bool hasLower = false;
      for (unsigned char c : name) hasLower |= std::islower(c) != 0;
      if (!hasLower || name == "KeyName" || name == section) continue;
      settings.WriteString(section.c_str(), name.c_str(), sym->value);
    }
    page.Text(kSuccessful);
    // Saved as asked, but a UPS that would cut the power of a server still
    // halting is said in words.
    std::unique_ptr<CQLRException> warning = CheckShutdownSection(GetApp()->GetINIFile(), section);
    if (warning) page.Text("Warning: " + warning->GetPlainText());
  });
}

void CASPHandler::SetServerSettings(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formSetServerSettings", "Set Server Settings", kInternalError, [](FormPage& page) {
    if (ApplyServerSettings(page, *GetApp())) page.Text(kSuccessful);
  });
}

void CASPHandler::SetUPSSettings(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formSetUPSSettings", "Set UPS Settings", kDeviceError,
          [](FormPage& page) { ApplyUPSSettings(page, *GetApp()); });
}

void CASPHandler::ExportLogFile(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formExportLogFile", "Export Log File", kInternalError, [](FormPage& page) {
    CQuellorApp* app = GetApp();
    const std::string name = Field(page.Request(), "Export File Name");
    if (!app->IsValidFileName(name.c_str())) {
      page.Text("Error: Invalid file name!");
      return;
    }
    app->ExportLogFile(name.c_str());
    page.Text(kSuccessful);
  });
}

void CASPHandler::PurgeDataLog(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formPurgeDataLog", "Purge Log File", kInternalError, [](FormPage& page) {
    GetApp()->PurgeDataLog();
    page.Text(kSuccessful);
  });
}

void CASPHandler::PurgeEventLog(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formPurgeEventLog", "Purge Log File", kInternalError, [](FormPage& page) {
    GetApp()->PurgeEventLog();
    page.Text(kSuccessful);
  });
}

void CASPHandler::PerformCommand(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formPerformCommand", Field(wp, "Command", "Command"), kInternalError,
          [](FormPage& page) { RunCommand(page, *GetApp()); });
}

void CASPHandler::EditSchedule(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formEditSchedule", "Set General Schedule", kInternalError, [](FormPage& page) {
    webs_t request = page.Request();
    int index = -1;
    CQuellorApp::Schedule entry;
    const std::vector<std::string> errors = webform::ReadScheduleFields(
        [request](const char* name, const char* defaultValue) {
          return Field(request, name, defaultValue);
        },
        LocalNow(), index, entry);
    for (const std::string& error : errors) page.Text(error);
    if (!errors.empty()) return;
    GetApp()->SetSchedule(index, entry);
    page.Text(kSuccessful);
  });
}

void CASPHandler::DeleteSchedule(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formDeleteSchedule", "Set General Schedule", kInternalError, [](FormPage& page) {
    int index = -1;
    if (!webform::ParseInt(Field(page.Request(), "Event"), index) || index < 0) {
      page.Text("Error: Invalid schedule index!");
      return;
    }
    CQuellorApp* app = GetApp();
    CQuellorApp::Schedule entry = app->GetSchedule(index);
    entry.enabled = false;
    app->SetSchedule(index, entry);
    page.Text(kSuccessful);
  });
}
