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
#include "CommandJournal.h"
#include "AlarmFields.h"
#include "EscapeGuard.h"
#include "FieldCheck.h"
#include "FormPage.h"
#include "INIFile.h"
#include "LogPage.h"
#include "QuellorApp.h"
#include "ScheduleFields.h"
#include "SerialCommunications.h"
#include "ServerVariables.h"
#include "ServiceCodes.h"
#include "ShutdownDelays.h"
#include "UserSlots.h"

namespace {

// The answer RunForm gives, and the only thing it writes, when the request's user fails the
// administrator test; no form body runs then.
const char kNoAccess[] = "Error: You do not have required access priveleges!";
const char kSuccessful[] = "Successful";
const char kInternalError[] = "Error:  Internal Error";
const char kDeviceError[] = "Error:  Device Error";
const char kCommandFailed[] = "Error:  Command Failed";
// Upper bound for the API and web ports, and the largest value an unsigned short holds, so a port
// that passes ReadNumber survives the cast to unsigned short unchanged.
constexpr unsigned kHighestPort = 65535;

using webform::FormPage;

// Asks the application to review its set-up after a change. Every exception is reported here and
// swallowed, so that a form still never lets one escape, even after its body has finished.
void ReviewSettings(const char* form) {
  try {
    GetApp()->ReviewSetup();
  } catch (CQLRException* raw) {
    // Takes ownership of the thrown pointer, so the exception is deleted when the handler ends,
    // after it has been reported.
    std::unique_ptr<CQLRException> error(raw);
    error->IfReportToLog();
  } catch (...) {
    webguard::ReportCurrentException(form);
  }
}

// Runs a form's body for an administrator. A service error is reported and
// answered with errorText; anything else that escapes the body is taken
// over, traced and answered the same way. A change the settings file
// refused is an error, whatever the body made of it.
void RunForm(webs_t wp, const char* name, const std::string& usualPage, const char* errorText,
             const std::function<void(FormPage&)>& body) {
  // The page is made before the administrator test, so that a refusal still answers with a result
  // page.
  FormPage page(wp, usualPage);
  if (!CASPHandler::IsUserAdmin(wp)) {
    page.Refuse(kNoAccess);
    return;
  }
  // Made before the body runs, so that it sees the settings writes the body makes; after the body
  // it is asked whether they all went through, what failed and whether anything changed.
  CINIWriteWatch writes;
  try {
    body(page);
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    error->IfReportToLog();
    page.Error(errorText);
  } catch (...) {
    webguard::ReportCurrentException(name);
    page.Error(errorText);
  }
  // Checked after both catch blocks, so a refused write is reported even when the body threw or
  // had already called Success.
  if (!writes.AllWritten()) {
    std::string text = "Error:  The settings file refused the change: " + writes.FirstFailure();
    // With three refusals the text ends "...: <first failure> (and 2 more)".
    if (writes.Failures() > 1) {
      text += " (and " + std::to_string(writes.Failures() - 1) + " more)";
    }
    page.WriteRefused(text);
  }
  // The Status page's set-up notices say what the settings now are, not
  // what they were when the daemon started.
  if (writes.AnyChange()) ReviewSettings(name);
}

// Returns defaultValue when websGetVar gives null, so callers always get a string. An absent field
// and an empty one read the same here; IsPresent tells them apart.
std::string Field(webs_t wp, const char* name, const char* defaultValue = "") {
  const char* value = websGetVar(wp, name, defaultValue);
  return value != nullptr ? value : defaultValue;
}

// The command's parameters as the user gave them: "name=value, ...".
std::string ParameterFields(webs_t wp, const hbt::DeviceVariableInformationObjectList& params) {
  // Parameters without an English name are left out. Fields A=5 and B=x give "A=5, B=x", and an
  // absent field gives "A=".
  std::string text;
  for (const auto& param : params) {
    const char* name = param->GetName(hbt::langUSEnglish);
    if (name == nullptr) continue;
    if (!text.empty()) text += ", ";
    text += std::string(name) + "=" + Field(wp, name);
  }
  return text;
}

bool IsPresent(webs_t wp, const char* name) { return websTestVar(wp, name) != 0; }

// ---- users

std::vector<webform::UserSlot> ReadUserSlots(webs_t wp) {
  // One slot for each of kUserSlots. Slot 0 reads the fields name0, pass0, rpass0 and admin0, slot
  // 1 reads name1 and so on.
  std::vector<webform::UserSlot> slots(webform::kUserSlots);
  for (int i = 0; i < webform::kUserSlots; ++i) {
    const std::string n = std::to_string(i);
    slots[i].name = Field(wp, ("name" + n).c_str());
    slots[i].password = Field(wp, ("pass" + n).c_str());
    slots[i].repeated = Field(wp, ("rpass" + n).c_str());
    // Only "ON", in any case, marks an administrator; an absent checkbox reads as "" and gives
    // false.
    slots[i].admin = strcasecmp(Field(wp, ("admin" + n).c_str()).c_str(), "ON") == 0;
  }
  return slots;
}

// ---- server settings

// A field that must be a whole number from low to high.
bool ReadNumber(const std::string& text, unsigned long low, unsigned long high,
                unsigned long& value) {
  // Parsed as a signed long first, so "-1" is refused before the conversion to unsigned. value is
  // written even when it is out of range: "70000" with a range of 1 to 65535 sets value to 70000
  // and returns false, so callers use value only on true.
  long number = 0;
  if (!webform::ParseWholeNumber(text, number) || number < 0) return false;
  value = static_cast<unsigned long>(number);
  return value >= low && value <= high;
}

// Logging is on only for exactly 1, so 2 turns it off. Contact closure is on for any value other
// than 0.
void SetLoggingEnabled(CQuellorApp& app, unsigned value) { app.SetLoggingEnabled(value == 1); }
void SetContactClosure(CQuellorApp& app, unsigned value) { app.SetUPSContactClosure(value != 0); }

// Applies one number field when present; false when it does not read as a
// number (the setting then stays).
bool ApplyNumber(FormPage& page, const char* field, const std::function<void(unsigned)>& set) {
  // An absent field leaves the setting as it is and counts as valid.
  if (!IsPresent(page.Request(), field)) return true;
  unsigned long value = 0;
  // The range stops at UINT_MAX, so the cast to unsigned below loses nothing.
  if (!ReadNumber(Field(page.Request(), field), 0, UINT_MAX, value)) {
    // ErrorMarkup takes markup, so the field name is escaped before it is put into it.
    page.ErrorMarkup("<P>" + webkit::HtmlEscape(field) + " must be a number.</P>");
    return false;
  }
  set(static_cast<unsigned>(value));
  return true;
}

// Each field is checked and applied on its own. A bad one adds its message and clears valid, but
// later fields are still applied, so false can mean a partial save. value is reused, and
// ReadNumber rewrites it before each use.
bool ApplyServerSettings(FormPage& page, CQuellorApp& app) {
  webs_t wp = page.Request();
  bool valid = true;
  unsigned long value = 0;
  if (IsPresent(wp, API_PORT)) {
    // Port 0 is refused by the lower bound of 1.
    if (ReadNumber(Field(wp, API_PORT), 1, kHighestPort, value)) {
      app.SetAPIPort(static_cast<unsigned short>(value));
    } else {
      page.ErrorMarkup("<P>API Port must be between 1 and " + std::to_string(kHighestPort) + ".</P>");
      valid = false;
    }
  }
  if (IsPresent(wp, WEB_PORT)) {
    if (ReadNumber(Field(wp, WEB_PORT), 1, kHighestPort, value)) {
      app.SetWebPort(static_cast<unsigned short>(value));
    } else {
      page.ErrorMarkup("<P>Web port must be between 1 and " + std::to_string(kHighestPort) + ".</P>");
      valid = false;
    }
  }
  if (IsPresent(wp, COMM_PORT)) {
    const std::string port = Field(wp, COMM_PORT);
    // The port name is stored only after IsValidPort accepts it.
    if (hbt::CSerialCommunicationsObject::IsValidPort(port.c_str())) {
      app.SetCommPort(port.c_str());
    } else {
      page.ErrorMarkup("<P>Invalid serial communications port.</P>");
      valid = false;
    }
  }
  if (IsPresent(wp, BAUD_RATE)) {
    // Any positive whole number up to UINT_MAX is taken as a baud rate.
    if (ReadNumber(Field(wp, BAUD_RATE), 1, UINT_MAX, value)) {
      app.SetBaudRate(static_cast<unsigned>(value), true);
    } else {
      page.ErrorMarkup("<P>Invalid baud rate.</P>");
      valid = false;
    }
  }
  // Uses &= rather than &&, so every ApplyNumber still runs, and reports its own error, after an
  // earlier field has failed.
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
  // The SMTP server is stored unchecked; an empty value that is present is stored too.
  if (IsPresent(wp, SMTP_SERVER)) app.SetSMTPAddress(Field(wp, SMTP_SERVER).c_str());
  return valid;
}

// ---- the device

// A batch that is closed whatever happens.
struct BatchCloser {
  // Holds the device, so the deleter closes the batch on the same device that created it.
  hbt::CAbstractDeviceObject* device;
  void operator()(hbt::CAbstractDeviceObject::BatchHandle__* batch) const {
    device->CloseBatch(batch);
  }
};
// Closes the batch on every way out: a return after a failed check, a device exception, or
// success. A null handle is never passed to CloseBatch, because unique_ptr does not call its
// deleter on null.
typedef std::unique_ptr<hbt::CAbstractDeviceObject::BatchHandle__, BatchCloser> Batch;

// The field named after the variable, read as its type into value; false
// with the message when it is absent or does not pass the description.
bool CheckField(webs_t wp, const hbt::CDeviceVariableInformationObject& description,
                hbt::SDeviceVariableObject& value, std::string& error) {
  // Unlike ApplyNumber, an absent field is an error here. The same name is used both to test for
  // the field and to read it.
  const char* name = description.GetName(hbt::langUSEnglish);
  if (!IsPresent(wp, name)) {
    error = std::string("Error:  Parameter not found: ") + name;
    return false;
  }
  return webform::CheckFieldValue(description, name, Field(wp, name), value, error);
}

// The same check, with the message written to the page as an error.
bool CheckField(FormPage& page, const hbt::CDeviceVariableInformationObject& description,
                hbt::SDeviceVariableObject& value) {
  std::string error;
  if (CheckField(page.Request(), description, value, error)) return true;
  page.Error(error);
  return false;
}

// The record of a variable in the service's table, or null.
ProcessedVariable* RecordOf(CQuellorApp& app, const hbt::IDENTIFIER& id) {
  // Only the CQLRException pointer that LookupVariable throws is turned into null; any other
  // exception goes on to the caller.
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
bool FillBatch(FormPage& page, CQuellorApp& app, hbt::CAbstractDeviceObject& device,
               hbt::CAbstractDeviceObject::BatchHandle__* batch) {
  // Skips variables the service does not keep, read-only ones and ones the form did not send, so a
  // form that posts some fields changes only those. A failed check returns before ProcessBatch can
  // run.
  for (const hbt::IDENTIFIER& id : device.GetSupportedVariables()) {
    ProcessedVariable* record = RecordOf(app, id);
    if (record == nullptr || !record->m_bWritable) continue;
    if (!IsPresent(page.Request(), record->m_pInfo->GetName(hbt::langUSEnglish))) continue;
    hbt::SDeviceVariableObject value;
    if (!CheckField(page, *record->m_pInfo, value)) return false;
    device.Set(batch, id, value);
  }
  return true;
}

void ApplyUPSSettings(FormPage& page, CQuellorApp& app) {
  // With no device, the error is logged and answered before any batch is opened.
  if (!app.IsDeviceConnected()) {
    CQLRException(qlr::kNoDevice).IfReportToLog();
    page.Error(kDeviceError);
    return;
  }
  hbt::CAbstractDeviceObject& device = *app.GetDevice();
  try {
    // Created inside the try, so a device exception thrown while creating, filling or processing
    // the batch is caught below.
    Batch batch(device.CreateBatch(), BatchCloser{&device});
    // A failed check has already put its message on the page; Success is not called.
    if (!FillBatch(page, app, device, batch.get())) return;
    device.ProcessBatch(batch.get());
    page.Success(kSuccessful);
  } catch (hbt::CDeviceExceptionObject* raw) {
    std::unique_ptr<hbt::CDeviceExceptionObject> failure(raw);
    hbt::CDebug::Trace(
        hbt::levelError, "Set UPS Settings: the UPS refused (0x%08lx)\n",
        static_cast<unsigned long>(static_cast<hbt::DWORD>(failure->GetIdentifier())));
    page.Error(kDeviceError);
  }
}

void RunCommand(FormPage& page, CQuellorApp& app) {
  // Checked before Subject, so an empty choice gets no subject line.
  const std::string name = Field(page.Request(), "Command");
  if (name.empty()) {
    page.Error("Error:  No command chosen: choose one from the list of commands first.");
    return;
  }
  // Set before the later checks, so their errors are shown under the command's name.
  page.Subject(name);
  if (!app.IsDeviceConnected()) {
    CQLRException(qlr::kNoDevice).IfReportToLog();
    // This form answers a missing device with kInternalError, while ApplyUPSSettings answers it
    // with kDeviceError.
    page.Error(kInternalError);
    return;
  }
  hbt::CAbstractDeviceObject& device = *app.GetDevice();
  const hbt::IDENTIFIER command = app.LookupCommand(name.c_str());
  const hbt::DeviceVariableInformationObjectList& params = device.GetCommandParams(command);
  // One value for each parameter the device lists for this command, filled in the same order. The
  // first field that fails returns before the command is sent.
  hbt::CommandParameters values(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!CheckField(page, *params[i], values[i])) return;
  }
  try {
    device.Command(command, values);
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> failure(raw);
    hbt::CDebug::Trace(
        hbt::levelError, "Command: the UPS refused (0x%08lx)\n",
        static_cast<unsigned long>(static_cast<hbt::DWORD>(failure->GetIdentifier())));
    page.Error(kCommandFailed);
    return;
  }
  // Only power commands are written to the journal, and only after the device has accepted them.
  // The entry records the requesting user and the parameters as they were typed.
  if (IsPowerCommand(command)) {
    JournalPowerCommand(websGetRequestUserName(page.Request()), name,
                        ParameterFields(page.Request(), params), "the Commands page");
  }
  page.Success(kSuccessful);
}

// ---- schedules

struct tm LocalNow() {
  std::time_t now = std::time(nullptr);
  // Zeroed first, so if localtime_r fails the zeroed struct is returned.
  struct tm local = {};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

// The same check as on the forms, but the error is written straight to the response, followed by a
// line break, instead of going through a FormPage.
bool CASPHandler::VerifyVariable(webs_t wp,
                                 const hbt::CDeviceVariableInformationObject& description,
                                 hbt::SDeviceVariableObject& value) {
  std::string error;
  if (CheckField(wp, description, value, error)) return true;
  websWriteText(wp, error.c_str());
  websWrite(wp, "<br>\n");
  return false;
}

void CASPHandler::SetUsers(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formSetUsers", "Users", kInternalError, [](FormPage& page) {
    std::vector<webform::UserSlot> slots = ReadUserSlots(page.Request());
    // Every slot is checked before any is applied; if any error comes back, none of them is saved.
    std::vector<std::string> errors = webform::CheckUserSlots(slots, webform::DatabaseLookup());
    for (const std::string& error : errors) page.Error(error);
    if (!errors.empty()) return;
    if (webform::ApplyUserSlots(slots)) {
      page.Success(kSuccessful);
    } else {
      page.Error(kInternalError);
    }
  });
}

void CASPHandler::SetIniSettings(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formSetIniSettings", "Alarm actions", kInternalError, [](FormPage& page) {
    webs_t request = page.Request();
    // The section defaults to "Event" when KeyName is absent.
    const std::string section = Field(request, "KeyName", "Event");
    page.Subject("Section [" + section + "]");
    const CQuellorSettings& settings = GetApp()->Settings();
    std::vector<webform::SFormField> fields;
    // Scans every variable in the request. Only names with at least one lower-case letter are
    // kept, leaving out KeyName and the section's own name. For example, REMOTE_ADDR is dropped
    // and Delay is kept.
    for (const sym_t* sym = symFirst(request); sym != nullptr; sym = symNext(request)) {
      if (sym->name == nullptr || sym->value == nullptr) continue;
      const std::string name = sym->name;
      // The server's own variables are upper case; fields never are.
      bool hasLower = false;
      // Each character is read as unsigned char, because std::islower must not be given a negative
      // char value.
      for (unsigned char c : name) hasLower |= std::islower(c) != 0;
      if (!hasLower || name == "KeyName" || name == section) continue;
      fields.push_back({name, sym->value});
    }
    // All fields are checked against the section's current values, with "" for a missing key,
    // before any is written; one error blocks every write.
    const std::vector<std::string> errors =
        webform::CheckAlarmFields(fields, [&](const std::string& key) {
          return settings.GetString(section.c_str(), key.c_str(), "");
        });
    for (const std::string& error : errors) page.Error(error);
    if (!errors.empty()) {
      page.Error("Error:  Nothing was saved: the section keeps its settings.");
      return;
    }
    // Written one key at a time; RunForm's write watch reports any key the file refused.
    for (const webform::SFormField& field : fields) {
      settings.WriteString(section.c_str(), field.name.c_str(), field.value.c_str());
    }
    page.Success(kSuccessful);
    // Saved as asked, but a UPS that would cut the power of a server still
    // halting is said in words.
    std::unique_ptr<CQLRException> warning = CheckShutdownSection(GetApp()->GetINIFile(), section);
    if (warning) page.Warning("Warning: " + warning->GetPlainText());
  });
}

void CASPHandler::SetServerSettings(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formSetServerSettings", "Settings", kInternalError, [](FormPage& page) {
    if (ApplyServerSettings(page, *GetApp())) {
      page.Success(kSuccessful);
    } else {
      // The valid fields were applied all the same; say so, or the page
      // would read as if nothing had changed.
      page.Error("Error:  The settings above keep their old values; the other fields were saved.");
    }
  });
}

void CASPHandler::SetUPSSettings(webs_t wp, char_t*, char_t*) {
  // Passes kDeviceError, so an unexpected exception on this form also reads as a device error.
  RunForm(wp, "formSetUPSSettings", "UPS settings", kDeviceError,
          [](FormPage& page) { ApplyUPSSettings(page, *GetApp()); });
}

void CASPHandler::ExportLogFile(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formExportLogFile", "Log files", kInternalError, [](FormPage& page) {
    CQuellorApp* app = GetApp();
    const std::string name = Field(page.Request(), "Export File Name");
    // Only used in the messages. A trailing slash is dropped, so "/var/x/" becomes "/var/x", but a
    // lone "/" is kept.
    std::string folder = app->GetExportPath("");
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The name is checked before anything is exported; an error thrown by ExportLogFile itself
    // reaches RunForm.
    if (!app->IsValidFileName(name.c_str())) {
      page.Error("Error: Invalid file name!");
      page.Error("Give a plain file name, without a folder, that does not exist yet in the folder " +
                 folder + ".");
      return;
    }
    app->ExportLogFile(name.c_str());
    page.Success(kSuccessful);
    page.Success("The data log was exported to the file " + name + " in the folder " + folder + ".");
  });
}

void CASPHandler::PurgeDataLog(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formPurgeDataLog", "Log files", kInternalError, [](FormPage& page) {
    // Reads no field from the request; a failure reaches RunForm as an exception.
    GetApp()->PurgeDataLog();
    page.Success(kSuccessful);
  });
}

void CASPHandler::PurgeEventLog(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formPurgeEventLog", "Log files", kInternalError, [](FormPage& page) {
    GetApp()->PurgeEventLog();
    page.Success(kSuccessful);
  });
}

void CASPHandler::PerformCommand(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formPerformCommand", "UPS commands", kInternalError,
          [](FormPage& page) { RunCommand(page, *GetApp()); });
}

void CASPHandler::EditSchedule(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formEditSchedule", "Schedules", kInternalError, [](FormPage& page) {
    webs_t request = page.Request();
    int index = -1;
    CQuellorApp::Schedule entry;
    // Fills index and entry from the request through Field, given the current local time. Any
    // error stops the form before anything is saved.
    const std::vector<std::string> errors = webform::ReadScheduleFields(
        [request](const char* name, const char* defaultValue) {
          return Field(request, name, defaultValue);
        },
        LocalNow(), index, entry);
    for (const std::string& error : errors) page.Error(error);
    if (!errors.empty()) return;
    // index takes the value SetSchedule returns, and that value, not the one read from the
    // request, labels the warning below.
    index = GetApp()->SetSchedule(index, entry);
    page.Success(kSuccessful);
    // The delay check applies only to schedules with entry.os set.
    if (!entry.os) return;
    // Saved as asked, as on the Alarm actions page: the same check, the
    // same words.
    const std::vector<std::string> line = weblog::ScheduleLineValues(index, entry);
    std::unique_ptr<CQLRException> warning = CheckScheduleShutdownDelay(
        "Schedule " + line[0] + " (" + line[1] + " at " + line[2] + ")", entry.osDelay);
    if (warning) page.Warning("Warning: " + warning->GetPlainText());
  });
}

void CASPHandler::DeleteSchedule(webs_t wp, char_t*, char_t*) {
  RunForm(wp, "formDeleteSchedule", "Schedules", kInternalError, [](FormPage& page) {
    int index = -1;
    // Anything that is not a whole number, or is negative, is refused; no upper bound is checked
    // here.
    if (!webform::ParseInt(Field(page.Request(), "Event"), index) || index < 0) {
      page.Error("Error: Invalid schedule index!");
      return;
    }
    CQuellorApp* app = GetApp();
    // Deleting only disables: the entry is read, its enabled flag cleared, and the entry is
    // written back at the same index.
    CQuellorApp::Schedule entry = app->GetSchedule(index);
    entry.enabled = false;
    app->SetSchedule(index, entry);
    page.Success(kSuccessful);
  });
}
