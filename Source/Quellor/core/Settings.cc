#include "Settings.h"

#include <string>
#include <utility>

#include "QLRException.h"
#include "SerialCommunications.h"
#include "ServiceCodes.h"

namespace {

const char kAPI[] = "API";
const char kWebServer[] = "Web Server";
const char kComms[] = "Comms";
const char kServer[] = "Server";
const char kDebug[] = "Debug";
const char kPort[] = "Port";

// The INI class reopens its file on every call; it is cheap to make one per
// access and keeps this class's getters free of mutable state.
CINIFile File(const std::string& path) { return CINIFile(path.c_str()); }

}  // namespace

CQuellorSettings::CQuellorSettings(std::string iniPath, std::string baseDir)
    : m_strINIPath(std::move(iniPath)), m_strBaseDir(std::move(baseDir)) {}

int CQuellorSettings::GetInt(const char* section, const char* key, int defaultValue) const {
  return File(m_strINIPath).GetInt(section, key, defaultValue);
}

unsigned CQuellorSettings::GetUInt(const char* section, const char* key,
                                   unsigned defaultValue) const {
  return File(m_strINIPath).GetUInt(section, key, defaultValue);
}

void CQuellorSettings::WriteUInt(const char* section, const char* key, unsigned value) const {
  WriteString(section, key, std::to_string(value).c_str());
}

std::string CQuellorSettings::GetString(const char* section, const char* key,
                                        const char* defaultValue) const {
  return File(m_strINIPath).GetString(section, key, defaultValue != nullptr ? defaultValue : "");
}

void CQuellorSettings::WriteString(const char* section, const char* key, const char* value) const {
  File(m_strINIPath).WriteString(section, key, value != nullptr ? value : "");
}

void CQuellorSettings::DeleteSection(const char* section) const {
  File(m_strINIPath).DeleteSection(section);
}

unsigned short CQuellorSettings::GetAPIPort() const {
  return static_cast<unsigned short>(GetInt(kAPI, kPort, 8888));
}

void CQuellorSettings::SetAPIPort(unsigned short port) const { WriteUInt(kAPI, kPort, port); }

unsigned CQuellorSettings::GetAPIMaxConnectionsPerAddress() const {
  constexpr unsigned kDefault = 16;
  const unsigned count = GetUInt(kAPI, "Max Connections Per Address", kDefault);
  return count == 0 ? kDefault : count;
}

unsigned short CQuellorSettings::GetWebPort() const {
  return static_cast<unsigned short>(GetInt(kWebServer, kPort, 80));
}

void CQuellorSettings::SetWebPort(unsigned short port) const { WriteUInt(kWebServer, kPort, port); }

unsigned CQuellorSettings::GetRefreshRate() const { return GetUInt(kWebServer, "Refresh Rate", 15); }

void CQuellorSettings::SetRefreshRate(unsigned seconds) const {
  WriteUInt(kWebServer, "Refresh Rate", seconds);
}

unsigned CQuellorSettings::GetBaudRate() const { return GetUInt(kComms, "Baud Rate", 9600); }

void CQuellorSettings::SetBaudRate(unsigned rate) const { WriteUInt(kComms, "Baud Rate", rate); }

std::string CQuellorSettings::GetCommPort() const {
  return GetString(kComms, kPort, hbt::CSerialCommunicationsObject::GetDefaultCommPortName());
}

void CQuellorSettings::SetCommPort(const char* port) const { WriteString(kComms, kPort, port); }

unsigned CQuellorSettings::GetUPSPollInterval(unsigned defaultMs) const {
  return GetUInt(kComms, "UPSPollInterval", defaultMs);
}

bool CQuellorSettings::IsUPSContactClosure() const {
  return GetInt(kServer, "Contact Closure UPS", 0) != 0;
}

void CQuellorSettings::SetUPSContactClosure(bool on) const {
  WriteUInt(kServer, "Contact Closure UPS", on ? 1 : 0);
}

bool CQuellorSettings::IsLoggingEnabled() const { return GetInt(kServer, "Logging Enabled", 1) != 0; }

void CQuellorSettings::SetLoggingEnabled(bool on) const {
  WriteUInt(kServer, "Logging Enabled", on ? 1 : 0);
}

unsigned CQuellorSettings::GetLoggingInterval() const {
  return GetUInt(kServer, "Logging Interval", 15);
}

void CQuellorSettings::SetLoggingInterval(unsigned minutes) const {
  WriteUInt(kServer, "Logging Interval", minutes);
}

unsigned CQuellorSettings::GetLimitDataLogSize() const {
  return GetUInt(kServer, "Limit Data Log Size", 0);
}

void CQuellorSettings::SetLimitDataLogSize(unsigned megabytes) const {
  WriteUInt(kServer, "Limit Data Log Size", megabytes);
}

unsigned CQuellorSettings::GetLimitEventLogSize() const {
  return GetUInt(kServer, "Limit Event Log Size", 0);
}

void CQuellorSettings::SetLimitEventLogSize(unsigned megabytes) const {
  WriteUInt(kServer, "Limit Event Log Size", megabytes);
}

unsigned CQuellorSettings::GetLimitDataLogTime() const {
  return GetUInt(kServer, "Limit Data Log Time", 30);
}

void CQuellorSettings::SetLimitDataLogTime(unsigned days) const {
  WriteUInt(kServer, "Limit Data Log Time", days);
}

unsigned CQuellorSettings::GetLimitEventLogTime() const {
  return GetUInt(kServer, "Limit Event Log Time", 30);
}

void CQuellorSettings::SetLimitEventLogTime(unsigned days) const {
  WriteUInt(kServer, "Limit Event Log Time", days);
}

// The service may run from any working directory (the unit's is "/"), so a
// relative path in the file can only mean one beside the program.
std::string CQuellorSettings::FromProgramDir(const std::string& path) const {
  if (path.empty() || path[0] == '/') return path;
  std::string rest = path;
  while (rest.compare(0, 2, "./") == 0) rest.erase(0, rest.find_first_not_of('/', 1));
  if (rest == ".") rest.clear();
  return m_strBaseDir + rest;
}

std::string CQuellorSettings::GetLogPath(const char* key, const char* defaultName) const {
  std::string path = FromProgramDir(GetString(kServer, key, (m_strBaseDir + defaultName).c_str()));
  if (!hbt::CreateDirectory(path.c_str())) {
    throw new CQLRException(qlr::kLogDirectoryFailed, 1, path.c_str());
  }
  WriteString(kServer, key, path.c_str());
  return path;
}

std::string CQuellorSettings::GetDataLogPath() const { return GetLogPath("Data Log Path", "DataLog"); }

std::string CQuellorSettings::GetEventLogPath() const {
  return GetLogPath("Event Log Path", "EventLog");
}

int CQuellorSettings::GetLogMaxFiles(const char* key) const {
  int count = GetInt(kServer, key, 10);
  if (count < 1 || count > 10) throw new CQLRException(qlr::kLogFileCount);
  return count;
}

int CQuellorSettings::GetDataLogMaxFiles() const { return GetLogMaxFiles("Data Log File Count"); }

int CQuellorSettings::GetEventLogMaxFiles() const { return GetLogMaxFiles("Event Log File Count"); }

std::string CQuellorSettings::GetSMTPAddress() const { return GetString(kServer, "SMTP Address", ""); }

void CQuellorSettings::SetSMTPAddress(const char* address) const {
  WriteString(kServer, "SMTP Address", address);
}

std::string CQuellorSettings::GetLogNamePrefix() const {
  return GetString(kServer, "Log Name Prefix", "");
}

void CQuellorSettings::SetLogNamePrefix(const char* prefix) const {
  WriteString(kServer, "Log Name Prefix", prefix);
}

std::string CQuellorSettings::GetWebDir() const {
  std::string dir =
      FromProgramDir(GetString(kServer, "Web Directory", (m_strBaseDir + "Web").c_str()));
  if (dir.size() > 255) dir.resize(255);
  return dir;
}

bool CQuellorSettings::IsDebugOn() const { return GetInt(kDebug, "On", 0) == 1; }

int CQuellorSettings::GetDebugLevel() const { return GetInt(kDebug, "Level", 2); }

unsigned CQuellorSettings::GetTraceFileSizeMB() const {
  constexpr unsigned kDefault = 10;
  constexpr unsigned kLargest = 1024;
  const unsigned size = GetUInt(kDebug, "Trace File Size", kDefault);
  if (size == 0) return kDefault;
  return size > kLargest ? kLargest : size;
}
