// The page handler: every page function and form that the web pages call,
// registered with the web server kit while one CASPHandler exists (the
// application object creates it in SetupGoAhead and deletes it in
// CleanupGoAhead).
//
// Conventions every page function and form here keeps:
//  - Texts taken from settings, devices, users, logs or requests are written
//    with websWriteText (HTML-escaped), never as a websWrite format. Argument
//    texts of a page function are the page's own markup and are written as
//    they stand (websWriteBlock).
//  - A page function returns 0, or -1 after writing its error line
//    ("Error: <page function>, <reason>!").
//  - No exception leaves a page function or form: the registry wraps each
//    one, and whatever escapes is taken over, reported to the trace, and
//    answered with "Error: <name>, internal error!".
//  - A form changes something only for a user that IsUserAdmin accepts.
//
// Where the members are defined:
//  ASPHandler.cc      registry, IsUserAdmin, IsAlarmSet, _my_itoa
//  TemplatePrinter.cc ParseOutput, SkipToken, WriteToken
//  ServerVariables.cc ServerVariable
//  ASPSettingsPages.cc, ASPUserPages.cc, ASPPortPages.cc
//                     the settings, conditional text, user, port and baud
//                     rate page functions
//  ASPDevicePages.cc  the device page functions
//  ASPLogPages.cc     the log and schedule page functions
//  ASPForms.cc        the forms and VerifyVariable
//
// Helper units the members above build on (each with its own header):
//  FieldCheck         a form field read and checked as a variable's type
//  FormPage           the result page of a form
//  ScheduleFields     the schedule form's fields turned into an entry
//  UserSlots          the users form's slots checked and packed;
//    UserTable.cc     the packed list applied to the user database
//  LogPage            date bounds, page numbers and record walks of the
//                     log pages, schedule line values
//  VariableText       a variable's value as device page markup
//  PageWrite          small writes shared by the page functions
//  EscapeGuard        the last stop for exceptions of pages and forms
//  ServerVariables    the server variable names
//  KitHooks           status notice handlers and the hooks the kit calls
#ifndef QUELLOR_WEB_ASPHANDLER_H
#define QUELLOR_WEB_ASPHANDLER_H

#include <string>
#include <vector>

#include "DeviceVariable.h"
#include "VariableInformation.h"
#include "webkit.h"

class CASPHandler {
 public:
  // Registers the 35 page functions and the 10 forms.
  CASPHandler();
  // Withdraws the 35 page functions (the forms stay registered).
  virtual ~CASPHandler();

  CASPHandler(const CASPHandler&) = delete;
  CASPHandler& operator=(const CASPHandler&) = delete;

  // ---- shared helpers
  // The request's user is enabled, its group exists and is enabled, and the
  // group's privilege holds the administration bit.
  static bool IsUserAdmin(webs_t wp);
  // The alarm (by its English description) is among the device's active
  // alarms. False without a device or without readable alarm values; an
  // unknown description throws the name map's CQLRException.
  static bool IsAlarmSet(const char* description);
  // The text of a server variable: argv[0] is the name, argv[1] (schedule
  // names only) the schedule index. False for an unknown name, or after a
  // reported CQLRException while reading; text is then left as it was.
  static bool ServerVariable(int argc, char_t** argv, std::string& text);

  // The template printer. "$$" gives "$"; "$N" (decimal, none means 0) gives
  // value N, HTML-escaped; "$N?a?b?" gives a when value N is exactly "true",
  // else b. Everything else is the page's markup and is copied as it stands.
  // A value number at or beyond count gives an empty text.
  static void ParseOutput(webs_t wp, const char* tmpl, const char* const* values, int count);
  static void ParseOutput(webs_t wp, const char* tmpl, const std::vector<std::string>& values);
  // At the delimiter under pos: step over it and copy (WriteToken) or skip
  // everything up to the next equal delimiter or the end; pos is left there.
  static void SkipToken(const char*& pos);
  static void WriteToken(const char*& pos, std::string& out);

  // ---- page functions: settings, users, ports, conditional text
  static int PrintVersion(int eid, webs_t wp, int argc, char_t** argv);
  // Each start-up notice, escaped, between the markup of the first two
  // arguments; with four, then each error reported while the service runs
  // between the markup of the last two (ASPNotices.cc).
  static int PrintAdminNotices(int eid, webs_t wp, int argc, char_t** argv);
  static int UPSSupportsShutdown(int eid, webs_t wp, int argc, char_t** argv);
  static int UPSSupportsRestart(int eid, webs_t wp, int argc, char_t** argv);
  static int GetIniString(int eid, webs_t wp, int argc, char_t** argv);
  static int GetServerVariable(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintIniString(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintIfConnected(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintIfContactClosure(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintIfConnectedAdmin(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintIfContactClosureAdmin(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintIfAdmin(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintIfBroadcastSupported(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintServerVariable(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintUserVariable(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintSerialPorts(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintSerialPortsIni(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintBaudRates(int eid, webs_t wp, int argc, char_t** argv);
  static int ConvertSpaces(int eid, webs_t wp, int argc, char_t** argv);
  static int IsRunningNT(int eid, webs_t wp, int argc, char_t** argv);

  // ---- page functions: the UPS (ASPDevicePages.cc)
  static int PrintUPSVariable(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintUPSVariableSupported(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintUPSVariableSupportedReadOnly(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintUPSVariableSupportedWrite(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintUPSVariableSupportedWriteCombo(int eid, webs_t wp, int argc, char_t** argv);
  static int UPSPrintIfAlarm(int eid, webs_t wp, int argc, char_t** argv);
  // name, text if critical, text if warning [, text otherwise]: the text for
  // the variable's state after the last poll; nothing without a device or
  // for a variable the UPS does not report.
  static int PrintUPSVariableState(int eid, webs_t wp, int argc, char_t** argv);
  static int UPSPrintSupportedAlarms(int eid, webs_t wp, int argc, char_t** argv);
  static int UPSPrintCommandParameters(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintCommands(int eid, webs_t wp, int argc, char_t** argv);

  // ---- page functions: logs and schedules (ASPLogPages.cc)
  static int PrintSchedules(int eid, webs_t wp, int argc, char_t** argv);
  static int DateIsValid(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintPageNumber(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintRecordCount(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintLogRecord(int eid, webs_t wp, int argc, char_t** argv);
  static int PrintDataLogHdr(int eid, webs_t wp, int argc, char_t** argv);

  // ---- forms (ASPForms.cc)
  static void SetUsers(webs_t wp, char_t* path, char_t* query);
  static void SetIniSettings(webs_t wp, char_t* path, char_t* query);
  static void SetServerSettings(webs_t wp, char_t* path, char_t* query);
  static void SetUPSSettings(webs_t wp, char_t* path, char_t* query);
  static void ExportLogFile(webs_t wp, char_t* path, char_t* query);
  static void PurgeDataLog(webs_t wp, char_t* path, char_t* query);
  static void PurgeEventLog(webs_t wp, char_t* path, char_t* query);
  static void PerformCommand(webs_t wp, char_t* path, char_t* query);
  static void EditSchedule(webs_t wp, char_t* path, char_t* query);
  static void DeleteSchedule(webs_t wp, char_t* path, char_t* query);
  // True when the field named after the variable (its US-English name)
  // holds a valid value of its type, stored into value; false after writing
  // the field's error message.
  static bool VerifyVariable(webs_t wp, const hbt::CDeviceVariableInformationObject& description,
                             hbt::SDeviceVariableObject& value);
};

// The number in decimal ("%d") in buffer, which must hold 12 characters;
// returns buffer.
char* _my_itoa(int value, char* buffer);

#endif
