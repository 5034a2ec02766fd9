// The service's settings as stored in its INI file: every key with its
// default and limits, read afresh on every call (a value changed by the web
// pages takes effect on the next read, one changed by hand on the first
// read after the main loop's current pass) and written at once.
//
// This class only reads and writes; what a change does to the running
// service (moving a port, dropping the UPS connection) is the application
// object's business. A number that is not a whole number in its range is
// read as NumberSettings.h says. Getters never fail for a missing file or key, except
// the log directory getters (0xc0020026, directory cannot be created) and the
// log file count getters (0xc002000e, outside 1..10), which throw a new
// CQLRException.
#ifndef QUELLOR_CORE_SETTINGS_H
#define QUELLOR_CORE_SETTINGS_H

#include <string>

#include "INIFile.h"

struct SNumberSetting;

class CQuellorSettings {
 public:
  // iniPath: the settings file; baseDir: the program directory, ending in
  // "/", from which the default directories are made.
  CQuellorSettings(std::string iniPath, std::string baseDir);

  const std::string& GetINIPath() const { return m_strINIPath; }
  const std::string& GetBaseDir() const { return m_strBaseDir; }

  // [API] Port, default 8888; [Web Server] Port, default 80. 16 bits kept.
  unsigned short GetAPIPort() const;
  void SetAPIPort(unsigned short port) const;
  // [API] Max Connections Per Address: command API clients served at once
  // from one address; default 16 (also for 0).
  unsigned GetAPIMaxConnectionsPerAddress() const;
  unsigned short GetWebPort() const;
  void SetWebPort(unsigned short port) const;
  // [Web Server] Refresh Rate, seconds, default 15.
  unsigned GetRefreshRate() const;
  void SetRefreshRate(unsigned seconds) const;

  // [Comms] Baud Rate, default 9600; [Comms] Port, default the serial
  // link's default port name.
  unsigned GetBaudRate() const;
  void SetBaudRate(unsigned rate) const;
  std::string GetCommPort() const;
  void SetCommPort(const char* port) const;
  // [Comms] UPSPollInterval in milliseconds; its default depends on who
  // reads it.
  unsigned GetUPSPollInterval(unsigned defaultMs) const;

  // [Server] keys.
  bool IsUPSContactClosure() const;   // default off
  void SetUPSContactClosure(bool on) const;
  bool IsLoggingEnabled() const;      // default on
  void SetLoggingEnabled(bool on) const;
  unsigned GetLoggingInterval() const;   // minutes, default 15
  void SetLoggingInterval(unsigned minutes) const;
  unsigned GetLimitDataLogSize() const;  // megabytes, default 0 (no limit)
  void SetLimitDataLogSize(unsigned megabytes) const;
  unsigned GetLimitEventLogSize() const;
  void SetLimitEventLogSize(unsigned megabytes) const;
  unsigned GetLimitDataLogTime() const;  // days, default 30
  void SetLimitDataLogTime(unsigned days) const;
  unsigned GetLimitEventLogTime() const;
  void SetLimitEventLogTime(unsigned days) const;
  // The log directory (default base + "DataLog" / "EventLog"), created
  // with mode 0770 if needed and written back to the file. A relative path
  // in the file is taken from the program directory and written back
  // absolute.
  std::string GetDataLogPath() const;
  std::string GetEventLogPath() const;
  // Files in the log's ring, default 10; outside 1..10 throws 0xc002000e.
  int GetDataLogMaxFiles() const;
  int GetEventLogMaxFiles() const;
  std::string GetSMTPAddress() const;   // default empty
  void SetSMTPAddress(const char* address) const;
  std::string GetLogNamePrefix() const;   // default empty
  void SetLogNamePrefix(const char* prefix) const;
  // [Server] Web Directory, default base + "Web", cut to 255 characters; a
  // relative path is taken from the program directory.
  std::string GetWebDir() const;
  // [Server] Command Time Limit: seconds a broadcast or an alarm's shell
  // command may run, 1 to 86400, default 120.
  unsigned GetCommandTimeLimitSeconds() const;

  // [Debug] On (default 0) and Level (default 2).
  bool IsDebugOn() const;
  int GetDebugLevel() const;
  // [Debug] Trace File Size: megabytes the trace file may reach before it
  // is set aside once (default 10; 0 or a value that does not read is the
  // default, more than 1024 is 1024).
  unsigned GetTraceFileSizeMB() const;

  // Any key of any section; the default when missing.
  std::string GetString(const char* section, const char* key, const char* defaultValue) const;
  void WriteString(const char* section, const char* key, const char* value) const;
  void DeleteSection(const char* section) const;

 private:
  int GetInt(const char* section, const char* key, int defaultValue) const;
  // The number as the table of NumberSettings.h reads it.
  long long GetNumber(const SNumberSetting& setting) const;
  void WriteUInt(const char* section, const char* key, unsigned value) const;
  void WriteNumber(const SNumberSetting& setting, unsigned value) const;
  std::string GetLogPath(const char* key, const char* defaultName) const;
  // A relative path (not starting with "/") taken from the program
  // directory; "./" in front dropped.
  std::string FromProgramDir(const std::string& path) const;
  int GetLogMaxFiles(const SNumberSetting& setting) const;

  std::string m_strINIPath;
  std::string m_strBaseDir;
};

#endif
