// The daemon's error and message object: a 32-bit code and a few text
// arguments. Thrown as a pointer (the catcher reports it and deletes it) or
// made on the stack and reported at once.
//
// The code's top two bits are the level: 0 success, 1 information,
// 2 warning, 3 error. A code whose upper 16 bits are zero is a system error
// number (errno). The texts of the other codes come from the file
// "messages" in the program directory, their placeholders %1, %2 ... filled
// from the arguments. Every text ends with a line feed.
#ifndef QUELLOR_CORE_QLREXCEPTION_H
#define QUELLOR_CORE_QLREXCEPTION_H

#include <functional>
#include <string>
#include <vector>

#include "HBT.h"

// What reporting needs from the running service. The application object
// installs itself with CQLRException::SetHost at the start of its
// construction; without a host no message file is read ("Unknown Error")
// and the last error text goes nowhere.
class CQLRExceptionHost {
 public:
  virtual ~CQLRExceptionHost();
  // The program directory, ending in "/"; "messages" is looked up there.
  virtual const char* GetBaseDir() const = 0;
  // The text that the user interfaces show as the last error.
  virtual void SetLastErrorStr(const char* text) = 0;
};

class CQLRException {
 public:
  // The code is the current errno.
  CQLRException();
  explicit CQLRException(int code);
  // count text arguments (C strings) follow; each is copied, a null one as
  // "". Arguments beyond count are ignored, and a count beyond the
  // arguments given cannot read past them.
  template <typename... Texts>
  CQLRException(int code, unsigned short count, Texts... texts)
      : CQLRException(code, count, {ArgumentText(texts)...}) {}
  virtual ~CQLRException();

  // The message text with its placeholders filled.
  virtual void GetText(hbt::tstring& text);
  // The same text without its leading blank and its line end: a field of
  // a log record, or a sentence within a page.
  hbt::tstring GetPlainText();

  int GetLevel();
  hbt::DWORD GetCode() const { return m_dwCode; }
  hbt::TraceLevel GetHBTLevel();
  hbt::tstring GetPrefix();

  // Traces prefix and text at the code's level.
  void Report();
  // A report the user has already had, made again while its condition
  // lasts: prefix and text as trace detail (levelInfo), so that a repeat on
  // every pass never reaches a quiet journal.
  void ReportRepeat();
  // Report(), then the text to syslog (daemon facility, error priority).
  void ReportToLog();
  // The application's last error text becomes prefix and text.
  void SetLastErrorImp();
  // For errors meant for the user: the last error text, then ReportToLog()
  // in daemon mode, else Report().
  void IfReportToLog();

  static void SetLog(bool log);
  // Whether reports meant for the user also go to syslog (daemon mode).
  static bool IsLogging() { return m_bLog; }
  // One line to syslog (daemon facility), "Quellor: " and the text made one
  // line; through the writer when one is set.
  static void WriteToLog(int priority, const hbt::tstring& text);
  static void SetHost(CQLRExceptionHost* host);

  // Where syslog lines go; null restores the system's syslog. Each call of
  // the writer gets one whole line (priority, text). For tests.
  typedef std::function<void(int priority, const char* line)> SyslogWriter;
  static void SetSyslogWriter(SyslogWriter writer);

 private:
  CQLRException(int code, unsigned short count, std::vector<hbt::tstring> texts);
  static hbt::tstring ArgumentText(const char* text) { return text != nullptr ? text : ""; }
  static hbt::tstring ArgumentText(const hbt::tstring& text) { return text; }

  unsigned short m_nArgs;
  std::vector<hbt::tstring> m_Args;
  hbt::DWORD m_dwCode;

  static bool m_bLog;
};

#endif
