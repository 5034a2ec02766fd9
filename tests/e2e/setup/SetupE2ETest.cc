// The real daemon as an administrator first sets it up: what start-up says
// about a set-up that would not protect the server, the program directory
// and the logs whatever directory it is started from, one daemon per serial
// port, and an OS shutdown script that cannot run when the battery runs low.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Q1Sim.h"
#include "e2e/Q1Daemon.h"
#include "support/CountOf.h"
#include "support/DaemonLauncher.h"
#include "support/HttpGet.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using quellor::sim::PowerState;
using quellor::sim::Q1Sim;
using quellor::test::CountOf;
using quellor::test::DaemonLauncher;
using quellor::test::HttpGet;
using quellor::test::WaitUntil;

constexpr int kExitBoundMs = 15000;
constexpr int kServeBoundMs = 60000;

// "admin:secret", the password that the first start gives the user admin.
const char kAdminPassword[] = "secret";
const char kAdminAuthorization[] = "Authorization: Basic YWRtaW46c2VjcmV0\r\n";

const char kNothingShutsDown[] = "nothing will shut this server down";

int LinesIn(const std::string& text) { return CountOf(text, "\n"); }

// Protected as the sample settings are: only a low battery shuts down.
// Replaces the daemon's links into the build tree with copies, and adds its
// libraries, plug-ins and pages, so that a user other than root needs no
// access to the build or source trees.
void RunOwnCopies(DaemonLauncher& d) {
  namespace fs = std::filesystem;
  const fs::path bin = std::getenv("QUELLOR_BIN_DIR");
  for (const char* name : {"Quellor", "messages"}) {
    const fs::path link = d.Dir().File(name);
    const fs::path target = fs::read_symlink(link);
    fs::remove(link);
    fs::copy(target, link, fs::copy_options::recursive);
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(bin)) {
    if (entry.path().extension() == ".so") fs::copy(entry.path(), d.Dir().File(entry.path().filename()));
  }
  fs::copy(fs::path(std::getenv("QUELLOR_SOURCE_DIR")) / "web", d.Dir().File("Web"),
           fs::copy_options::recursive);
  d.Ini().Set("Server", "Web Directory", d.Dir().File("Web"));
}

void ProtectOnLowBattery(DaemonLauncher& daemon) {
  daemon.Ini().SetShutdown("Low Battery", "0", "120");
}

std::string StatusPage(const DaemonLauncher& daemon) {
  return HttpGet(daemon.WebPort(), "/Contents/status.asp", 5000, kAdminAuthorization).Body;
}

// A listener on 127.0.0.1, which a listener on every address cannot share.
class LoopbackListener {
 public:
  explicit LoopbackListener(unsigned short port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // As the daemon binds: a connection of an earlier run left in TIME_WAIT
    // must not keep this one from taking the port while the daemon could.
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_listening = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(m_fd, 1) == 0;
  }
  ~LoopbackListener() { ::close(m_fd); }
  // False when another program has the port already: it is taken either way.
  bool Listening() const { return m_listening; }

 private:
  int m_fd = -1;
  bool m_listening = false;
};

// ---- start-up warnings ------------------------------------------------

struct WarningCase {
  const char* what;
  // Changes the set-up; returns the warning expected on standard error.
  std::function<std::string(DaemonLauncher&)> prepare;
  // The web pages are there to show it on the Status page too.
  bool pagesServed;
};

TEST(SetupWarnings, EachMistakeIsReportedOnceAtStartUpWhileTheDaemonRuns) {
  const WarningCase cases[] = {
      {"no shutdown at all",
       [](DaemonLauncher&) { return std::string(kNothingShutsDown); }, true},
      {"osshutdown missing",
       [](DaemonLauncher& d) {
         ProtectOnLowBattery(d);
         return "[Low Battery] shuts the operating system down, but " + d.Dir().File("osshutdown") +
                " cannot be run (No such file or directory)";
       },
       true},
      {"osshutdown not executable",
       [](DaemonLauncher& d) {
         ProtectOnLowBattery(d);
         d.Dir().Write("osshutdown", "#!/bin/sh\n");
         ::chmod(d.Dir().File("osshutdown").c_str(), 0644);
         return "[Low Battery] shuts the operating system down, but " + d.Dir().File("osshutdown") +
                " cannot be run (not executable)";
       },
       true},
      {"misspelt section",
       [](DaemonLauncher& d) {
         d.WriteRecordingOsShutdown();
         ProtectOnLowBattery(d);
         d.Ini().Set("Low Batery", "Shutdown_Enabled", "true");
         // The line of the file as it stands (start-up writes the log paths
         // into it first).
         return ", line @: [Low Batery]: did you mean [Low Battery]? Quellor reads no section "
                "of this name, so its settings are ignored";
       },
       true},
      {"not root",
       [](DaemonLauncher& d) {
         d.WriteRecordingOsShutdown();
         ProtectOnLowBattery(d);
         // The daemon as "nobody", owning its scratch directory. The build
         // and source trees may lie where nobody else can look (a checkout
         // in a directory made by mktemp), so what the daemon loads is
         // copied in beside it.
         RunOwnCopies(d);
         d.SetWrapper({"/bin/sh", "-c",
                       "chown -R 65534:65534 \"$(dirname \"$0\")\" && "
                       "LD_LIBRARY_PATH=\"$(dirname \"$0\")\" exec setpriv --reuid=65534 "
                       "--regid=65534 --clear-groups \"$0\" \"$@\""});
         return "Quellor does not run as root (user id 65534): " + d.Dir().File("osshutdown") +
                " must be allowed to power the machine off for this user (a polkit or sudo "
                "rule), or the server will not be shut down";
       },
       true},
      {"web directory missing",
       [](DaemonLauncher& d) {
         d.WriteRecordingOsShutdown();
         ProtectOnLowBattery(d);
         d.Ini().Set("Server", "Web Directory", d.Dir().File("Web"));
         return "The web directory " + d.Dir().File("Web") +
                " does not exist (No such file or directory)";
       },
       false},
      {"a switch that is neither true nor false",
       [](DaemonLauncher& d) {
         d.WriteRecordingOsShutdown();
         ProtectOnLowBattery(d);
         d.Ini().Set("On Battery", "Shutdown_Enabled", "True");
         return d.IniPath() + ": [On Battery] Shutdown_Enabled=\"True\" is neither true nor "
                "false; it is read as false: the action is off";
       },
       false},
      {"an action on with nothing to run",
       [](DaemonLauncher& d) {
         d.WriteRecordingOsShutdown();
         ProtectOnLowBattery(d);
         d.Ini().Set("On Battery", "SystemCommand_Enabled", "true");
         return d.IniPath() + ": [On Battery] the system command is on, but no command is set, "
                "neither for the alarm appearing nor for it clearing: "
                "SystemCommand_Enabled=true does nothing at the alarm";
       },
       true},
      {"a schedule's delay that is not a whole number",
       [](DaemonLauncher& d) {
         d.WriteRecordingOsShutdown();
         ProtectOnLowBattery(d);
         d.Ini()
             .Set("Schedule", "MaxSchedule", "0")
             .Set("Schedule", "Type_0", "1")
             .Set("Schedule", "WeekDay_0", "8")
             .Set("Schedule", "OS_Delay_0", "1e3");
         return d.IniPath() + ": [Schedule] OS_Delay_0=\"1e3\" is not a whole number of "
                "seconds; it is read as 30, as if it were not set: the UPS switches off 30 s "
                "after the entry's time";
       },
       false},
      {"web directory without pages",
       [](DaemonLauncher& d) {
         d.WriteRecordingOsShutdown();
         ProtectOnLowBattery(d);
         ::mkdir(d.Dir().File("Web").c_str(), 0755);
         d.Ini().Set("Server", "Web Directory", d.Dir().File("Web"));
         return "The web directory " + d.Dir().File("Web") + " holds no pages (no index.asp)";
       },
       false},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.what);
    DaemonLauncher daemon;
    daemon.Ini().Set("Web Server", "Initial Admin Password", kAdminPassword);
    std::string warning = c.prepare(daemon);
    daemon.Start();
    // Start-up's warnings are all out before the web port is served.
    ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();
    const std::size_t line = warning.find('@');
    if (line != std::string::npos) {
      const std::string ini = daemon.Dir().Read("Quellor.ini");
      const std::size_t header = ini.find("[Low Batery]");
      warning = daemon.IniPath() + warning.substr(0, line) +
                std::to_string(LinesIn(ini.substr(0, header)) + 1) + warning.substr(line + 1);
    }
    EXPECT_EQ(CountOf(daemon.Stderr(), "Warning: "), 1) << daemon.Stderr();
    EXPECT_EQ(CountOf(daemon.Stderr(), warning), 1) << daemon.Stderr();
    if (c.pagesServed) {
      const std::string page = StatusPage(daemon);
      EXPECT_EQ(CountOf(page, "Set-up: "), 1) << page;
      const std::string shown = warning.substr(warning.find_first_of(']') + 1);
      EXPECT_EQ(CountOf(page, shown), 1) << page;
    }
    EXPECT_EQ(daemon.Stop(kExitBoundMs), 0);
  }
}

TEST(SetupWarnings, AProtectedSetUpStartsWithoutAWarning) {
  DaemonLauncher daemon;
  daemon.Ini().Set("Web Server", "Initial Admin Password", kAdminPassword);
  daemon.WriteRecordingOsShutdown();
  ProtectOnLowBattery(daemon);
  // Sections named after a user are the user's preferences.
  daemon.Ini().Set("admin", "Preference0", "1");
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();
  EXPECT_EQ(CountOf(daemon.Stderr(), "Warning: "), 0) << daemon.Stderr();
  EXPECT_EQ(CountOf(StatusPage(daemon), "Set-up: "), 0);
  EXPECT_EQ(daemon.Stop(kExitBoundMs), 0);
}

// The settings under a misspelt [API] are not read: the port that start-up
// cannot listen on is one the administrator never wrote, and the message
// says so.
TEST(SetupWarnings, APortNobodySetIsNamedAsTheDefault) {
  LoopbackListener taken(8888);
  DaemonLauncher daemon;
  daemon.Ini().Remove("API", "Port").Set("APl", "Port", std::to_string(daemon.ApiPort()));
  daemon.Start();
  std::optional<int> status = daemon.WaitExit(kExitBoundMs);
  ASSERT_TRUE(status.has_value()) << daemon.Stderr();
  EXPECT_NE(*status, 0);
  const std::string err = daemon.Stderr();
  EXPECT_EQ(CountOf(err, "[APl]: did you mean [API]?"), 1) << err;
  EXPECT_EQ(CountOf(err, "Error: Quellor could not start: The command API cannot listen on port "
                         "8888, the default: no [API] Port is set ("),
            1)
      << err;
  if (taken.Listening()) {
    EXPECT_EQ(CountOf(err, "Address already in use: is another Quellor running with these "
                           "settings?)."),
              1)
        << err;
  }
}

// ---- the program directory and the paths in the settings --------------

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string result = real != nullptr ? real : path;
  std::free(real);
  return result;
}

// Runs the daemon through a relative program path from a working directory.
void StartFrom(DaemonLauncher& daemon, const std::string& cwd, const std::string& program) {
  daemon.SetWrapper({"/bin/sh", "-c", "cd '" + cwd + "' && exec " + program + " \"$@\""});
  daemon.Start(std::vector<std::string>{}, false);
}

TEST(SetupPaths, AStartFromAnotherDirectoryFindsTheSameLogs) {
  DaemonLauncher daemon;
  // As an earlier start as ./Quellor wrote them.
  daemon.Ini()
      .Set("Server", "Data Log Path", "./DataLog")
      .Set("Server", "Event Log Path", "./EventLog");
  const std::string home = RealPath(daemon.Dir().Path());
  const std::string elsewhere = daemon.Dir().File("elsewhere");
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);

  struct Start {
    std::string cwd;
    std::string program;
  };
  const Start starts[] = {
      {daemon.Dir().Path(), "./Quellor"},
      {elsewhere, "../Quellor"},
      {"/", daemon.Dir().File("elsewhere/../Quellor")},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.cwd + " " + start.program);
    daemon.Dir().Write("Quellor.ini", daemon.Ini().Text());
    StartFrom(daemon, start.cwd, start.program);
    ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();
    // The message file beside the program was found.
    EXPECT_EQ(CountOf(daemon.Stderr(), "The message file"), 0) << daemon.Stderr();
    EXPECT_EQ(daemon.Stop(kExitBoundMs), 0);
    const std::string ini = daemon.Dir().Read("Quellor.ini");
    EXPECT_EQ(CountOf(ini, "Data Log Path=" + home + "/DataLog\n"), 1) << ini;
    EXPECT_EQ(CountOf(ini, "Event Log Path=" + home + "/EventLog\n"), 1) << ini;
    EXPECT_FALSE(daemon.Dir().Exists("elsewhere/EventLog"));
    EXPECT_FALSE(daemon.Dir().Exists("elsewhere/DataLog"));
  }
  EXPECT_TRUE(daemon.Dir().Exists("EventLog"));
  EXPECT_TRUE(daemon.Dir().Exists("DataLog"));
}

// ---- with a simulated UPS ----------------------------------------------

class SetupWithUps : public ::testing::Test {
 protected:
  void SetUp() override { sim = e2e::StartQ1Ups(daemon); }
  void TearDown() override {
    if (sim) sim->Stop();
  }

  DaemonLauncher daemon;
  std::unique_ptr<Q1Sim> sim;
};

TEST_F(SetupWithUps, AnOSShutdownThatCannotStartIsAnErrorAndTheDaemonKeepsWatching) {
  ProtectOnLowBattery(daemon);
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  sim->SetPowerState(PowerState::kLowBattery);
  const std::string error = "Error: The operating system cannot be shut down: " +
                            daemon.Dir().File("osshutdown") +
                            " cannot be run: No such file or directory. The server is not shut "
                            "down; Quellor keeps monitoring the UPS.";
  ASSERT_TRUE(daemon.WaitForStderr(error, 60000)) << daemon.Stderr();
  ASSERT_TRUE(e2e::KeepsPolling(*sim)) << "the daemon stopped polling\n" << daemon.Stderr();
  EXPECT_FALSE(daemon.WaitExit(0).has_value()) << daemon.Stderr();
  EXPECT_EQ(CountOf(daemon.Stderr(), error), 1) << daemon.Stderr();
}

TEST_F(SetupWithUps, ASecondDaemonOnTheSamePortWaitsForItWhileTheFirstKeepsPolling) {
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));

  DaemonLauncher second;
  const std::string port = daemon.Dir().File("ups");
  second.Ini()
      .Set("Comms", "Port", port)
      .Set("Comms", "Baud Rate", "2400")
      .Set("Comms", "UPSPollInterval", "400")
      .Set("HBT", "Device_DLL_0", quellor::test::BinDir() + "/libOrtivo.so")
      // The busy port is reported once; its retries are trace detail.
      .Set("Debug", "On", "1")
      .Set("Debug", "Level", "3");
  second.Start();
  const std::string busy = "The serial port " + port + " is in use by another process.";
  ASSERT_TRUE(second.WaitForStderr(busy, kServeBoundMs)) << second.Stderr();

  // A few more passes of the second one (one every 2 s without a port):
  // the first goes on polling, the second never talks to the UPS.
  const std::size_t polled = sim->Log().Requests("Q1").size();
  ASSERT_TRUE(WaitUntil([&] { return CountOf(second.Stderr(), busy) >= 3; }, 30s))
      << second.Stderr();
  EXPECT_TRUE(WaitUntil([&] { return sim->Log().Requests("Q1").size() >= polled + 3; }, 30s))
      << "the first daemon stopped polling";
  EXPECT_EQ(CountOf(second.Stderr(), "Connected to a UPS"), 0) << second.Stderr();
  EXPECT_EQ(CountOf(daemon.Stderr(), "in use by another process"), 0) << daemon.Stderr();

  // It kept trying: with the first one gone, the port is its.
  EXPECT_EQ(daemon.Stop(kExitBoundMs), 0);
  EXPECT_TRUE(second.WaitForStderr("Connected to a UPS speaking the MegaTech protocol", 60000))
      << second.Stderr();
  EXPECT_EQ(second.Stop(kExitBoundMs), 0);
}

}  // namespace
