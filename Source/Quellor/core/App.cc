// Construction, start-up order, destruction and the plain accessors of the
// application object.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "DeviceHistory.h"
#include "INIFileStore.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"

namespace {

CQuellorApp* g_pApp = nullptr;

const char kNoUPSConnected[] = "No UPS Connected";

}  // namespace

CQuellorApp* GetApp() { return g_pApp; }

CQuellorApp::CQuellorApp(int argc, char** argv) : m_Settings(std::string(), std::string()) {
  g_pApp = this;
  CQLRException::SetHost(this);
  try {
    StartUp(argc, argv);
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    hbt::tstring text;
    error->GetText(text);
    m_strStartupError = text.empty() ? std::string("Unknown Error\n") : text;
    CleanupVars();
  }
}

void CQuellorApp::StartUp(int argc, char** argv) {
  hbt::CDebug::Trace(hbt::levelInfo, "Calling CQuellorApp::SetupVars() ...\n");
  SetupVars();
  hbt::CDebug::Trace(hbt::levelInfo, "Interpreting Command Line ...\n");
  ParseArguments(argc, argv);
  // In daemon mode the trace usually goes nowhere: what start-up has to
  // tell the administrator goes to syslog from here on.
  if (m_bDaemon) CQLRException::SetLog(true);
  CheckMessageFile();
  CheckINIFile();
  BeginTracing("agtrace.log");
  std::string settings;
  if (ReadSettingsText(&settings)) {
    ReportMalformedSettings(settings);
    CheckRepeatedSettings(settings);
  }
  CheckPortSettings();
  CheckNumberSettings();
  CheckActionSettings();
  CheckShutdownSetup();
  CheckWebDirectory();
  hbt::CDebug::Trace(hbt::levelInfo, "Reading Schedule ...\n");
  ReadSchedule();
  CreateLogs();
  try {
    hbt::CDebug::Trace(hbt::levelInfo, "Calling SetupGoAhead() ...\n");
    SetupGoAhead();
    // With the user database read: a section named after a user is one.
    // Read again: setting up the web server may have written the file.
    if (ReadSettingsText(&settings)) CheckSectionNames(settings);
    SetupAPI();
  } catch (...) {
    CleanupGoAhead();
    throw;
  }
  // Only now, with its ports taken, is this the one daemon of these files:
  // a second start against them has failed above, before it could remove
  // the running daemon's rewrite in flight or write the file itself.
  RemoveINIRewriteLeftovers();
  NoteBatteryVoltageFile();
  m_dwLastSetupReview = hbt::GetMillSecCount();
}

void CQuellorApp::CheckINIFile() {
  FILE* file = std::fopen(m_strINIFile.c_str(), "r+");
  if (file == nullptr) {
    throw new CQLRException(qlr::kINIFileFailed, 2, m_strINIFile.c_str(), std::strerror(errno));
  }
  std::fclose(file);
}

// The drivers find the optional nominal battery voltage file through the
// setting "AppPath".
void CQuellorApp::NoteBatteryVoltageFile() {
  std::string path = m_strBaseDir + "nomvltgs.ini";
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return;
  std::fclose(file);
  SetString("AppPath", path.c_str());
}

// A daemon killed while it rewrote the settings file leaves its temporary
// file; nothing else writes the file before start-up is over.
void CQuellorApp::RemoveINIRewriteLeftovers() {
  for (const std::string& leftover : ini::RemoveRewriteLeftovers(m_strINIFile)) {
    hbt::CDebug::Trace(hbt::levelWarn, "Removed %s, left by an interrupted settings update\n",
                       leftover.c_str());
  }
}

void CQuellorApp::CreateLogs() {
  hbt::CDebug::Trace(hbt::levelInfo, "Setting up events DB ...\n");
  m_pEventLog = CreateLog(false);
  hbt::CDebug::Trace(hbt::levelInfo, "Setting up device variable DB ...\n");
  m_pDataLog = CreateLog(true);
  IndexLogs();
}

// A year of data log takes tens of milliseconds to index. That is paid when
// the logs are opened or renamed, which already hold the loop, and never by
// the first log page or history request that would otherwise find the index
// empty.
void CQuellorApp::IndexLogs() {
  if (m_pEventLog) m_pEventLog->IndexFiles();
  if (m_pDataLog) m_pDataLog->IndexFiles();
}

CQuellorApp::LogSettings CQuellorApp::ReadLogSettings(bool dataLog) const {
  LogSettings settings;
  settings.path = dataLog ? GetDataLogPath() : GetEventLogPath();
  settings.prefix = GetLogNamePrefix();
  settings.size = dataLog ? GetLimitDataLogSize() : GetLimitEventLogSize();
  settings.days = dataLog ? GetLimitDataLogTime() : GetLimitEventLogTime();
  settings.files = dataLog ? GetDataLogMaxFiles() : GetEventLogMaxFiles();
  return settings;
}

std::unique_ptr<CDeviceHistory> CQuellorApp::CreateLog(bool dataLog) {
  try {
    const LogSettings s = ReadLogSettings(dataLog);
    return std::make_unique<CDeviceHistory>(s.path.c_str(), s.prefix.c_str(), s.size, s.days,
                                            static_cast<unsigned>(s.files));
  } catch (...) {
    // The values are read again for the trace; a second failure while doing
    // so must not replace the first one.
    try {
      const LogSettings s = ReadLogSettings(dataLog);
      hbt::CDebug::Trace(hbt::levelError,
                         "Exception caught in call to CDeviceHistory(%s, %s, %d, %d, %d)\n",
                         s.path.c_str(), s.prefix.c_str(), static_cast<int>(s.size),
                         static_cast<int>(s.days), s.files);
    } catch (CQLRException* raw) {
      std::unique_ptr<CQLRException> again(raw);
    }
    throw;
  }
}

CQuellorApp::~CQuellorApp() {
  m_pDataLog.reset();
  m_pEventLog.reset();
  CleanupAPI();
  DropDevice();
  CleanupComms();
  CleanupGoAhead();
  CleanupVars();
  CleanupVarMap();
  CQLRException::SetHost(nullptr);
  g_pApp = nullptr;
}

void CQuellorApp::SetupVars() {
  m_dwLastScheduleCheck = 0;
  m_dwLastPoll = 0;
  m_dwLastVarProcessing = 0;
  m_dwLastDataLogRecord = 0;
  m_dwHuntStart = 0;
}

void CQuellorApp::CleanupVars() {}

void CQuellorApp::SetLastErrorStr(const char* text) { m_strLastError = text != nullptr ? text : ""; }

const char* CQuellorApp::GetLastErrorStr() const {
  return m_strLastError.empty() ? kNoUPSConnected : m_strLastError.c_str();
}

hbt::CAbstractDeviceObject* CQuellorApp::GetDevice() const {
  if (!m_pDevice) throw new CQLRException(qlr::kNoDevice);
  return m_pDevice.get();
}

// The variable table points into the device: it goes first.
void CQuellorApp::DropDevice() {
  CleanupVarMap();
  m_pDevice.reset();
}
