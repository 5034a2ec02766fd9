// The application object: start-up, its failures, tracing, the storage
// interface, the setters that reach into the running service, exports and
// the OS shutdown.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <climits>
#include <cstdlib>
#include <thread>

#include "AdminNotice.h"
#include "AppFixture.h"
#include "LogNaming.h"
#include "PortProbe.h"
#include "support/LogFiles.h"
#include "support/PtyPair.h"

namespace {

using quellor::test::EventLogText;

// Something listening on 127.0.0.1:port for as long as it lives.
class Occupier {
 public:
  // The socket is bound to loopback and listening, so the application's own bind on this port
  // fails with address in use. m_ok is false if socket, bind or listen failed; a failed socket
  // call makes bind fail as well.
  explicit Occupier(unsigned short port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(m_fd, 1) == 0;
  }
  // Closing frees the port when the occupier leaves scope, at the end of the test body.
  ~Occupier() { ::close(m_fd); }
  bool Ok() const { return m_ok; }

 private:
  int m_fd;
  bool m_ok;
};

// Without a connected device, the last-error text falls back to No UPS Connected, and GetDevice
// throws. The base directory carries a trailing slash.
TEST_F(AppFixture, FreshApplication) {
  Start();
  ASSERT_EQ(app->GetStartupError(), "");
  EXPECT_EQ(GetApp(), app.get());
  EXPECT_STREQ(app->GetLastErrorStr(), "No UPS Connected");
  app->SetLastErrorStr("Error: something\n");
  EXPECT_STREQ(app->GetLastErrorStr(), "Error: something\n");
  // A null text clears the stored one, so the fallback text is returned again.
  app->SetLastErrorStr(nullptr);
  EXPECT_STREQ(app->GetLastErrorStr(), "No UPS Connected");
  EXPECT_EQ(app->GetBaseDir(), dir.Path() + "/");
  EXPECT_EQ(app->GetINIFile(), dir.File("Quellor.ini"));
  EXPECT_FALSE(app->IsDeviceConnected());
  EXPECT_TRUE(app->IsBroadcastSupported());
  EXPECT_FALSE(app->IsRunningNT());
  EXPECT_NE(app->GetDeviceVarDB(), nullptr);
  EXPECT_NE(app->GetEventDB(), nullptr);
  EXPECT_EQ(THROWN_TEXT(app->GetDevice()), "Error: No UPS is connected.\n");
  EXPECT_EQ(websGetPort(), webPort);
  // Destroying the application unregisters it from GetApp and closes the web server, which the
  // free listen below shows.
  app.reset();
  EXPECT_EQ(GetApp(), nullptr);
  // The destructor closed the web server.
  EXPECT_TRUE(CanListenOn(webPort, ListenAddress(websGetBindAddress())));
}

// Start(false) leaves the INI unwritten. The error names the file with the system's error text,
// MainLoop runs no pass, and no serial port is tried.
TEST_F(AppFixture, MissingIniFileIsReportedOnceAndNoPassRuns) {
  CaptureTrace();
  Start(false);
  EXPECT_EQ(app->GetStartupError(),
            " The settings file " + dir.File("Quellor.ini") +
                " cannot be opened for update: No such file or directory.\n");
  app->MainLoop();
  EXPECT_FALSE(app->CheckContinue());
  EXPECT_EQ(app->GetPassCount(), 0u);
  std::string trace = Traced();
  std::string report = "T1:Error: Quellor could not start: The settings file " +
                       dir.File("Quellor.ini") +
                       " cannot be opened for update: No such file or directory.\n";
  EXPECT_NE(trace.find(report), std::string::npos) << trace;
  // The search starts after the first report, so any later could-not-start line fails the check.
  EXPECT_EQ(trace.find("could not start", trace.find(report) + report.size()), std::string::npos)
      << trace;
  // One line: the stored text's line end is not repeated.
  EXPECT_EQ(trace.find(report + "\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("serial port"), std::string::npos) << trace;
  // rfind from position 0 only matches at the start, so this checks a prefix.
  EXPECT_EQ(std::string(app->GetLastErrorStr()).rfind("Error: Quellor could not start: The settings file", 0), 0u)
      << app->GetLastErrorStr();
}

// Each case sets one bad key, starts the application, then resets it and removes the key, so the
// next case starts from valid settings. The counts 0 and 11 lie on each side of the 1 to 10 range.
TEST_F(AppFixture, StartUpErrorsOfTheSettingsEndStartUp) {
  struct Case {
    const char* key;
    std::string value;
    std::string text;
  } cases[] = {
      {"Event Log File Count", "0", " A log file count must lie between 1 and 10.\n"},
      {"Data Log File Count", "11", " A log file count must lie between 1 and 10.\n"},
      {"Data Log Path", "/proc/quellor/DataLog", " The log directory /proc/quellor/DataLog cannot be created.\n"},
  };
  for (const Case& c : cases) {
    ini.Set("Server", c.key, c.value);
    Start();
    EXPECT_EQ(app->GetStartupError(), c.text) << c.key;
    // Nothing was left open.
    EXPECT_EQ(websGetPort(), 0) << c.key;
    app.reset();
    ini.Remove("Server", c.key);
  }
}

// The message adds the system's reason and a hint that another instance may be using these
// settings.
TEST_F(AppFixture, WebPortInUseIsAStartUpError) {
  Occupier occupier(webPort);
  ASSERT_TRUE(occupier.Ok());
  Start();
  EXPECT_EQ(app->GetStartupError(),
            " The web server cannot listen on port " + std::to_string(webPort) +
                " (Address already in use: is another Quellor running with these settings?).\n");
}

// With Debug On set to 0, the trace level is warnings whatever Level says, and no trace file is
// made.
TEST_F(AppFixture, DebugOffTracesWarningsAndWorseWhateverTheLevel) {
  ini.Set("Debug", "On", "0").Set("Debug", "Level", "3");
  Start();
  EXPECT_EQ(hbt::CDebug::GetTraceLevel(), hbt::levelWarn);
  EXPECT_FALSE(dir.Exists("agtrace.log"));
}

// A Trace File Size of 1 is checked against a 1 MiB limit. The roughly 2.5 MB written is more than
// two files' worth, yet no agtrace.log.2 appears, so a file set aside earlier is replaced, not
// numbered further.
TEST_F(AppFixture, AFullTraceFileIsSetAsideOnceAndANewOneStarted) {
  ini.Set("Debug", "On", "1").Set("Debug", "Level", "3").Set("Debug", "Trace File Size", "1");
  Start();
  const std::string text(1000, 'x');
  for (int i = 0; i < 2500; ++i) hbt::CDebug::Trace(hbt::levelInfo, "%d %s\n", i, text.c_str());
  std::fflush(nullptr);
  constexpr std::size_t kLimit = 1024 * 1024;
  const std::string current = dir.Read("agtrace.log");
  const std::string aside = dir.Read("agtrace.log.1");
  EXPECT_LE(current.size(), kLimit);
  EXPECT_LE(aside.size(), kLimit);
  // The file set aside is filled to within about two lines (each about 1 KB) of the limit before
  // the switch.
  EXPECT_GT(aside.size(), kLimit - 2000);
  // The latest lines are in the current file, the ones before them aside.
  EXPECT_NE(current.find("T3:2499 x"), std::string::npos);
  EXPECT_EQ(aside.find("T3:2499 x"), std::string::npos);
  EXPECT_FALSE(dir.Exists("agtrace.log.2"));
  struct stat st;
  ASSERT_EQ(::stat(dir.File("agtrace.log").c_str(), &st), 0);
  // The trace file is readable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Level 1 maps to levelError. The old 0644 file is emptied and made 0600, and the Set Trace level
// line is traced at info before the error level would filter it out.
TEST_F(AppFixture, DebugOnOpensAPrivateTraceFileAtTheLevel) {
  ini.Set("Debug", "On", "1").Set("Debug", "Level", "1");
  dir.Write("agtrace.log", "old contents\n");
  ::chmod(dir.File("agtrace.log").c_str(), 0644);
  Start();
  EXPECT_EQ(hbt::CDebug::GetTraceLevel(), hbt::levelError);
  struct stat st;
  ASSERT_EQ(::stat(dir.File("agtrace.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::fflush(nullptr);
  std::string trace = dir.Read("agtrace.log");
  EXPECT_EQ(trace.find("old contents"), std::string::npos);
  // Written before the level took effect.
  EXPECT_NE(trace.find("T3:Set Trace level to [1]\n"), std::string::npos) << trace;
}

// AppPath is empty without nomvltgs.ini and names it when it exists. The second start reuses the
// INI the first start wrote.
TEST_F(AppFixture, NominalVoltageFileIsNotedForTheDrivers) {
  Start();
  EXPECT_EQ(app->GetString("AppPath"), "");
  app.reset();
  dir.Write("nomvltgs.ini", "[Nominal Battery Voltages]\n");
  Start(false);
  EXPECT_EQ(app->GetString("AppPath"), dir.File("nomvltgs.ini"));
}

// The one-argument forms read and write section [HBT], so Port, which lives in [Comms], reads
// empty there. SetString appends the key to the end of that section.
TEST_F(AppFixture, StorageInterfaceUsesSectionHBT) {
  ini.Set("HBT", "Device_DLL_0", "/opt/q/libDravik.so").Set("Comms", "Port", "/dev/ttyS3");
  Start();
  hbt::CPersistentStorageObject& storage = *app;
  EXPECT_EQ(storage.GetString("Device_DLL_0"), "/opt/q/libDravik.so");
  EXPECT_EQ(storage.GetString("Port"), "");
  EXPECT_EQ(storage.GetString("Comms", "Port"), "/dev/ttyS3");
  EXPECT_EQ(storage.GetString("Comms", "Missing"), "");
  storage.SetString("LastReadByteCount", "12");
  EXPECT_NE(Ini().find("[HBT]\nDevice_DLL_0=/opt/q/libDravik.so\nLastReadByteCount=12\n"),
            std::string::npos)
      << Ini();
}

// A driver path with a "/" that is not absolute lies beside the program,
// whatever directory the daemon was started from; a bare name is left to
// the system's library search.
TEST_F(AppFixture, RelativeDriverPathsAreTakenFromTheProgramDirectory) {
  // Paths with a slash that are not absolute are joined to the scratch program directory, "./"
  // included. Bare names, absolute paths and keys other than the Device_DLL ones are left as
  // written.
  struct Case {
    const char* key;
    const char* value;
    std::string expected;
  };
  const Case cases[] = {
      {"Device_DLL_0", "drivers/libDravik.so", dir.File("drivers/libDravik.so")},
      {"Device_DLL_1", "./drivers/libOrtivo.so", dir.File("drivers/libOrtivo.so")},
      {"Device_DLL_2", "libOrtivo.so", "libOrtivo.so"},
      {"Device_DLL_3", "/opt/q/libDravik.so", "/opt/q/libDravik.so"},
      {"Name", "rack/7", "rack/7"},
  };
  for (const Case& c : cases) ini.Set("HBT", c.key, c.value);
  Start();
  const hbt::CPersistentStorageObject& storage = *app;
  for (const Case& c : cases) EXPECT_EQ(storage.GetString(c.key), c.expected) << c.key;
}

// The PTY's slave end stands in as a serial port that opens. Setting a value equal to the current
// one keeps the link; a change drops it. The pass count goes to 0, except after switching contact
// closure on, when it becomes UINT_MAX.
TEST_F(AppFixture, ConnectionSettersDropTheLinkOnlyWhenTheyChangeIt) {
  quellor::test::PtyPair pty;
  ini.Set("Comms", "Port", pty.SlavePath());
  Start();
  ASSERT_EQ(app->GetStartupError(), "");
  app->SetupComms();
  ASSERT_NE(app->GetCommLink(), nullptr);

  // With false, the rate changes from the 9600 default but the link is kept. With true, 2400 is
  // already the rate, so the link still stays.
  app->SetBaudRate(2400, false);
  EXPECT_EQ(app->GetBaudRate(), 2400u);
  EXPECT_NE(app->GetCommLink(), nullptr);
  app->SetBaudRate(2400, true);
  EXPECT_NE(app->GetCommLink(), nullptr) << "an unchanged rate must not reconnect";
  app->SetCommPort(pty.SlavePath().c_str());
  EXPECT_NE(app->GetCommLink(), nullptr) << "an unchanged port must not reconnect";
  app->SetUPSContactClosure(false);
  EXPECT_NE(app->GetCommLink(), nullptr) << "an unchanged mode must not reconnect";

  app->SetBaudRate(4800, true);
  EXPECT_EQ(app->GetCommLink(), nullptr);
  EXPECT_EQ(app->GetPassCount(), 0u);
  // The changed rate is saved to the INI even though the link is dropped.
  EXPECT_NE(Ini().find("Baud Rate=4800"), std::string::npos);

  app->SetupComms();
  ASSERT_NE(app->GetCommLink(), nullptr);
  app->SetUPSContactClosure(true);
  EXPECT_EQ(app->GetCommLink(), nullptr);
  EXPECT_EQ(app->GetPassCount(), UINT_MAX);
  EXPECT_TRUE(app->IsUPSContactClosure());

  app->SetupComms();
  ASSERT_NE(app->GetCommLink(), nullptr);
  app->SetCommPort("/dev/ttyS9");
  EXPECT_EQ(app->GetCommLink(), nullptr);
  EXPECT_EQ(app->GetPassCount(), 0u);
  EXPECT_EQ(app->GetCommPort(), "/dev/ttyS9");
}

// The default rate of 9600 baud appears in the message, with the port that does not exist.
TEST_F(AppFixture, SerialPortThatCannotBeOpenedIsReportedWithPortAndRate) {
  Start();
  EXPECT_EQ(THROWN_TEXT(app->SetupComms()),
            "Error: The serial port " + dir.File("no-serial-port") +
                " cannot be opened or set to 9600 baud.\n");
  EXPECT_EQ(app->GetCommLink(), nullptr);
}

// A port that cannot be opened leaves both the stored setting and the live server on the old port.
// A port that opens moves both and is saved.
TEST_F(AppFixture, WebPortMovesOnlyToAPortThatOpens) {
  Start();
  ASSERT_EQ(app->GetStartupError(), "");
  unsigned short taken = quellor::test::FreeTcpPort();
  Occupier occupier(taken);
  ASSERT_TRUE(occupier.Ok());
  EXPECT_EQ(THROWN_TEXT(app->SetWebPort(taken)),
            "Error: The web server cannot listen on port " + std::to_string(taken) + ".\n");
  EXPECT_EQ(app->GetWebPort(), webPort);
  EXPECT_EQ(websGetPort(), webPort);

  unsigned short next = quellor::test::FreeTcpPort();
  app->SetWebPort(next);
  EXPECT_EQ(app->GetWebPort(), next);
  EXPECT_EQ(websGetPort(), next);
  EXPECT_NE(Ini().find("Port=" + std::to_string(next)), std::string::npos);
}

// A refused port leaves the stored API port unchanged; an open one replaces it.
TEST_F(AppFixture, ApiPortIsSavedOnlyWhenItCanBeOpened) {
  Start();
  unsigned short taken = quellor::test::FreeTcpPort();
  Occupier occupier(taken);
  ASSERT_TRUE(occupier.Ok());
  EXPECT_EQ(THROWN_TEXT(app->SetAPIPort(taken)),
            "Error: The command API cannot listen on port " + std::to_string(taken) + ".\n");
  EXPECT_EQ(app->GetAPIPort(), apiPort);
  unsigned short next = quellor::test::FreeTcpPort();
  app->SetAPIPort(next);
  EXPECT_EQ(app->GetAPIPort(), next);
}

TEST_F(AppFixture, LogLimitSettersWriteTheSettings) {
  Start();
  app->SetLimitDataLogSize(5);
  app->SetLimitEventLogSize(6);
  app->SetLimitDataLogTime(7);
  app->SetLimitEventLogTime(8);
  EXPECT_EQ(app->GetLimitDataLogSize(), 5u);
  EXPECT_EQ(app->GetLimitEventLogSize(), 6u);
  EXPECT_EQ(app->GetLimitDataLogTime(), 7u);
  EXPECT_EQ(app->GetLimitEventLogTime(), 8u);
}

// Names that exist, symlinks to outside files, empty or dot-leading names, path separators,
// absolute paths, control characters, null and a 256-character name are all refused. Neither
// existing file is touched.
TEST_F(AppFixture, ExportFileNamesNeverTouchExistingFiles) {
  Start();
  ASSERT_EQ(::mkdir(dir.File("Export").c_str(), 0770), 0);
  dir.Write("Export/kept.csv", "precious\n");
  dir.Write("outside", "precious\n");
  ASSERT_EQ(::symlink(dir.File("outside").c_str(), dir.File("Export/link.csv").c_str()), 0);

  EXPECT_TRUE(app->IsValidFileName("new.csv"));
  // Checking a name does not create the file.
  EXPECT_FALSE(dir.Exists("Export/new.csv"));
  for (const char* name : {"kept.csv", "link.csv", "", ".hidden", "..", "../outside", "a/b",
                           "/etc/passwd", "tab\tname"}) {
    EXPECT_FALSE(app->IsValidFileName(name)) << name;
  }
  EXPECT_FALSE(app->IsValidFileName(nullptr));
  EXPECT_FALSE(app->IsValidFileName(std::string(256, 'n').c_str()));
  EXPECT_EQ(dir.Read("Export/kept.csv"), "precious\n");
  EXPECT_EQ(dir.Read("outside"), "precious\n");
  EXPECT_EQ(app->GetExportPath("new.csv"), dir.File("Export/new.csv"));
}

// Watches the started script as the main loop does, until it is no longer
// running (bounded: a bound for a hang, not a speed).
void WatchUntilDone(CQuellorApp& app) {
  // The 120 s bound only stops a hang. Each pass hands the current millisecond count to
  // WatchOSShutdown, as the main loop does.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (app.IsOSShutdownRunning() && std::chrono::steady_clock::now() < deadline) {
    app.WatchOSShutdown(hbt::GetMillSecCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The script writes its own path and its argument count, so " 0" shows it was run with no
// arguments. Success ends the loop, and nothing about it goes to the event log.
TEST_F(AppFixture, ShutdownOSThatSucceedsStopsTheLoop) {
  dir.WriteScript("osshutdown", "echo \"$0 $#\" > \"$(dirname \"$0\")/ran\"\n", 0700);
  Start();
  app->ShutdownOS();
  EXPECT_TRUE(app->IsOSShutdownRunning());
  WatchUntilDone(*app);
  EXPECT_FALSE(app->CheckContinue());
  EXPECT_EQ(dir.Read("ran"), dir.File("osshutdown") + " 0\n");
  EXPECT_EQ(EventLogText(dir).find("Operating system shutdown"), std::string::npos);
}

// A script still running at the 30 s bound is taken as the shutdown itself
// and still watched: the daemon ends when it ends well.
TEST_F(AppFixture, ShutdownOSStillRunningAtTheBoundIsWatchedToItsEnd) {
  // The script waits for a release file that is not yet there, so it is still running at the 30 s
  // bound.
  dir.WriteScript("osshutdown",
                  "while [ ! -e \"$(dirname \"$0\")/release\" ]; do sleep 0.1; done\n", 0700);
  CaptureTrace();
  Start();
  // Taken before the script is started, and so before the daemon's own 30 s
  // start; the end is taken after the handover is seen. Both clocks are the
  // monotonic one; the daemon's counts whole milliseconds.
  const auto started = std::chrono::steady_clock::now();
  app->ShutdownOS();
  const auto deadline = started + std::chrono::seconds(150);
  while (!app->IsOSShutdownHandedOver() && std::chrono::steady_clock::now() < deadline) {
    app->WatchOSShutdown(hbt::GetMillSecCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The 1 ms allowance covers the daemon counting whole milliseconds against this finer clock.
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(30) - std::chrono::milliseconds(1));
  ASSERT_TRUE(app->IsOSShutdownHandedOver());
  EXPECT_TRUE(app->IsOSShutdownRunning());
  EXPECT_TRUE(app->CheckContinue());
  EXPECT_NE(Traced().find(" still runs after 30 s; it is still watched: should it fail, the "
                          "shutdown counts as failed and Quellor keeps monitoring, else Quellor "
                          "ends when it ends"),
            std::string::npos)
      << Traced();
  // Creating the release file lets the script exit with status 0, after which the loop ends.
  dir.Write("release", "");
  WatchUntilDone(*app);
  EXPECT_FALSE(app->CheckContinue());
  EXPECT_NE(Traced().find(" ended with exit status 0; Quellor ends"), std::string::npos)
      << Traced();
}

// Reaped by the kernel (SIGCHLD ignored, where a start script's trap left
// it): the shutdown is taken as under way, the daemon ends, nothing is
// recorded as failed.
TEST_F(AppFixture, ShutdownOSThatCannotBeWaitedForIsTakenAsUnderWay) {
  dir.WriteScript("osshutdown", "exit 0\n", 0700);
  CaptureTrace();
  Start();
  // While SIGCHLD is ignored, the kernel reaps the script, so waiting for it fails with No child
  // processes. The previous action is restored afterwards.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
  app->ShutdownOS();
  WatchUntilDone(*app);
  ::sigaction(SIGCHLD, &before, nullptr);
  EXPECT_FALSE(app->CheckContinue());
  EXPECT_TRUE(app->IsOSShutdownUnderWay());
  EXPECT_NE(Traced().find("OS shutdown taken as under way: " + dir.File("osshutdown") +
                          " ended with its status unknown (No child processes); Quellor ends"),
            std::string::npos)
      << Traced();
  EXPECT_EQ(EventLogText(dir).find("failed"), std::string::npos) << EventLogText(dir);
}

// The server is not going down: every report says so, and the daemon stays.
TEST_F(AppFixture, ShutdownOSThatFailsIsReportedEverywhereAndTheLoopGoesOn) {
  const std::string script = dir.File("osshutdown");
  struct Case {
    const char* name;
    const char* body;  // empty: no script at all
    std::string report;
    std::string record;
  } cases[] = {
      {"refused", "echo starting\necho 'Failed to power off system via logind: Access denied' >&2\nexit 1\n",
       "failed (exit status 1); its last output: \"Failed to power off system via logind: "
       "Access denied\". The server is not shut down; Quellor keeps monitoring the UPS.",
       "exit status 1; last output: \"Failed to power off system via logind: Access denied\"),failed"},
      {"signalled", "kill -TERM $$\n",
       "failed (killed by signal 15); its last output: none. The server is not shut down",
       "killed by signal 15),failed"},
      {"missing", "",
       "cannot be run: No such file or directory. The server is not shut down; Quellor keeps "
       "monitoring the UPS.",
       "cannot be run: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(script.c_str());
    if (*c.body != '\0') {
      dir.WriteScript("osshutdown", c.body, 0700);
    }
    Start();
    app->ShutdownOS();
    WatchUntilDone(*app);
    EXPECT_TRUE(app->CheckContinue());
    EXPECT_NE(std::string(app->GetLastErrorStr()).find(c.report), std::string::npos)
        << app->GetLastErrorStr();
    // Among the Status page's errors: it happened while running.
    bool onStatusPage = false;
    for (const SAdminError& error : AdminErrors()) {
      if (error.text.find(c.report) != std::string::npos) onStatusPage = true;
    }
    EXPECT_TRUE(onStatusPage);
    const std::string log = EventLogText(dir);
    EXPECT_NE(log.find("Operating system shutdown (" + script + ": "), std::string::npos) << log;
    EXPECT_NE(log.find(c.record), std::string::npos) << log;
    EXPECT_NE(log.find(",failed"), std::string::npos) << log;
    // Each case starts a fresh application and clears EventLog, so the next case's checks see only
    // its own records.
    app.reset();
    std::filesystem::remove_all(dir.File("EventLog"));
  }
}

// A review that cannot read the settings file keeps what it said about the
// file: had it found nothing to name, every notice would be withdrawn while
// the cause is still there.
TEST_F(AppFixture, SettingsNoticesStayWhileTheFileCannotBeRead) {
  // A stray line in the INI raises a notice that stays while the file is missing or unchanged, and
  // is withdrawn only once the line is gone.
  Start();
  const auto named = [] {
    for (const std::string& notice : AdminNotices()) {
      if (notice.find("ignored: unreadable-review-line") != std::string::npos) return true;
    }
    return false;
  };
  dir.Write("Quellor.ini", ini.Text() + "unreadable-review-line\n");
  app->ReviewSetup();
  ASSERT_TRUE(named());
  std::filesystem::rename(dir.File("Quellor.ini"), dir.File("Quellor.ini.away"));
  app->ReviewSetup();
  EXPECT_TRUE(named());
  std::filesystem::rename(dir.File("Quellor.ini.away"), dir.File("Quellor.ini"));
  app->ReviewSetup();
  EXPECT_TRUE(named());
  dir.Write("Quellor.ini", ini.Text());
  app->ReviewSetup();
  EXPECT_FALSE(named());
}

// A shutdown forced before MainLoop lets the loop return with no pass counted.
TEST_F(AppFixture, ForceShutdownEndsTheLoopAfterThePass) {
  Start();
  app->ForceShutdown();
  app->MainLoop();
  EXPECT_EQ(app->GetPassCount(), 0u);
}

// With no device, UpdateLogNames throws and leaves the log name prefix empty.
TEST_F(AppFixture, UpdateLogNamesNeedsADevice) {
  Start();
  EXPECT_NE(THROWN_TEXT(app->UpdateLogNames()), "<nothing thrown>");
  EXPECT_EQ(app->GetLogNamePrefix(), "");
}

// The prefix is the first three characters of the protocol, or Log when the protocol has fewer
// than three, then an underscore and the model's first character. Slashes and control characters
// become underscores, and a space is kept. For example, a/b with \x01x gives a_b__.
TEST(LogNaming, PrefixFromProtocolAndModel) {
  struct Case {
    const char* protocol;
    const char* model;
    const char* prefix;
  } cases[] = {
      {"Kelvane1", "Sentinel", "Kel_S"},
      {"", "Sentinel", "Log_S"},
      {"Q1", "Orvik", "Log_O"},
      {"Kelvane1", "", "Kel_"},
      {"MegaTech", "", "Meg_"},
      {"abc", "x", "abc_x"},
      // Texts from the UPS never leave the log directory or break a name.
      {"MegaTech", "/dev", "Meg__"},
      {"a/b", "\x01x", "a_b__"},
      {"Kelvane1", " Sentinel", "Kel_ "},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeLogNamePrefix(c.protocol, c.model), c.prefix);
}

}  // namespace
