/*
 * Reads and writes the service's INI keys, each call opening the file afresh through File, so no
 * value is cached between calls. Numbers with a table entry go through GetNumber and
 * ini::ReadNumber, which turns a bad text into the entry's fallback or bound; the two ports use
 * the INI class's own integer read. Setters write decimal text through WriteUInt or plain strings
 * through WriteString. Paths from the file are resolved against m_strBaseDir by FromProgramDir,
 * and the log path getters also create the directory and write the resolved path back.
 */
#include "Settings.h"

#include <string>
#include <utility>

#include "NumberSettings.h"
#include "QLRException.h"
#include "SerialCommunications.h"
#include "ServiceCodes.h"

namespace {

// Getters and setters share these names, so a value a setter writes is the one the matching getter
// reads.
const char kAPI[] = "API";
const char kWebServer[] = "Web Server";
const char kComms[] = "Comms";
const char kServer[] = "Server";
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

// The empty default makes a missing key read as absent, so the table entry's fallback applies.
long long CQuellorSettings::GetNumber(const SNumberSetting& setting) const {
  return ini::ReadNumber(GetString(setting.section, setting.number.key, ""), setting.number).value;
}

void CQuellorSettings::WriteUInt(const char* section, const char* key, unsigned value) const {
  WriteString(section, key, std::to_string(value).c_str());
}

// No range check here: a value outside the key's range is written as given and read back under the
// key's out-of-range rule.
void CQuellorSettings::WriteNumber(const SNumberSetting& setting, unsigned value) const {
  WriteUInt(setting.section, setting.number.key, value);
}

std::string CQuellorSettings::GetString(const char* section, const char* key,
                                        const char* defaultValue) const {
  // A null default is passed on as an empty string.
  return File(m_strINIPath).GetString(section, key, defaultValue != nullptr ? defaultValue : "");
}

void CQuellorSettings::WriteString(const char* section, const char* key, const char* value) const {
  File(m_strINIPath).WriteString(section, key, value != nullptr ? value : "");
}

void CQuellorSettings::DeleteSection(const char* section) const {
  File(m_strINIPath).DeleteSection(section);
}

unsigned short CQuellorSettings::GetAPIPort() const {
  // The cast keeps the low 16 bits: a written 65616 becomes port 80.
  return static_cast<unsigned short>(GetInt(kAPI, kPort, 8888));
}

void CQuellorSettings::SetAPIPort(unsigned short port) const { WriteUInt(kAPI, kPort, port); }

unsigned CQuellorSettings::GetAPIMaxConnectionsPerAddress() const {
  return static_cast<unsigned>(GetNumber(numbersettings::kAPIMaxConnectionsPerAddress));
}

unsigned short CQuellorSettings::GetWebPort() const {
  return static_cast<unsigned short>(GetInt(kWebServer, kPort, 80));
}

void CQuellorSettings::SetWebPort(unsigned short port) const { WriteUInt(kWebServer, kPort, port); }

unsigned CQuellorSettings::GetRefreshRate() const {
  return static_cast<unsigned>(GetNumber(numbersettings::kRefreshRate));
}

void CQuellorSettings::SetRefreshRate(unsigned seconds) const {
  WriteNumber(numbersettings::kRefreshRate, seconds);
}

unsigned CQuellorSettings::GetBaudRate() const {
  return static_cast<unsigned>(GetNumber(numbersettings::kBaudRate));
}

void CQuellorSettings::SetBaudRate(unsigned rate) const {
  WriteNumber(numbersettings::kBaudRate, rate);
}

std::string CQuellorSettings::GetCommPort() const {
  return GetString(kComms, kPort, hbt::CSerialCommunicationsObject::GetDefaultCommPortName());
}

void CQuellorSettings::SetCommPort(const char* port) const { WriteString(kComms, kPort, port); }

unsigned CQuellorSettings::GetUPSPollInterval(unsigned defaultMs) const {
  const ini::SNumberKey& key = numbersettings::kUPSPollInterval.number;
  const ini::SNumberReading reading =
      ini::ReadNumber(GetString(numbersettings::kUPSPollInterval.section, key.key, ""), key);
  // Any reading that is not a whole number in range, whether absent, not whole or out of range,
  // yields the caller's defaultMs. The key's own fallback and out-of-range rules are not used.
  return reading.kind == ini::NumberText::kWhole ? static_cast<unsigned>(reading.value) : defaultMs;
}

bool CQuellorSettings::IsUPSContactClosure() const {
  // Any non-zero number turns the switch on, so 2 reads as on.
  return GetNumber(numbersettings::kContactClosureUPS) != 0;
}

void CQuellorSettings::SetUPSContactClosure(bool on) const {
  WriteNumber(numbersettings::kContactClosureUPS, on ? 1 : 0);
}

bool CQuellorSettings::IsLoggingEnabled() const {
  return GetNumber(numbersettings::kLoggingEnabled) != 0;
}

void CQuellorSettings::SetLoggingEnabled(bool on) const {
  WriteNumber(numbersettings::kLoggingEnabled, on ? 1 : 0);
}

unsigned CQuellorSettings::GetLoggingInterval() const {
  return static_cast<unsigned>(GetNumber(numbersettings::kLoggingInterval));
}

void CQuellorSettings::SetLoggingInterval(unsigned minutes) const {
  WriteNumber(numbersettings::kLoggingInterval, minutes);
}

unsigned CQuellorSettings::GetLimitDataLogSize() const {
  return static_cast<unsigned>(GetNumber(numbersettings::kLimitDataLogSize));
}

void CQuellorSettings::SetLimitDataLogSize(unsigned megabytes) const {
  WriteNumber(numbersettings::kLimitDataLogSize, megabytes);
}

unsigned CQuellorSettings::GetLimitEventLogSize() const {
  return static_cast<unsigned>(GetNumber(numbersettings::kLimitEventLogSize));
}

void CQuellorSettings::SetLimitEventLogSize(unsigned megabytes) const {
  WriteNumber(numbersettings::kLimitEventLogSize, megabytes);
}

unsigned CQuellorSettings::GetLimitDataLogTime() const {
  return static_cast<unsigned>(GetNumber(numbersettings::kLimitDataLogTime));
}

void CQuellorSettings::SetLimitDataLogTime(unsigned days) const {
  WriteNumber(numbersettings::kLimitDataLogTime, days);
}

unsigned CQuellorSettings::GetLimitEventLogTime() const {
  return static_cast<unsigned>(GetNumber(numbersettings::kLimitEventLogTime));
}

void CQuellorSettings::SetLimitEventLogTime(unsigned days) const {
  WriteNumber(numbersettings::kLimitEventLogTime, days);
}

// The service may run from any working directory (the unit's is "/"), so a
// relative path in the file can only mean one beside the program.
std::string CQuellorSettings::FromProgramDir(const std::string& path) const {
  // An empty path or one starting with "/" is returned as it stands.
  if (path.empty() || path[0] == '/') return path;
  std::string rest = path;
  while (rest.compare(0, 2, "./") == 0) rest.erase(0, rest.find_first_not_of('/', 1));
  if (rest == ".") rest.clear();
  return m_strBaseDir + rest;
}

std::string CQuellorSettings::GetLogPath(const char* key, const char* defaultName) const {
  // The default is built from the program directory, so it is absolute before FromProgramDir sees
  // it.
  std::string path = FromProgramDir(GetString(kServer, key, (m_strBaseDir + defaultName).c_str()));
  // The exception is thrown by pointer. The path is written back only after the directory exists,
  // so a failed creation leaves the file unchanged.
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

int CQuellorSettings::GetLogMaxFiles(const SNumberSetting& setting) const {
  const long long count = GetNumber(setting);
  // GetNumber can still return a count outside the range when the key's rule keeps it as written;
  // such a count throws kLogFileCount instead of sizing the ring.
  if (count < setting.number.lowest || count > setting.number.highest) {
    throw new CQLRException(qlr::kLogFileCount);
  }
  return static_cast<int>(count);
}

int CQuellorSettings::GetDataLogMaxFiles() const {
  return GetLogMaxFiles(numbersettings::kDataLogFileCount);
}

int CQuellorSettings::GetEventLogMaxFiles() const {
  return GetLogMaxFiles(numbersettings::kEventLogFileCount);
}

unsigned CQuellorSettings::GetCommandTimeLimitSeconds() const {
  return static_cast<unsigned>(GetNumber(numbersettings::kCommandTimeLimit));
}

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
  // A longer path is cut, not rejected: a 300-character setting yields its first 255 characters.
  if (dir.size() > 255) dir.resize(255);
  return dir;
}

// Only exactly 1 turns debugging on, unlike the switch getters above that accept any non-zero
// number.
bool CQuellorSettings::IsDebugOn() const { return GetNumber(numbersettings::kDebugOn) == 1; }

int CQuellorSettings::GetDebugLevel() const {
  return static_cast<int>(GetNumber(numbersettings::kDebugLevel));
}

unsigned CQuellorSettings::GetTraceFileSizeMB() const {
  const long long size = GetNumber(numbersettings::kTraceFileSize);
  // A read value of 0 is replaced by the table's fallback, so 0 never reaches the trace code as a
  // size.
  return static_cast<unsigned>(size == 0 ? numbersettings::kTraceFileSize.number.fallback : size);
}
