// The real daemon binary, started from a scratch directory: its command
// line, start-up failures, the web server on its port, stopping by signal,
// the trace file and daemon mode with its syslog reports.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/DaemonLauncher.h"
#include "support/HttpGet.h"
#include "support/CountOf.h"

namespace quellor {
namespace test {
namespace {

// Bound in milliseconds on waiting for a daemon to exit, used both with WaitExit and as the bound
// given to Stop and StopProcess.
constexpr int kExitBoundMs = 15000;
// Bound in milliseconds for WaitUntilServing and for the waits for a report on standard error or
// in syslog.
constexpr int kServeBoundMs = 20000;

// Every rejected command line must show this text verbatim, the blank line at its end included;
// the "\\" is a single backslash in the printed text.
const char kUsage[] =
    "Usage:   Quellor [options]\n"
    "Options: -c file  Initialization file, defaults to \".\\Quellor.ini\".\n"
    "         daemon   Run as a daemon.\n"
    "\n";

// Field 6 of /proc/<pid>/stat: the session id.
long SessionOf(pid_t pid) {
  // The whole stat line is read; if the process is gone the string stays empty, rfind finds no ')'
  // and the function returns -1.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses can itself hold spaces or ')', so the fields are counted from
  // the last ')'.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // close + 2 skips the ')' and the space after it, so the stream starts at field 3, the state;
  // ppid, pgrp and session then fill fields 4, 5 and 6.
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0;
  fields >> state >> ppid >> pgrp >> session;
  return session;
}

TEST(DaemonCommandLine, BadArgumentsPrintUsageAndFail) {
  // An unknown option, -c with no file (alone and after daemon), a stray word, and one argument
  // past a complete -c file.
  const std::vector<std::vector<std::string>> cases = {
      {"-x"}, {"-c"}, {"daemon", "-c"}, {"extra"}, {"-c", "file", "more"},
  };
  for (const auto& args : cases) {
    // A launcher per case, so each run has its own directory and its own standard error for the
    // checks below.
    DaemonLauncher daemon;
    daemon.Start(args);
    std::optional<int> status = daemon.WaitExit(kExitBoundMs);
    // args[0] labels a failure with the case that caused it.
    ASSERT_TRUE(status.has_value()) << args[0];
    EXPECT_NE(*status, 0) << args[0];
    EXPECT_NE(daemon.Stderr().find(kUsage), std::string::npos) << daemon.Stderr();
    // Nothing is set up before the command line is read.
    EXPECT_FALSE(daemon.Dir().Exists("DataLog"));
  }
}

TEST(DaemonStartUp, MissingIniFileFailsAfterOneReport) {
  DaemonLauncher daemon;
  std::string missing = daemon.Dir().File("missing.ini");
  // Started on a settings path that does not exist in the scratch directory.
  daemon.Start(std::vector<std::string>{"-c", missing}, false);
  std::optional<int> status = daemon.WaitExit(kExitBoundMs);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  std::string err = daemon.Stderr();
  // A count of exactly one checks that the failure is not reported twice.
  EXPECT_EQ(CountOf(err, "Quellor could not start"), 1) << err;
  EXPECT_NE(err.find("Error: Quellor could not start: The settings file " + missing +
                     " cannot be opened for update: No such file or directory."),
            std::string::npos)
      << err;
  // No pass ran: the serial port was never tried.
  EXPECT_EQ(err.find("serial port"), std::string::npos) << err;
}

TEST(DaemonStartUp, BadLogFileCountFailsStartUp) {
  DaemonLauncher daemon;
  // 11 is one above the top of the range the message names.
  daemon.Ini().Set("Server", "Data Log File Count", "11");
  daemon.Start();
  std::optional<int> status = daemon.WaitExit(kExitBoundMs);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(daemon.Stderr().find("A log file count must lie between 1 and 10."), std::string::npos)
      << daemon.Stderr();
}

TEST(DaemonRun, ServesTheIndexPageAndEndsCleanlyOnSigterm) {
  DaemonLauncher daemon;
  daemon.Start();
  // No request is sent before the server answers, so the GET below does not race the start-up.
  ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();

  HttpReply reply = HttpGet(daemon.WebPort(), "/");
  EXPECT_EQ(reply.Status, 200) << reply.Headers;
  EXPECT_NE(reply.Body.find("Quellor"), std::string::npos) << reply.Body;

  // The logs were set up in the program directory and the INI names them.
  EXPECT_TRUE(daemon.Dir().Exists("DataLog"));
  EXPECT_TRUE(daemon.Dir().Exists("EventLog"));
  // The settings file is read back from disk: the log path must have been written into it, as an
  // absolute path inside the scratch directory.
  EXPECT_NE(daemon.Dir().Read("Quellor.ini").find("Data Log Path=" + daemon.Dir().File("DataLog")),
            std::string::npos);

  // The missing serial port is reported once in full, then only traced.
  ASSERT_TRUE(daemon.WaitForStderr("T2:Serial port", kServeBoundMs));
  // It ends by itself, with status 0, within the bound: one killed when
  // the bound ran out would show another status.
  EXPECT_EQ(daemon.Stop(kExitBoundMs), 0) << daemon.Stderr();
}

TEST(DaemonRun, SigintEndsItToo) {
  DaemonLauncher daemon;
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();
  // The signal goes straight to the pid instead of through Stop, so the status seen is the
  // daemon's own answer to SIGINT.
  ASSERT_EQ(::kill(daemon.Pid(), SIGINT), 0);
  std::optional<int> status = daemon.WaitExit(kExitBoundMs);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
}

TEST(DaemonRun, FindsItsIniFileBesideTheProgramWithoutArguments) {
  DaemonLauncher daemon;
  // An empty vector, not the launcher's default arguments, so the daemon gets no arguments at all.
  daemon.Start(std::vector<std::string>{});
  ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(kExitBoundMs), 0);
}

TEST(DaemonRun, UpperCaseAndSlashOptionsNameTheIniFile) {
  // Each spelling must name the settings file just as -c does; a failure is labelled with the
  // option that broke.
  for (const char* option : {"-C", "/c", "/C"}) {
    DaemonLauncher daemon;
    daemon.Start(std::vector<std::string>{option, daemon.IniPath()});
    ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << option << daemon.Stderr();
    EXPECT_EQ(daemon.Stop(kExitBoundMs), 0) << option;
  }
}

TEST(DaemonTrace, TraceFileIsPrivateAndHonoursTheLevel) {
  DaemonLauncher daemon;
  // Level 3, so the T3 lines checked below are written.
  daemon.Ini().Set("Debug", "On", "1").Set("Debug", "Level", "3");
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(kExitBoundMs), 0);

  struct stat st;
  // lstat, not stat: a link at this path would fail S_ISREG instead of being followed to its
  // target.
  ASSERT_EQ(::lstat(daemon.Dir().File("agtrace.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Only the permission bits are compared: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string trace = daemon.TraceFile();
  EXPECT_NE(trace.find("T3:Set Trace level to [3]"), std::string::npos) << trace;
  EXPECT_NE(trace.find("T3:Calling SetupGoAhead() ..."), std::string::npos) << trace;
  // Before the switch the trace went to standard error.
  EXPECT_NE(daemon.Stderr().find("Tracing to file [" + daemon.Dir().File("agtrace.log") + "]"),
            std::string::npos);
}

TEST(DaemonTrace, LinkAtTheTraceFileIsNotFollowed) {
  DaemonLauncher daemon;
  daemon.Dir().Write("victim", "keep\n");
  // The trace path is made a link to a file with known contents; any write through the link would
  // change "victim".
  ASSERT_EQ(::symlink(daemon.Dir().File("victim").c_str(), daemon.Dir().File("agtrace.log").c_str()),
            0);
  // Only On is set, with no Level, so the trace line below reports level 2.
  daemon.Ini().Set("Debug", "On", "1");
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(kExitBoundMs), 0);
  EXPECT_EQ(daemon.Dir().Read("victim"), "keep\n");
  // The refusal names the file, and the trace goes on to standard error.
  const std::string err = daemon.Stderr();
  // The reason is the system's text for ELOOP.
  EXPECT_NE(err.find("Cannot open the trace file [" + daemon.Dir().File("agtrace.log") +
                     "]: Too many levels of symbolic links"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("T3:Set Trace level to [2]"), std::string::npos) << err;
}

TEST(DaemonMode, DetachesIntoItsOwnSessionAndStopsOnSigterm) {
  DaemonLauncher daemon;
  daemon.Start(std::vector<std::string>{"-c", daemon.IniPath(), "daemon"});
  // The started process ends once the daemon has detached; status 0 is that parent's exit.
  std::optional<int> parent = daemon.WaitExit(kExitBoundMs);
  ASSERT_TRUE(parent.has_value());
  EXPECT_EQ(*parent, 0);

  std::vector<pid_t> detached = daemon.FindDetached();
  // Exactly one detached process, so the session check below is made on the right pid.
  ASSERT_EQ(detached.size(), 1u);
  pid_t child = detached[0];
  // A session id equal to the pid means the process leads its own session.
  EXPECT_EQ(SessionOf(child), static_cast<long>(child));
  ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs));
  EXPECT_EQ(HttpGet(daemon.WebPort(), "/").Status, 200);
  // Daemon mode traces nothing without a trace file, and the standard files
  // point at /dev/null.
  EXPECT_EQ(daemon.Stderr(), "");
  // StopProcess targets the detached pid, since the launcher's own child has already exited.
  EXPECT_EQ(daemon.StopProcess(child, kExitBoundMs), 0);
}

TEST(DaemonMode, StartUpFailureExitsNonZeroWithoutDetaching) {
  DaemonLauncher daemon;
  daemon.Start(std::vector<std::string>{"-c", daemon.Dir().File("missing.ini"), "daemon"}, false);
  std::optional<int> status = daemon.WaitExit(kExitBoundMs);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  // A failed start must leave no detached process behind.
  EXPECT_TRUE(daemon.FindDetached().empty());
}

// ---- start-up checks of the settings and the installation -----------------

int LinesIn(const std::string& text) { return CountOf(text, "\n"); }

// True when a TCP connect to the loopback port succeeds, taken as proof that something listens
// there; the socket is closed again at once.
bool SomethingListensOn(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

TEST(DaemonStartUp, MalformedSettingsLinesAreReportedWithTheirNumbersAndStartUpGoesOn) {
  DaemonLauncher daemon;
  // "fast" is a well-formed line with an unusable value; the lines appended below add malformed
  // ones.
  daemon.Ini().Set("Comms", "Baud Rate", "fast");
  std::string text = daemon.Ini().Text();
  const int first = LinesIn(text) + 1;
  // Only the first two appended lines are malformed; the comment, the blank line and the second
  // "Baud Rate=fast" must not be reported as malformed, which the count of 2 below checks.
  text += "[Web Server\nPort 26889\n; a comment\n\nBaud Rate=fast\n";
  daemon.Dir().Write("Quellor.ini", text);
  // std::nullopt leaves the arguments to the launcher; the daemon reads the file just written.
  daemon.Start(std::nullopt, false);
  ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();
  std::string err = daemon.Stderr();
  const std::string prefix = daemon.IniPath() + ", line ";
  EXPECT_EQ(CountOf(err, prefix + std::to_string(first) +
                             ": not a [section], a key=value setting or a comment; ignored: "
                             "[Web Server\n"),
            1)
      << err;
  EXPECT_EQ(CountOf(err, prefix + std::to_string(first + 1) +
                             ": not a [section], a key=value setting or a comment; ignored: "
                             "Port 26889\n"),
            1)
      << err;
  // Exactly two reports name a line, so no other appended line was taken as malformed.
  EXPECT_EQ(CountOf(err, prefix), 2) << err;
  // A well-formed line whose value cannot be used is named too.
  EXPECT_EQ(CountOf(err, daemon.IniPath() +
                             ": [Comms] Baud Rate=\"fast\" is not a whole number; it is read as 9600, as "
                             "if it were not set: the hunt for the UPS starts at 9600 baud\n"),
            1)
      << err;
  EXPECT_EQ(daemon.Stop(kExitBoundMs), 0);
}

TEST(DaemonStartUp, PortsThatCannotBeOnesRefuseStartUpNamingTheSetting) {
  struct PortCase {
    const char* section;
    const char* value;
  };
  // Above 65535, zero, not a number, negative, and a number with trailing characters.
  const PortCase cases[] = {
      {"API", "99999"}, {"API", "0"}, {"API", "http"}, {"Web Server", "-80"}, {"Web Server", "80x"},
  };
  // 99999 wraps to 34463 when taken as 16 bits.
  const bool wrappedPortBusy = SomethingListensOn(34463);
  for (const PortCase& c : cases) {
    DaemonLauncher daemon;
    daemon.Ini().Set(c.section, "Port", c.value);
    daemon.Start();
    std::optional<int> status = daemon.WaitExit(kExitBoundMs);
    ASSERT_TRUE(status.has_value()) << c.value;
    EXPECT_NE(*status, 0) << c.value;
    std::string expected = std::string("Error: Quellor could not start: The setting [") +
                           c.section + "] Port=" + c.value +
                           " is not a port number from 1 to 65535.";
    EXPECT_EQ(CountOf(daemon.Stderr(), expected), 1) << daemon.Stderr();
    // Nothing was opened: neither the web server nor the API.
    EXPECT_FALSE(SomethingListensOn(daemon.WebPort())) << c.value;
    EXPECT_FALSE(SomethingListensOn(daemon.ApiPort())) << c.value;
    // If 34463 was already taken, a connect there proves nothing, so that check is skipped.
    if (!wrappedPortBusy) {
      EXPECT_FALSE(SomethingListensOn(34463)) << c.value;
    }
  }
}

TEST(DaemonStartUp, ASecondInstanceIsRefusedWhileTheFirstKeepsServing) {
  DaemonLauncher first;
  first.Start();
  ASSERT_TRUE(first.WaitUntilServing(kServeBoundMs)) << first.Stderr();

  struct SecondCase {
    bool sameWebPort;
    std::string message;
  };
  // The likely reason is named with the port taken.
  const std::string taken =
      " (Address already in use: is another Quellor running with these settings?).";
  // The first case shares both ports with the running daemon and expects the web server's message;
  // the second shares only the API port and expects the API's.
  const SecondCase cases[] = {
      {true, "The web server cannot listen on port " + std::to_string(first.WebPort()) + taken},
      {false, "The command API cannot listen on port " + std::to_string(first.ApiPort()) + taken},
  };
  for (const SecondCase& c : cases) {
    DaemonLauncher second;
    if (c.sameWebPort) second.Ini().Set("Web Server", "Port", std::to_string(first.WebPort()));
    // The API port is shared in both cases; only the web port differs between them.
    second.Ini().Set("API", "Port", std::to_string(first.ApiPort()));
    second.Start();
    std::optional<int> status = second.WaitExit(kExitBoundMs);
    ASSERT_TRUE(status.has_value()) << c.message;
    EXPECT_NE(*status, 0);
    EXPECT_EQ(CountOf(second.Stderr(), "Error: Quellor could not start: " + c.message), 1)
        << second.Stderr();
    // Every request still reaches the first one.
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(HttpGet(first.WebPort(), "/").Status, 200);
      EXPECT_TRUE(SomethingListensOn(first.ApiPort()));
    }
  }
  EXPECT_EQ(first.Stop(kExitBoundMs), 0);
}

// A second start against the running daemon's own files (its program, so
// its user database, and its settings file) is refused by the ports it
// shares, and only then would it clear rewrites it took for leftovers: the
// first daemon's rewrites in flight survive it.
TEST(DaemonStartUp, ASecondInstanceOnTheSameFilesLeavesTheFirstOnesRewritesAlone) {
  DaemonLauncher first;
  first.Start();
  ASSERT_TRUE(first.WaitUntilServing(kServeBoundMs)) << first.Stderr();
  // Files beside the first daemon's settings and user database that must still hold their text
  // after the refused start.
  const std::vector<std::string> inFlight = {".Quellor.ini.Fl1ght", ".umconfig.txt.Fl1ght"};
  for (const std::string& name : inFlight) first.Dir().Write(name, "half written\n");

  DaemonLauncher second;
  // sh takes the first daemon's program as $0; shift drops the next argument, the program the
  // launcher would start, and exec runs $0 with the remaining arguments.
  second.SetWrapper({"/bin/sh", "-c", "shift; exec \"$0\" \"$@\"", first.Dir().File("Quellor")});
  // -c names the first daemon's settings file, so both instances work on the same files.
  second.Start(std::vector<std::string>{"-c", first.IniPath()}, false);
  std::optional<int> status = second.WaitExit(kExitBoundMs);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  // Counting the web-port message shows the second start was refused at its ports.
  EXPECT_EQ(CountOf(second.Stderr(), "The web server cannot listen on port " +
                                         std::to_string(first.WebPort()) + " ("),
            1)
      << second.Stderr();
  for (const std::string& name : inFlight) {
    EXPECT_EQ(first.Dir().Read(name), "half written\n") << name;
  }
  EXPECT_EQ(HttpGet(first.WebPort(), "/").Status, 200);
  EXPECT_EQ(first.Stop(kExitBoundMs), 0);
}

// Exclusive is not sticky: connections the first daemon closed (TIME_WAIT)
// do not keep a restarted one from its ports.
TEST(DaemonStartUp, TheSamePortsAreTakenAgainRightAfterAStop) {
  DaemonLauncher first;
  first.Start();
  ASSERT_TRUE(first.WaitUntilServing(kServeBoundMs)) << first.Stderr();
  // These requests leave closed connections on the web port behind the stop.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(HttpGet(first.WebPort(), "/").Status, 200);
  EXPECT_EQ(first.Stop(kExitBoundMs), 0);

  DaemonLauncher again;
  // The restarted daemon is given exactly the ports the first one used.
  again.Ini().Set("Web Server", "Port", std::to_string(first.WebPort()));
  again.Ini().Set("API", "Port", std::to_string(first.ApiPort()));
  // The listener's line is trace detail.
  again.Ini().Set("Debug", "On", "1").Set("Debug", "Level", "3");
  again.Start();
  // The API's listening line appears only once its port was taken again.
  ASSERT_TRUE(again.WaitForStderr("listening on socket port " + std::to_string(first.ApiPort()),
                                  kServeBoundMs))
      << again.Stderr();
  // The web port was taken again too.
  EXPECT_EQ(HttpGet(first.WebPort(), "/").Status, 200);
  EXPECT_EQ(again.Stop(kExitBoundMs), 0);
}

TEST(DaemonStartUp, AMissingMessageFileIsReportedNamingItsPath) {
  DaemonLauncher daemon;
  // The launcher's directory holds a message file; without it start-up must still reach serving.
  ASSERT_EQ(::unlink(daemon.Dir().File("messages").c_str()), 0);
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();
  EXPECT_EQ(CountOf(daemon.Stderr(), "The message file " + daemon.Dir().File("messages") +
                                         " cannot be read (No such file or directory)"),
            1)
      << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(kExitBoundMs), 0);
}

TEST(DaemonStartUp, ASettingsFileThatCannotBeUpdatedIsNamedWithTheReason) {
  DaemonLauncher daemon;
  // A directory in place of the settings file makes the open for update fail with "Is a
  // directory".
  ASSERT_EQ(::mkdir(daemon.Dir().File("folder.ini").c_str(), 0755), 0);
  daemon.Start(std::vector<std::string>{"-c", daemon.Dir().File("folder.ini")}, false);
  std::optional<int> status = daemon.WaitExit(kExitBoundMs);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(daemon.Stderr().find("The settings file " + daemon.Dir().File("folder.ini") +
                                 " cannot be opened for update: Is a directory."),
            std::string::npos)
      << daemon.Stderr();
}

TEST(DaemonMode, StartUpFailurePrintsItsReasonOnStandardError) {
  struct FailureCase {
    bool writeIni;
    std::string reason;
  };
  // The first case has no settings file at all; the second has one whose [API] Port is out of
  // range. Both set Port=99999, but only the second writes it.
  const FailureCase cases[] = {
      {false, "cannot be opened for update: No such file or directory."},
      {true, "The setting [API] Port=99999 is not a port number from 1 to 65535."},
  };
  for (const FailureCase& c : cases) {
    DaemonLauncher daemon;
    daemon.Ini().Set("API", "Port", "99999");
    // With writeIni false the daemon is pointed at a path that does not exist.
    std::string ini = c.writeIni ? daemon.IniPath() : daemon.Dir().File("missing.ini");
    daemon.Start(std::vector<std::string>{"-c", ini, "daemon"}, c.writeIni);
    std::optional<int> status = daemon.WaitExit(kExitBoundMs);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_TRUE(daemon.FindDetached().empty());
    std::string err = daemon.Stderr();
    // Reported once, even in daemon mode.
    EXPECT_EQ(CountOf(err, "Error: Quellor could not start: "), 1) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  }
}

// syslog(3) writes to /dev/log. Inside a private mount namespace the
// daemon gets a /dev of the test's own, whose "log" is a datagram socket
// the test reads: the reports reach syslog exactly as they would reach a
// system logger.
class SyslogCapture {
 public:
  explicit SyslogCapture(const ScratchDir& dir) : m_devDir(dir.File("dev")) {
    ::mkdir(m_devDir.c_str(), 0755);
    // Plain files that serve as mount points for the bind mounts of the real device nodes in the
    // wrapper; their contents do not matter.
    for (const char* node : {"null", "zero", "random", "urandom"}) {
      std::ofstream(m_devDir + "/" + node).put('\0');
    }
    // A datagram socket, read one message per recv in WaitFor.
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = m_devDir + "/log";
    // A path too long for sun_path leaves the socket unbound, so Bound() reports false and the
    // fixture's SetUp fails.
    if (path.size() >= sizeof address.sun_path) return;
    std::copy(path.begin(), path.end(), address.sun_path);
    m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SyslogCapture() {
    if (m_fd >= 0) ::close(m_fd);
  }

  bool Bound() const { return m_bound; }

  std::vector<std::string> Wrapper() const {
    // The script bind-mounts the real device nodes onto the placeholders, mounts the test's
    // directory over /dev, then runs the daemon; exit 125 marks a failed mount.
    std::string script =
        "for n in null zero random urandom; do mount --bind /dev/$n \"$QDEV/$n\" || exit 125; done; "
        "mount --rbind \"$QDEV\" /dev || exit 125; exec \"$0\" \"$@\"";
    // env passes the directory to the script as QDEV; unshare -m keeps these mounts private to the
    // daemon's namespace.
    return {"/usr/bin/env", "QDEV=" + m_devDir, "/usr/bin/unshare", "-m", "/bin/sh", "-c", script};
  }

  // Messages received until one holds the text or the time is up.
  std::string WaitFor(const std::string& text, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Ends when the text has been received or the deadline has passed; a poll that times out loops
    // back to the deadline check.
    while (m_received.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[2048];
      ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      // A newline after each datagram keeps consecutive messages apart.
      if (n > 0) m_received.append(buffer, static_cast<std::size_t>(n)).push_back('\n');
    }
    // All text received so far is returned, so later searches also see earlier messages.
    return m_received;
  }

 private:
  std::string m_devDir;
  int m_fd = -1;
  bool m_bound = false;
  std::string m_received;
};

bool CanUnshareMounts() {
  // The same unshare the wrapper uses; status 0 means a private mount namespace can be made here.
  return std::system("/usr/bin/unshare -m /bin/true >/dev/null 2>&1") == 0;
}

// A daemon in daemon mode whose syslog reports the test reads.
class DaemonModeSyslog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped, not failed, where namespaces are not allowed.
    if (!CanUnshareMounts()) GTEST_SKIP() << "no private mount namespace here";
    ASSERT_TRUE(syslog.Bound());
    daemon.SetWrapper(syslog.Wrapper());
  }

  // Starts it in daemon mode on its settings file; the parent ends at once.
  void StartDetached() {
    daemon.Start(std::vector<std::string>{"-c", daemon.IniPath(), "daemon"}, false);
    std::optional<int> parent = daemon.WaitExit(kExitBoundMs);
    ASSERT_TRUE(parent.has_value());
    ASSERT_EQ(*parent, 0) << daemon.Stderr();
  }

  void StopDetached() {
    std::vector<pid_t> detached = daemon.FindDetached();
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(daemon.StopProcess(detached[0], kExitBoundMs), 0);
  }

  DaemonLauncher daemon;
  // Declared after daemon, so it is built from the launcher's directory; members are initialized
  // in declaration order.
  SyslogCapture syslog{daemon.Dir()};
};

TEST_F(DaemonModeSyslog, ReportsReachSyslog) {
  // The settings file is written before the detached start.
  daemon.Dir().Write("Quellor.ini", daemon.Ini().Text());
  ASSERT_NO_FATAL_FAILURE(StartDetached());

  // The missing serial port is an error meant for the user.
  std::string received = syslog.WaitFor("cannot be opened", kServeBoundMs);
  EXPECT_NE(received.find("Quellor: The serial port " + daemon.Dir().File("no-serial-port") +
                          " cannot be opened or set to 9600 baud."),
            std::string::npos)
      << received;
  // Priority daemon.err: facility 3, severity 3.
  EXPECT_NE(received.find("<27>"), std::string::npos) << received;
  StopDetached();
}

TEST_F(DaemonModeSyslog, StartUpFailureReachesSyslog) {
  daemon.Start(std::vector<std::string>{"-c", daemon.Dir().File("missing.ini"), "daemon"}, false);
  std::optional<int> status = daemon.WaitExit(kExitBoundMs);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  // 125 is the wrapper's exit for a failed mount, so this status must come from the daemon itself.
  EXPECT_NE(*status, 125) << "the namespace wrapper failed: " << daemon.Stderr();
  // The daemon has already exited, so its report is either queued on the socket or will not come;
  // a short bound is enough.
  std::string received = syslog.WaitFor("could not start", 2000);
  EXPECT_EQ(CountOf(received, "Quellor: Quellor could not start: The settings file"), 1) << received;
}

// In daemon mode the trace goes nowhere: what start-up has to tell the
// administrator reaches syslog.
TEST_F(DaemonModeSyslog, StartUpNoticesReachSyslog) {
  ASSERT_EQ(::unlink(daemon.Dir().File("messages").c_str()), 0);
  std::string text = daemon.Ini().Text();
  // The number of the malformed "Port 26889" line appended below.
  const int line = LinesIn(text) + 1;
  daemon.Dir().Write("Quellor.ini", text + "Port 26889\n");
  ASSERT_NO_FATAL_FAILURE(StartDetached());

  // Waits for the password notice; the other notices checked below are searched in all the text
  // received by then.
  std::string received = syslog.WaitFor("Initial Admin Password", kServeBoundMs);
  EXPECT_NE(received.find("Quellor: The message file " + daemon.Dir().File("messages") +
                          " cannot be read"),
            std::string::npos)
      << received;
  EXPECT_NE(received.find("Quellor: " + daemon.IniPath() + ", line " + std::to_string(line) +
                          ": not a [section]"),
            std::string::npos)
      << received;
  // Its settings shut nothing down.
  EXPECT_NE(received.find("nothing will shut this server down"), std::string::npos) << received;
  EXPECT_NE(received.find("Quellor: The web user database has no user: set [Web Server] "
                          "Initial Admin Password in " +
                          daemon.IniPath()),
            std::string::npos)
      << received;
  // Priority daemon.warning: facility 3, severity 4.
  EXPECT_NE(received.find("<28>"), std::string::npos) << received;
  StopDetached();
}

}  // namespace
}  // namespace test
}  // namespace quellor
