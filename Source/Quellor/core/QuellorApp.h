// The service's application object: it owns every long-lived object of the
// daemon (logs, serial link, UPS device, web server, command API), starts
// them up in a fixed order, runs the one-thread main loop, and serves as the
// settings store of the device libraries and drivers. One instance exists
// for the life of the process; every other part reaches it through GetApp().
//
// Start-up failures are not thrown out of the constructor: the first
// CQLRException is kept as the start-up error text, which MainLoop reports
// (0xc0020024) before it ends without running a pass.
#ifndef QUELLOR_CORE_QUELLORAPP_H
#define QUELLOR_CORE_QUELLORAPP_H

#include <netinet/in.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AbstractDevice.h"
#include "AlarmTable.h"
#include "HeldAlarms.h"
#include "OSShutdownRun.h"
#include "AppEventServices.h"
#include "BaudHunt.h"
#include "ContactClosure.h"
#include "DriverSearch.h"
#include "PersistentStorage.h"
#include "ProcessedVariable.h"
#include "QLRException.h"
#include "ScheduleTable.h"
#include "SerialCommunications.h"
#include "Settings.h"

class CDeviceHistory;
class CAPICmdHandler;
class CASPHandler;

class CQuellorApp : public hbt::CPersistentStorageObject, public CQLRExceptionHost {
 public:
  // Start-up (see the file comment). argv[0] gives the program directory;
  // a bad command line prints the usage text and ends the process.
  CQuellorApp(int argc, char** argv);
  ~CQuellorApp() override;

  CQuellorApp(const CQuellorApp&) = delete;
  CQuellorApp& operator=(const CQuellorApp&) = delete;

  // ---- settings store of the device libraries: one-argument keys live in
  // section "HBT".
  hbt::tstring GetString(const char* key) const override;
  hbt::tstring GetString(const char* section, const char* key) const override;
  void SetString(const char* key, const char* value) const override;

  // ---- CQLRExceptionHost
  const char* GetBaseDir() const override { return m_strBaseDir.c_str(); }
  // The last error text shown to users; null means empty.
  void SetLastErrorStr(const char* text) override;

  // ---- life cycle
  // Resets the inherited SIGCHLD handling and signal mask, blocks SIGPIPE,
  // installs the stop signals, switches into the background
  // in daemon mode, then runs MainLoop().
  void Run();
  void MainLoop();
  bool CheckContinue() const { return !m_bStop; }
  // The loop ends after the current pass.
  void ForceShutdown() { m_bStop = true; }
  // Base directory, INI path and daemon flag from the command line.
  void ParseArguments(int argc, char** argv);
  // Opens base directory + fileName as the trace file when [Debug] On is 1.
  void BeginTracing(const char* fileName);
  void SetupVars();
  void CleanupVars();
  // Starts base directory + "osshutdown" without waiting for it; the main
  // loop watches it (WatchOSShutdown). A script that cannot be started is
  // reported as a failed shutdown, and the daemon goes on.
  void ShutdownOS();
  // Looks at the running script once, without waiting: ended with status 0,
  // or still running after kOSShutdownBoundMs, the daemon ends after this
  // pass; a failure (another status, a signal) is reported (with the
  // script's last output line) and the daemon goes on monitoring. Its
  // output reaches the journal line by line.
  void WatchOSShutdown(unsigned long now);
  // One try at the owed cancel of the switch-off (PendingSwitchOff.cc).
  void TryOwnSwitchOffCancel();
  bool IsOSShutdownRunning() const { return m_OSShutdown.IsRunning(); }
  // Runs again the start-up checks of what can be put right while the
  // service runs (settings, the web directory, osshutdown, the message
  // file): a notice whose cause has gone is withdrawn, a new cause reported.
  // Called after the pages write the settings, and by the main loop at
  // least once a minute.
  void ReviewSetup();
  // The script is running, or has handed the shutdown to the system (or
  // is taken to have): the server is going down.
  bool IsOSShutdownUnderWay() const { return m_OSShutdown.IsRunning() || m_bOSShutdownHandedOver; }
  // The script has handed the shutdown to the system, or is taken to have.
  bool IsOSShutdownHandedOver() const { return m_bOSShutdownHandedOver; }
  // Whether an action still owes a silent UPS its switch-off command.
  bool IsUPSSwitchOffOwed() const { return m_EventServices.IsUPSSwitchOffOwed(); }
  // Appends a record of the service's own to the event log, in the alarm
  // records' two fields: the texts of the two message codes, the first
  // with its one argument (ServiceRecords.cc).
  void RecordServiceEvent(int eventCode, const std::string& argument, int changeCode);
  // The same with the two fields' texts as they stand.
  void RecordServiceEvent(std::list<std::string> fields);
  // The service told the UPS to switch off: a count-down the UPS reports
  // from now on is the service's own, and a cancel still owed for an
  // earlier order is not for this one (PendingSwitchOff.cc).
  void NoteOwnSwitchOff();
  // True when name is a plain file name that does not exist yet in the
  // export directory and a file of that name can be created there.
  bool IsValidFileName(const char* name);
  // Where exports go: base directory + "Export/" + name.
  std::string GetExportPath(const char* name) const;
  bool IsBroadcastSupported() const { return true; }

  // ---- accessors
  // The last error text, or "No UPS Connected" when it is empty.
  const char* GetLastErrorStr() const;
  // Why the serial port cannot be opened, in the system's words, while it
  // cannot; empty once it opens.
  const std::string& GetPortFailure() const { return m_strPortFailure; }
  const char* GetINIFile() const { return m_strINIFile.c_str(); }
  const char* GetProgramPath() const { return m_strProgramPath.c_str(); }
  bool IsDaemon() const { return m_bDaemon; }
  // Empty when start-up succeeded.
  const std::string& GetStartupError() const { return m_strStartupError; }
  // A device object exists, whatever its connection state.
  bool IsDeviceConnected() const { return m_pDevice != nullptr; }
  // Throws a new CQLRException 0xc0020007 when there is no device.
  hbt::CAbstractDeviceObject* GetDevice() const;
  CDeviceHistory* GetDeviceVarDB() const { return m_pDataLog.get(); }
  CDeviceHistory* GetEventDB() const { return m_pEventLog.get(); }
  hbt::CSerialCommunicationsObject* GetCommLink() const { return m_pComm.get(); }
  unsigned GetPassCount() const { return m_uPassCount; }
  const CQuellorSettings& Settings() const { return m_Settings; }

  // ---- settings with their side effects on the running service
  unsigned short GetAPIPort() const { return m_Settings.GetAPIPort(); }
  // Moves the command API's listener first; a port that cannot be opened
  // throws a new CQLRException 0xc0020006 and leaves the old port in force
  // and in the INI file.
  void SetAPIPort(unsigned short port);
  unsigned short GetWebPort() const { return m_Settings.GetWebPort(); }
  // Moves the web listener first; a port that cannot be opened throws a new
  // CQLRException 0xc002001a and leaves the old port in force and in the
  // INI file.
  void SetWebPort(unsigned short port);
  unsigned GetRefreshRate() const { return m_Settings.GetRefreshRate(); }
  void SetRefreshRate(unsigned seconds) { m_Settings.SetRefreshRate(seconds); }
  unsigned GetBaudRate() const { return m_Settings.GetBaudRate(); }
  // With reconnect, a changed rate drops the device and the serial link so
  // that the next pass connects anew.
  void SetBaudRate(unsigned rate, bool reconnect);
  std::string GetCommPort() const { return m_Settings.GetCommPort(); }
  // A changed port drops the device and the serial link.
  void SetCommPort(const char* port);
  bool IsUPSContactClosure() const { return m_Settings.IsUPSContactClosure(); }
  // A change drops the device and the serial link; the next pass is pass 0.
  void SetUPSContactClosure(bool on);
  bool IsLoggingEnabled() const { return m_Settings.IsLoggingEnabled(); }
  void SetLoggingEnabled(bool on) { m_Settings.SetLoggingEnabled(on); }
  unsigned GetLoggingInterval() const { return m_Settings.GetLoggingInterval(); }
  void SetLoggingInterval(unsigned minutes) { m_Settings.SetLoggingInterval(minutes); }
  // The log's limit changes at once, then the setting is written.
  unsigned GetLimitDataLogSize() const { return m_Settings.GetLimitDataLogSize(); }
  void SetLimitDataLogSize(unsigned megabytes);
  unsigned GetLimitEventLogSize() const { return m_Settings.GetLimitEventLogSize(); }
  void SetLimitEventLogSize(unsigned megabytes);
  unsigned GetLimitDataLogTime() const { return m_Settings.GetLimitDataLogTime(); }
  void SetLimitDataLogTime(unsigned days);
  unsigned GetLimitEventLogTime() const { return m_Settings.GetLimitEventLogTime(); }
  void SetLimitEventLogTime(unsigned days);
  std::string GetDataLogPath() const { return m_Settings.GetDataLogPath(); }
  std::string GetEventLogPath() const { return m_Settings.GetEventLogPath(); }
  int GetDataLogMaxFiles() const { return m_Settings.GetDataLogMaxFiles(); }
  int GetEventLogMaxFiles() const { return m_Settings.GetEventLogMaxFiles(); }
  std::string GetSMTPAddress() const { return m_Settings.GetSMTPAddress(); }
  void SetSMTPAddress(const char* address) { m_Settings.SetSMTPAddress(address); }
  std::string GetLogNamePrefix() const { return m_Settings.GetLogNamePrefix(); }
  void SetLogNamePrefix(const char* prefix) { m_Settings.SetLogNamePrefix(prefix); }
  std::string GetWebDir() const { return m_Settings.GetWebDir(); }
  // Log name prefix from the connected UPS's protocol and model; throws a
  // new CQLRException when a log or the device or its values are missing.
  void UpdateLogNames();
  // The local host's first IPv4 address (4 bytes, network order), or null.
  const unsigned char* GetServerAddress() const;
  bool IsRunningNT() const { return false; }

  // ---- web users (the web server kit's user database). Index 0 is the
  // first user in the database's order; a negative index names no user.
  const char* GetUserName(int index) const;
  // True when the user exists and password matches its stored hash. The
  // database keeps only hashes, so no clear password can be handed out.
  bool CheckUserPasswd(int index, const char* password) const;
  // Index of the user with exactly that name (case-sensitive), or -1.
  int GetUserIndex(const char* name) const;
  bool IsUserAdmin(int index) const;
  // Replaces the user at the index by name (group "Admin" with admin set,
  // else "User"); an empty name only removes. A null password keeps the
  // old user's password. Refused (false, nothing changed) for a name that
  // is a section the service itself uses or whose user cannot be added.
  bool SetupUser(int index, const char* name, const char* password, bool admin);
  // Copies [DefaultUser] Preference0..8 into the user's section. Throws a
  // new CQLRException for an empty name or a name of a system section.
  void SetDefaultUserPrefs(const char* name);
  // Whether an INI section of this name belongs to the service itself
  // (settings, schedules, alarm events), without regard to case.
  bool IsSystemSectionName(const char* name) const;

  // ---- connection, polling, events, schedules and API: one file each.
  // Creates and opens the serial link from the [Comms] settings; a failure
  // throws a new CQLRException 0xc0020001 (port, rate) and leaves no link.
  void SetupComms();
  void CleanupComms();
  // One poll step, at most once per half "UPSPollInterval": drives the
  // connected driver, or looks for the UPS (driver search, baud hunt).
  // Throws 0xc0020007 without a serial link; a driver's own polling failure
  // passes to the caller.
  void CommunicateUPS(unsigned long now);
  // One step of the identification attempt at the rate: the first step sets
  // the link to the rate, and each step asks one driver library. Leaves the
  // device null when no driver recognised the UPS; the attempt goes on at
  // the next step while libraries are left to ask.
  void ConnectUPS(unsigned baud);
  // The rate of the next attempt: the configured one unless hunting; 0 when
  // the hunt is waiting.
  unsigned GetConnectBaudRate(unsigned long now);

  // Refreshes the variable table when more than "UPSPollInterval" passed
  // since the last refresh, or when the device's alarms differ from those
  // of the last refresh, then pushes the changes and writes the data log.
  void ProcessUPS(unsigned long now);
  // Writes a data-log record when the logging interval passed or a logged
  // variable entered or left a warning or critical state.
  void LogVariables(unsigned long now);
  // Builds the variable table and the name maps from the device (or the
  // three contact-closure variables); empties them.
  void SetupVarMap();
  void CleanupVarMap();
  // Name maps. A missing key throws a new CQLRException 0xc002001c (key,
  // function, reason).
  const hbt::IDENTIFIER& LookupId(const char* name) const;
  const char* LookupId(const hbt::IDENTIFIER& id) const;
  const hbt::IDENTIFIER& LookupAlarm(const char* description) const;
  const hbt::IDENTIFIER& LookupCommand(const char* description) const;
  ProcessedVariable* LookupVariable(const hbt::IDENTIFIER& id) const;
  // The same record, or null when the UPS does not have the variable.
  ProcessedVariable* FindVariable(const hbt::IDENTIFIER& id) const;
  const ProcessedVariableMap& GetLatestVariables() const { return m_LastVariables; }
  // "Date", "Time", then the logged variables' names kept from the last
  // table built: the columns of every data-log record.
  void GetLogColumnNames(std::list<std::string>& names) const;
  // The English names of the logged variables of the last table built, in
  // the order of a data-log record's value fields. They outlive the table,
  // so the log stays readable by name once the UPS is gone; empty until a
  // table was built.
  const std::vector<std::string>& GetLoggedVariableNames() const { return m_LoggedVariableNames; }
  // Exports the data log to a new file of that plain name in the export
  // directory (GetExportPath); anything else, an existing file or a failed
  // write throws a new CQLRException 0xc0020021.
  void ExportLogFile(const char* fileName);
  // Empty a log; failure throws a new CQLRException 0xc0020022.
  void PurgeDataLog();
  void PurgeEventLog();
  // One pass of the alarm table: new alarms get their events, every event
  // is called, alarms that are gone are dropped. Errors are reported here.
  // The events are called with the time the alarms were read, not the
  // pass's start, so that a new alarm's deadlines start when it is seen.
  // While the link to the UPS is lost the alarms last seen are held (see
  // CHeldAlarms) instead of being read from the device.
  void ProcessEvents(unsigned long now);
  // The alarm table: the alarms present with their events.
  const ProcessedAlarmMap& GetLatestAlarms() const { return m_Alarms; }
  // The link to the UPS was lost and has not come back.
  bool IsUPSLinkLost() const { return m_HeldAlarms.IsLost(); }

  // ---- schedules (Schedule.cc, ScheduleTable.h)
  typedef SSchedule Schedule;
  // Loads the section "Schedule" of the INI file.
  void ReadSchedule();
  // The entry with that index; none throws a new CQLRException 0xc0020008.
  Schedule& GetSchedule(int index);
  ScheduleMap& GetSchedule();
  // Stores the entry (index -1: a free one) and the section; returns the
  // index used.
  int SetSchedule(int index, const Schedule& entry);
  // Once a minute (the first time at once): runs the entries that are due.
  // An entry whose UPS command fails (no UPS connected, the UPS refused it)
  // is reported as not carried out and starts no OS shutdown.
  void ProcessSchedule(unsigned long now);
  // Once connected with the mains on and no shutdown of the service's own
  // under way, cancels a UPS switch-off that may be counting down from
  // before the service started (PendingSwitchOff.cc).
  void CancelForeignSwitchOff();
  // After an OS shutdown that failed: the server keeps running, so a
  // switch-off this run ordered is cancelled before it cuts its power.
  void CancelOwnSwitchOff();
  // Tries an owed cancel of CancelOwnSwitchOff again, on each pass with a
  // connected UPS, until it goes through or a new OS shutdown starts.
  void RetryOwnSwitchOffCancel();

 protected:
  // ---- web server (the kit) and command API set-up and tear-down
  // Web server set-up (WebServer.cc); a failure throws a new
  // CQLRException, after which CleanupGoAhead undoes what was done.
  void SetupGoAhead();
  void CleanupGoAhead();
  void SetupAPI();
  void CleanupAPI();
  void PumpAPI();
  // Opens the API listener on the port; false when it cannot be opened.
  bool MoveAPIPort(unsigned short port);

 private:
  // Tests set the pass counter and read the stamps through it.
  friend class QuellorAppTestPeer;

  void StartUp(int argc, char** argv);
  void CheckINIFile();
  // Start-up checks of what the administrator set up (StartupChecks.cc).
  // The settings file's text, for the checks that look at its lines; false
  // (the checks are skipped) while it cannot be read.
  bool ReadSettingsText(std::string* content) const;
  void ReportMalformedSettings(const std::string& content);
  void CheckPortSettings();
  // The numbers of the daemon's own sections (NumberSettings.h).
  void CheckNumberSettings();
  void CheckMessageFile();
  void CheckWebDirectory();
  void CheckSectionNames(const std::string& content);
  void CheckRepeatedSettings(const std::string& content);
  // An alarm section of the settings file whose shutdown action is on.
  struct SShutdownSection {
    std::string name;
    int osDelay = 0;   // -1: the OS is not shut down
    int upsDelay = 0;  // -1: no UPS command
  };
  std::vector<SShutdownSection> FindShutdownSections() const;
  void CheckShutdownSetup();
  void CheckShutdownSection(const SShutdownSection& section);
  void CheckOSShutdownScript(const SShutdownSection& section);
  // The alarm sections of the settings file, the first of each name
  // (SettingsReview.cc, with the review of their action settings).
  std::vector<std::string> AlarmSectionsInFile() const;
  void CheckActionSettings();
  void CheckAlarmSection(const std::string& section);
  void CheckScheduleNumbers();
  // The key is in the section, be its value empty.
  bool IsKeyWritten(const std::string& section, const char* key) const;
  // The port in decimal, named as the default when the section sets none.
  std::string PortDescription(const char* section, unsigned short port) const;
  // The same with the reason the port cannot be listened on.
  std::string ListenFailure(const char* section, unsigned short port, in_addr address) const;
  void NoteBatteryVoltageFile();
  void RemoveINIRewriteLeftovers();
  void CreateLogs();
  // Indexes the files of both logs (Database.h IndexFiles).
  void IndexLogs();
  // What one history log is opened with, from the settings.
  struct LogSettings {
    std::string path;
    std::string prefix;
    unsigned size = 0;
    unsigned days = 0;
    int files = 0;
  };
  LogSettings ReadLogSettings(bool dataLog) const;
  std::unique_ptr<CDeviceHistory> CreateLog(bool dataLog);
  void RunPass(unsigned long now, unsigned& wait, bool& portFailed);
  void ReportOSShutdownFailure(CQLRException& report, const std::string& record);
  // The script has handed the shutdown to the system (or is taken to
  // have): the daemon ends, once no UPS switch-off is owed any more.
  void HandOverOSShutdown(hbt::TraceLevel level, const std::string& line);
  // Before an OS shutdown starts: the switch-offs that an earlier failure
  // cancelled or gave up are ordered again.
  void OrderDroppedSwitchOffsAgain();
  // The wait for a silent UPS after the hand-over starts: how long, and the
  // journal says until when.
  void StartOwedSwitchOffWait();
  // The wait has ended: every owed switch-off is given up, with an error.
  void GiveUpOwedSwitchOffs();
  // After a pass: ends the daemon whose OS shutdown was handed over, once
  // the owed switch-off has gone out or been given up.
  void EndOnceTheUPSIsTold();
  // The system stops the daemon: says so when the server is going down
  // with a switch-off still owed.
  void NoteStopRequest();
  // How long until the UPS's next step is due (0: now).
  unsigned MsUntilNextPoll(unsigned long now) const;
  // Runs one step of a pass; whatever it throws is reported and dropped, so
  // the loop goes on.
  static void Guarded(const std::function<void()>& work);
  // Waits up to wait ms for the web server's and the command API's sockets;
  // true when the web server has work.
  bool WaitForWebServer(unsigned wait);
  void ServeWebServer(bool ready);
  void FlushWebServer();
  void DropDevice();
  void Daemonize();

  bool m_bStop = false;
  COSShutdownRun m_OSShutdown{kOSShutdownBoundMs};
  bool m_bOSShutdownHandedOver = false;
  bool m_bDaemon = false;
  unsigned m_uPassCount = 0;
  hbt::DWORD m_dwLastScheduleCheck = 0;
  hbt::DWORD m_dwLastPoll = 0;
  // Half the poll interval as last read: the least time between two steps.
  hbt::DWORD m_dwPollStepMs = 0;
  // The web server had work in this pass's select.
  bool m_bWebRan = false;
  hbt::DWORD m_dwLastVarProcessing = 0;
  hbt::DWORD m_dwLastDataLogRecord = 0;
  hbt::DWORD m_dwHuntStart = 0;
  hbt::DWORD m_dwLastSetupReview = 0;
  std::string m_strBaseDir;
  std::string m_strProgramPath;
  std::string m_strINIFile;
  std::string m_strStartupError;
  std::string m_strLastError;
  std::string m_strPortFailure;
  // The directory the web server serves, once it is set up.
  std::string m_strWebDirServed;
  CQuellorSettings m_Settings;
  std::unique_ptr<CDeviceHistory> m_pDataLog;
  std::unique_ptr<CDeviceHistory> m_pEventLog;
  std::unique_ptr<hbt::CSerialCommunicationsObject> m_pComm;
  std::unique_ptr<hbt::CAbstractDeviceObject> m_pDevice;
  // The command API with what it borrows from the service (CommandAPI.cc);
  // m_pAPIHandler points into it, null until the command API exists.
  struct SAPIParts;
  struct SAPIPartsDeleter {
    void operator()(SAPIParts* parts) const;
  };
  std::unique_ptr<SAPIParts, SAPIPartsDeleter> m_pAPIParts;
  CAPICmdHandler* m_pAPIHandler = nullptr;
  bool m_bWebServerOpened = false;
  bool m_bWebKitOpened = false;
  // Restores the web user database; on first start (no group "Admin")
  // creates the groups, the access limits and, from the initial password
  // setting, the first user, and writes the database.
  void SetupWebUsers();
  // The page functions and forms, registered while it exists.
  struct SASPHandlerDeleter {
    void operator()(CASPHandler* handler) const;
  };
  std::unique_ptr<CASPHandler, SASPHandlerDeleter> m_pASPHandler;

  // ---- alarms and schedules (Events.cc, Schedule.cc). The actions of the
  // alarm table use the services object: it is declared first so that it
  // outlives them.
  CAppEventServices m_EventServices{*this};
  ProcessedAlarmMap m_Alarms;
  CHeldAlarms m_HeldAlarms;
  CScheduleTable m_Schedules;
  bool m_bScheduleChecked = false;
  // The first check is waiting for the UPS, since m_dwLastScheduleCheck.
  bool m_bScheduleWaitStarted = false;
  // Until the first connection with the mains on, or the service's own
  // switch-off command, the UPS may still count down to a switch-off that
  // an earlier run of the service (stopped, restarted) left behind.
  bool m_bForeignSwitchOffPossible = true;
  // This run told the UPS to switch off (and has not cancelled it since).
  bool m_bOwnSwitchOffOrdered = false;
  // The OS shutdown failed and the UPS has not yet taken the cancel of that
  // switch-off; whether the failure to cancel has been reported.
  bool m_bOwnCancelOwed = false;
  bool m_bOwnCancelFailureReported = false;
  // This run's switch-off was cancelled (or its cancel is owed) after a
  // failed OS shutdown, and nothing was ordered since.
  bool m_bOwnSwitchOffCancelled = false;
  // After the hand-over: waiting for a silent UPS that is owed its
  // switch-off, since when, for how long, and until when on the clock.
  bool m_bOwedWaitStarted = false;
  hbt::DWORD m_dwOwedWaitStart = 0;
  hbt::DWORD m_dwOwedWaitMs = 0;
  std::string m_strOwedWaitEnd;

  // ---- connection and polling (Connection.cc, Polling.cc, NameMaps.cc,
  // DataLogging.cc)
  std::string ListDriverLibraries() const;
  bool KeepLinkIfAlive();
  // The connected device stopped answering: its alarms are held, and a
  // UPS last seen on battery counts as having the alarm lowBattery.
  void NoteLinkLost(const std::string& lowBattery);
  // The device's name for the low battery alarm (its settings section).
  std::string LowBatteryDescription() const;
  // Steps of a poll without a device; false when no step was completed: the
  // hunt is waiting, or the rate's driver search goes on at the next pass.
  bool TryToConnect(hbt::DWORD now);
  // Traces the libraries a rate's search will ask; false (and reported)
  // when none is configured.
  bool AnnounceDriverSearch();
  // Sets the link to the rate and starts its search; false when the port
  // refused the rate.
  bool BeginDriverSearch(unsigned baud);
  // Asks the next library that can be asked, passing over those that do not
  // load; sets m_pDevice when it recognised the UPS, and ends the search
  // then or when no library is left.
  void ProbeNextLibrary();
  bool HasDriverLibrary(int n) const;
  void OnIdentificationFailure(std::unique_ptr<hbt::CDeviceExceptionObject> failure);
  void StartConnectedDevice();
  void NameLogsAfterDevice();
  void RefreshVariables();
  bool ReadVariable(const ProcessedVariable& record, hbt::SDeviceVariableObject& value);
  void DropVanishedContactLines(const hbt::CExceptionObject& failure);
  // Hands the refreshed table to the command API's automatic updates.
  void PushVariableUpdates();
  // The identifiers of the alarms the connected device lists now (empty
  // without one, in contact-closure mode, or when they cannot be read).
  std::vector<hbt::DWORD> DeviceAlarmIds() const;
  bool IsDataLogRecordDue(hbt::DWORD now) const;
  void SetupDeviceVarMap();
  void SetupContactClosureVarMap();
  void KeepLoggedVariableNames();
  void PurgeLog(CDeviceHistory* log);

  CBaudHunt m_Hunt;
  CDriverSearch m_DriverSearch;
  // The most bytes that any plug-in's probe received in the rate's driver
  // search, over all its passes: each probe writes its own count to
  // "LastReadByteCount", so the setting alone tells only what the last
  // plug-in tried got (Storage.cc).
  mutable long m_lProbeBytes = 0;
  CRepeatedReport m_NoDriverReport;
  CRepeatedReport m_EmptyResponseReport;
  CRepeatedReport m_ConnectFailedReport;
  CRepeatedReport m_ProcessingFailedReport;
  CRepeatedReport m_DataLogAppendReport;
  // Variables whose last read failed (reported once each).
  std::set<hbt::IDENTIFIER, hbt::IDPredictor> m_FailingVariables;
  std::map<hbt::IDENTIFIER, std::string, hbt::IDPredictor> m_MapIdToText;
  std::map<std::string, hbt::IDENTIFIER> m_MapTextToId;
  std::map<std::string, hbt::IDENTIFIER> m_MapTextToAlarm;
  std::map<std::string, hbt::IDENTIFIER> m_MapTextToCommand;
  // Owns its records.
  ProcessedVariableMap m_LastVariables;
  // Not emptied with the table (GetLoggedVariableNames).
  std::vector<std::string> m_LoggedVariableNames;
  // Set when the table was built; its first refresh flags every entry.
  bool m_bFreshTable = false;
  // The device's alarms at the last refresh: when they change, the table is
  // refreshed in that pass, so that what the clients read agrees with the
  // event log.
  std::vector<hbt::DWORD> m_RefreshedAlarmIds;
  CContactClosureVariables m_ContactClosure;
};

// The application object; valid from the start of its construction to the
// end of its destruction, null otherwise.
CQuellorApp* GetApp();

#endif
