// The web interface's device, log and schedule pages and its forms over
// real HTTP on 127.0.0.1, against the daemon with a simulated Q1 UPS: the
// values the simulator reports, commands that reach it (and are refused to
// read-only users), field checks of the settings forms, schedules, paging
// through the data log, and export names.
//
// The daemon serves a copy of the repository's web directory with one page
// of its own added (Contents/webtest.asp) that calls the page functions
// directly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../connect/SimulatedUps.h"
#include "../web/FirstStartUsers.h"
#include "../web/WebClient.h"
#include "support/DaemonLauncher.h"
#include "webkit.h"

namespace {

namespace fs = std::filesystem;
using quellor::test::DaemonLauncher;
using quellor::test::HttpReply;

// Written into the user database before start, together with the read-only user's password.
constexpr char kAdminPassword[] = "Admin-Device-Secret-1";
constexpr char kViewerPassword[] = "Viewer-Device-Secret-2";
// The exact refusal text the server answers with. The tests search for it verbatim.
constexpr char kNoAccess[] = "Error: You do not have required access priveleges!";

// Every page-function call is wrapped in its own [TAG]...[/TAG] pair, so Section can cut out
// exactly what that call printed. SetUp writes this page into the served copy as
// Contents/webtest.asp.
const char kTestPage[] = R"(<html><body>
[V]<% aspPrintUPSVariable("Input Voltage", "0"); %>[/V]
[VF]<% aspPrintUPSVariable("Input Voltage", "0", "%5.1f"); %>[/VF]
[BADINDEX]<% aspPrintUPSVariable("Input Voltage", "3"); %>[/BADINDEX]
[SUP3]<% aspPrintUPSVariableSupported("<", "Input Voltage", "3", "%d", ">"); %>[/SUP3]
[SUP0]<% aspPrintUPSVariableSupported("<", "Input Voltage", "0", "%d", ">"); %>[/SUP0]
[UNKNOWN]<% aspPrintUPSVariable("No Such Variable"); %><% aspPrintUPSVariableSupported("<", "No Such Variable", ">"); %>[/UNKNOWN]
[RO]<% aspPrintUPSVariableSupportedReadOnly("<ro>", "Audible Alarm", "</ro>"); %>[/RO]
[W]<% aspPrintUPSVariableSupportedWrite("<w>", "Attached Devices", "</w>"); %>[/W]
[WF]<% aspPrintUPSVariableSupportedWrite("<w>", "Attached Devices", "%s", "</w>"); %>[/WF]
[COMBO]<% aspPrintUPSVariableSupportedWriteCombo("<select>", "Audible Alarm", "</select>"); %>[/COMBO]
[CMDS]<% aspPrintCommands("<$0>"); %>[/CMDS]
[PARAMS]<% aspUPSPrintCommandParameters("Shutdown After Delay", "<$0=$1>"); %>[/PARAMS]
[ALARM]<% aspUPSPrintIfAlarm("On Battery", "on", "off"); %><% aspUPSPrintIfAlarm("No Such Alarm", "on", "off"); %>[/ALARM]
[ARGS]<% aspPrintUPSVariable(); %>[/ARGS]
[STATE]<% aspPrintUPSVariableState("Input Voltage", "crit", "warn", "ok"); %>[/STATE]
[STATE2]<% aspPrintUPSVariableState("Input Voltage", "crit", "warn"); %>[/STATE2]
[STATEX]<% aspPrintUPSVariableState("No Such Variable", "crit", "warn", "ok"); %>[/STATEX]
[STATEARGS]<% aspPrintUPSVariableState("Input Voltage", "crit"); %>[/STATEARGS]
[ABSENT]<% aspPrintUPSVariableSupported("<", "Run Time Remaining", ">"); %><% aspPrintUPSVariableState("Run Time Remaining", "crit", "warn", "ok"); %>[/ABSENT]
</body></html>
)";

// The text between [tag] and [/tag] of a page.
std::string Section(const std::string& page, const std::string& tag) {
  // Only the first open and first close marker count. Example: in "[V]120 V[/V]", open sits at 0,
  // so start becomes 3 and close is at 8, giving "120 V". A missing marker, or a close before the
  // open, gives "<missing>" so a broken page cannot equal an expected empty string.
  const std::string open = "[" + tag + "]";
  const std::string close = "[/" + tag + "]";
  std::size_t start = page.find(open);
  std::size_t end = page.find(close);
  if (start == std::string::npos || end == std::string::npos || end < start) return "<missing>";
  start += open.size();
  return page.substr(start, end - start);
}

// overwrite_existing lets the copy land on an existing target. The build file is removed, so the
// served directory holds only the web pages.
void CopyWebDirectory(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::remove(to / "CMakeLists.txt");
}

void WriteUsers(const std::string& path) {
  webe2e::WriteFirstStartUsers(path, kAdminPassword, kViewerPassword);
}

class WebDeviceE2E : public ::testing::Test {
 protected:
  // The order matters. The users file and web copy must exist before start, and the simulator must
  // be listening on its link before the daemon is pointed at it. The daemon runs at the
  // simulator's 2400 baud. Start-up waits up to 60 s each for the protocol handshake and for the
  // web server.
  void SetUp() override {
    WriteUsers(daemon.Dir().File("umconfig.txt"));
    webDir = daemon.Dir().File("Web");
    CopyWebDirectory(quellor::test::SourceDir() + "/web", webDir);
    std::ofstream(webDir + "/Contents/webtest.asp") << kTestPage;

    const std::string link = daemon.Dir().File("ups");
    // The simulator records each request it receives in sim.log, which SimRequests counts.
    ups = std::make_unique<e2e::SimulatedUps>(
        "q1-sim", link, std::vector<std::string>{"--baud", "2400", "--log", SimLogPath()});
    e2e::SetUpDaemon(daemon, link, {"libOrtivo.so"});
    daemon.Ini()
        .Set("Comms", "Baud Rate", "2400")
        .Set("Server", "Web Directory", webDir)
        .Set("Server", "Logging Interval", "1");
    daemon.Start();
    ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the MegaTech protocol", 60000))
        << daemon.Stderr();
    ASSERT_TRUE(daemon.WaitUntilServing(60000)) << daemon.Stderr();
  }

  std::string SimLogPath() const { return daemon.Dir().File("sim.log"); }
  std::string SimLog() const { return daemon.Dir().Read("sim.log"); }

  HttpReply AsAdmin(const std::string& path) {
    return webe2e::Get(daemon.WebPort(), path, "admin", kAdminPassword);
  }
  // The name prefix of the daemon's data-log files ("<prefix>NNN.txt"), once
  // its first record has made one.
  void DataLogPrefix(std::string* prefix) {
    // Waits up to 60 s for the first data-log file, then takes the first listed name. It strips
    // "NNN.txt", which is 7 characters: for "abc001.txt" the prefix is "abc". The result goes
    // through a pointer because ASSERT needs a void function.
    std::vector<std::string> files;
    ASSERT_TRUE(e2e::WaitUntil(60000, [&] {
      files = daemon.LogFiles("DataLog");
      return !files.empty();
    }));
    const std::string& newest = files.front();
    // Guarantees the substr below cannot start before the name's beginning.
    ASSERT_GE(newest.size(), 7u);
    *prefix = newest.substr(0, newest.size() - 7);
  }

  HttpReply AsViewer(const std::string& path) {
    return webe2e::Get(daemon.WebPort(), path, "viewer", kViewerPassword);
  }
  HttpReply Post(const std::string& user, const std::string& form, const std::string& body) {
    // Any user other than "admin" gets the read-only user's password, so the helper suits only
    // these two users.
    const std::string& password = user == "admin" ? kAdminPassword : kViewerPassword;
    return webe2e::Post(daemon.WebPort(), "/goform/" + form, body, user, password);
  }

  // An administrator's post from one of the site's pages, as a browser
  // sends it: the page as Referer, the server's own address as Host.
  HttpReply PostFrom(const std::string& page, const std::string& form, const std::string& body) {
    const std::string site = "127.0.0.1:" + std::to_string(daemon.WebPort());
    return webe2e::Post(daemon.WebPort(), "/goform/" + form, body, "admin", kAdminPassword,
                        "Host: " + site + "\r\nReferer: http://" + site + page + "\r\n");
  }

  // Requests of the command that reached the simulated UPS.
  int SimRequests(const std::string& command) const {
    // The simulator logs a carriage return as backslash and r, hence the escaped \\r. The match
    // therefore needs the whole command: counting "T" does not count longer commands that start
    // with T.
    return e2e::CountOf(SimLog(), "host> " + command + "\\r\n");
  }

  DaemonLauncher daemon;
  std::string webDir;
  std::unique_ptr<e2e::SimulatedUps> ups;
};

// Both sides are form-encoded, so names and values with spaces, brackets or line ends arrive as
// typed.
std::string Field(const std::string& name, const std::string& value) {
  return webe2e::FormEncode(name) + "=" + webe2e::FormEncode(value);
}

// Checks the variables page against the simulator's readings. It then switches the simulator to
// battery and waits for the page to show the alarm as active.
TEST_F(WebDeviceE2E, VariablesPageShowsTheSimulatorsValues) {
  HttpReply page = AsViewer("/UPS/variables.asp");
  ASSERT_EQ(200, page.Status) << page.Body;
  // The simulator reports 120.3 V in and out, 60 Hz, 35 % load.
  EXPECT_NE(std::string::npos, page.Body.find("<tr><th>Input voltage</th><td>120.3 V</td></tr>"))
      << page.Body;
  EXPECT_NE(std::string::npos, page.Body.find("<tr><th>Output voltage</th><td>120.3 V</td></tr>"));
  EXPECT_NE(std::string::npos, page.Body.find("<tr><th>Input frequency</th><td>60.0 Hz</td></tr>"));
  EXPECT_NE(std::string::npos, page.Body.find("<tr><th>Output source</th><td>Normal</td></tr>"));
  // A single-phase UPS has no second line.
  EXPECT_EQ(std::string::npos, page.Body.find("line 2"));
  EXPECT_NE(std::string::npos,
            page.Body.find("<tr><th>On Battery</th><td><span class=\"ok\">Clear</span></td></tr>"));

  // The simulator's control channel answers a successful request with text starting "ok".
  ASSERT_EQ("ok", ups->Control("battery").substr(0, 2));
  // The daemon picks up the change only on a later poll, so the page is fetched repeatedly, up to
  // 60 s.
  ASSERT_TRUE(e2e::WaitUntil(60000, [&] {
    return AsViewer("/UPS/variables.asp")
               .Body.find("<tr><th>On Battery</th><td><span class=\"bad\">Active</span>") !=
           std::string::npos;
  })) << AsViewer("/UPS/variables.asp").Body;
  EXPECT_NE(std::string::npos, AsViewer("/UPS/variables.asp").Body.find("Battery</td></tr>"));
  // Nothing a page function did escaped to the registry's last guard.
  EXPECT_EQ(std::string::npos, daemon.Stderr().find("Web: ")) << daemon.Stderr();
}

TEST_F(WebDeviceE2E, PageFunctionsOfTheDevice) {
  // The read-only user sees the test page first, then the administrator. Several page functions
  // print differently by role.
  HttpReply viewer = AsViewer("/Contents/webtest.asp");
  ASSERT_EQ(200, viewer.Status) << viewer.Body;
  const std::string& v = viewer.Body;
  // Without a format the value is printed rounded, 120.3 becoming 120; with "%5.1f" it keeps its
  // decimal.
  EXPECT_EQ("120 V", Section(v, "V"));
  EXPECT_EQ("120.3 V", Section(v, "VF"));
  // Index 3 does not exist on this single-phase UPS. The plain function prints an error there,
  // while the Supported variant prints nothing at all, prefix and suffix included.
  EXPECT_EQ("Error: aspPrintUPSVariable, invalid index, Input Voltage, 3!", Section(v, "BADINDEX"));
  EXPECT_EQ("", Section(v, "SUP3"));
  EXPECT_EQ("<120 V>", Section(v, "SUP0"));
  EXPECT_EQ("", Section(v, "UNKNOWN"));
  // Read-only users see writable variables read-only, and no write blocks.
  EXPECT_EQ("<ro>Enabled</ro>", Section(v, "RO"));
  EXPECT_EQ("", Section(v, "W"));
  EXPECT_EQ("", Section(v, "COMBO"));
  const std::string commands = Section(v, "CMDS");
  EXPECT_NE(std::string::npos, commands.find("<General Test>")) << commands;
  EXPECT_NE(std::string::npos, commands.find("<Shutdown After Delay>")) << commands;
  // $0 takes the parameter's name and $1 its value, which is 120 here.
  EXPECT_EQ("<Seconds Until Shutdown=120>", Section(v, "PARAMS"));
  // Both calls print their third argument: On Battery is clear, and an alarm the UPS lacks also
  // counts as off.
  EXPECT_EQ("offoff", Section(v, "ALARM"));
  EXPECT_EQ("Error: aspPrintUPSVariable, not enough arguments!", Section(v, "ARGS"));
  // 120.3 V is inside the normal band.
  EXPECT_EQ("ok", Section(v, "STATE"));
  // With only two labels the state function prints nothing. With one it reports too few arguments,
  // and with three it prints the label for the band the value is in.
  EXPECT_EQ("", Section(v, "STATE2"));
  EXPECT_EQ("", Section(v, "STATEX"));
  EXPECT_EQ("Error: aspPrintUPSVariableState, not enough arguments!", Section(v, "STATEARGS"));
  // A variable the service knows but this UPS lacks: nothing shown, and
  // the trace (on, in console mode) says which page function asked.
  EXPECT_EQ("", Section(v, "ABSENT"));

  // The daemon runs in console mode, so its trace goes to stderr, which is searched here.
  const std::string trace = daemon.Stderr();
  EXPECT_NE(std::string::npos,
            trace.find("Ignore unsupported var:No Such Variable fn:aspPrintUPSVariable"));
  EXPECT_NE(std::string::npos,
            trace.find("Ignore unsupported var:No Such Variable fn:aspPrintUPSVariableSupported"));
  EXPECT_NE(std::string::npos,
            trace.find("The UPS does not support the variable Run Time Remaining that the page "
                       "function aspPrintUPSVariableSupported asked for:"))
      << trace;

  HttpReply admin = AsAdmin("/Contents/webtest.asp");
  ASSERT_EQ(200, admin.Status);
  // The administrator gets no read-only block, but does get write blocks. An empty value with no
  // format prints &nbsp; between prefix and suffix, while "%s" prints it empty. The combo marks
  // Enabled, the value the read-only block showed.
  EXPECT_EQ("", Section(admin.Body, "RO"));
  EXPECT_EQ("<w>&nbsp;</w>", Section(admin.Body, "W"));
  EXPECT_EQ("<w></w>", Section(admin.Body, "WF"));
  EXPECT_EQ("<select><option>Disabled</option><option selected>Enabled</option></select>",
            Section(admin.Body, "COMBO"));
}

// A read-only user's command is refused with 403. The administrator's reaches the simulator
// exactly once. Bad parameters and unknown commands are refused before anything is sent.
TEST_F(WebDeviceE2E, CommandFormReachesTheUpsOnlyForAdministrators) {
  const std::string test = Field("Command", "General Test");
  HttpReply refused = Post("viewer", "formPerformCommand", test);
  ASSERT_EQ(403, refused.Status);
  EXPECT_NE(std::string::npos, refused.Body.find(kNoAccess)) << refused.Body;
  EXPECT_EQ(std::string::npos, refused.Body.find("Successful"));

  HttpReply sent = Post("admin", "formPerformCommand", test);
  ASSERT_EQ(200, sent.Status);
  EXPECT_NE(std::string::npos, sent.Body.find("General Test")) << sent.Body;
  EXPECT_NE(std::string::npos, sent.Body.find("Successful")) << sent.Body;
  // The general test arrives at the simulator as the request "T", counted from its log.
  ASSERT_TRUE(e2e::WaitUntil(60000, [&] { return SimRequests("T") == 1; })) << SimLog();

  // A parameter outside its range is refused before anything is sent.
  HttpReply early =
      Post("admin", "formPerformCommand",
           Field("Command", "Shutdown After Delay") + "&" + Field("Seconds Until Shutdown", "5"));
  EXPECT_NE(std::string::npos,
            early.Body.find("Error:  Seconds Until Shutdown must be between 12 and 600"))
      << early.Body;
  HttpReply missing = Post("admin", "formPerformCommand", Field("Command", "Shutdown After Delay"));
  EXPECT_NE(std::string::npos,
            missing.Body.find("Error:  Parameter not found: Seconds Until Shutdown"))
      << missing.Body;
  // The unknown command name comes back escaped inside the error.
  HttpReply unknown = Post("admin", "formPerformCommand", Field("Command", "Launch <Rockets>"));
  EXPECT_NE(std::string::npos, unknown.Body.find("Launch &lt;Rockets&gt;")) << unknown.Body;
  EXPECT_NE(std::string::npos, unknown.Body.find("Error:  Internal Error")) << unknown.Body;
  // Waits half a second, so a request sent late would already be in the log. "host> S" matches any
  // request starting with S, so no shutdown of any kind got through.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(std::string::npos, SimLog().find("host> S")) << SimLog();
  EXPECT_EQ(1, SimRequests("T"));
}

// The administrator's credentials go with every request. Posts whose Origin or Referer names
// another site, or whose Origin is null, are answered with 403. A GET of the form is answered with
// 405. Only the same-site post reaches the UPS.
TEST_F(WebDeviceE2E, CommandFormPostedFromAnotherSiteNeverReachesTheUps) {
  const std::string test = Field("Command", "General Test");
  const std::string self = "127.0.0.1:" + std::to_string(daemon.WebPort());
  const std::string host = "Host: " + self + "\r\n";
  // What a browser sends when another site's page posts the form: the
  // administrator's saved login goes with it.
  for (const char* from : {"Origin: http://evil.example\r\n",
                           "Referer: http://evil.example/page.html\r\n", "Origin: null\r\n"}) {
    SCOPED_TRACE(from);
    HttpReply refused = webe2e::Post(daemon.WebPort(), "/goform/formPerformCommand", test,
                                     "admin", kAdminPassword, host + from);
    EXPECT_EQ(403, refused.Status) << refused.Body;
    EXPECT_EQ(std::string::npos, refused.Body.find("Successful")) << refused.Body;
  }
  // A plain link to the form, with the command in the query, is refused with 405, so following a
  // link runs no command.
  HttpReply linked = AsAdmin("/goform/formPerformCommand?Command=General+Test");
  EXPECT_EQ(405, linked.Status) << linked.Body;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(0, SimRequests("T")) << SimLog();

  // The same form posted from our own page.
  HttpReply sent =
      webe2e::Post(daemon.WebPort(), "/goform/formPerformCommand", test, "admin", kAdminPassword,
                   host + "Origin: http://" + self + "\r\nReferer: http://" + self +
                       "/UPS/commands.asp?Command=General+Test\r\n");
  ASSERT_EQ(200, sent.Status) << sent.Body;
  EXPECT_NE(std::string::npos, sent.Body.find("Successful")) << sent.Body;
  ASSERT_TRUE(e2e::WaitUntil(60000, [&] { return SimRequests("T") == 1; })) << SimLog();
}

// The index and the administrator's status page must link every page. The read-only user's status
// page must link only the shared ones. Every page must then open for the administrator with a
// heading.
TEST_F(WebDeviceE2E, EveryPageIsReachableFromTheIndexAndStatusPages) {
  const std::vector<std::string> everyone = {
      "/Contents/status.asp", "/UPS/variables.asp",    "/UPS/commands.asp",
      "/Contents/datalog.asp", "/Contents/eventlog.asp", "/Contents/schedules.asp"};
  const std::vector<std::string> administrators = {"/UPS/settings.asp", "/Admin/alarms.asp",
                                                   "/Admin/settings.asp", "/Admin/users.asp",
                                                   "/Admin/logs.asp"};
  // Matches the exact href attribute, so a link to a longer path with the same start does not
  // count.
  auto links = [](const std::string& page, const std::string& target) {
    return page.find("href=\"" + target + "\"") != std::string::npos;
  };
  HttpReply index = webe2e::Get(daemon.WebPort(), "/");
  HttpReply adminStatus = AsAdmin("/Contents/status.asp");
  HttpReply viewerStatus = AsViewer("/Contents/status.asp");
  ASSERT_EQ(200, index.Status);
  ASSERT_EQ(200, adminStatus.Status);
  ASSERT_EQ(200, viewerStatus.Status);
  for (const std::string& target : everyone) {
    EXPECT_TRUE(links(index.Body, target)) << target;
    EXPECT_TRUE(links(adminStatus.Body, target)) << target;
    EXPECT_TRUE(links(viewerStatus.Body, target)) << target;
  }
  for (const std::string& target : administrators) {
    EXPECT_TRUE(links(index.Body, target)) << target;
    EXPECT_TRUE(links(adminStatus.Body, target)) << target;
    EXPECT_FALSE(links(viewerStatus.Body, target)) << target;
  }

  // Every page opens for an administrator, and each of its forms that
  // changes something is posted (the server runs no form otherwise).
  const std::regex formTag("<form[^>]*>", std::regex::icase);
  std::vector<std::string> pages = everyone;
  pages.insert(pages.end(), administrators.begin(), administrators.end());
  for (const std::string& target : pages) {
    HttpReply page = AsAdmin(target);
    EXPECT_EQ(200, page.Status) << target << "\n" << page.Body;
    EXPECT_NE(std::string::npos, page.Body.find("<h1>")) << target << "\n" << page.Body;
    for (std::sregex_iterator it(page.Body.begin(), page.Body.end(), formTag), end; it != end;
         ++it) {
      const std::string tag = it->str();
      if (tag.find("/goform/") == std::string::npos) continue;
      EXPECT_NE(std::string::npos, tag.find("method=\"post\"")) << target << ": " << tag;
    }
  }
}

TEST_F(WebDeviceE2E, SettingFormsRefuseBadFieldsWithTheirTexts) {
  const std::string ini = daemon.IniPath();
  // 65536 is one above the port range, while a Refresh Rate of 25 is valid. The server form saves
  // the valid field and reports the bad one without "Successful".
  HttpReply server = Post("admin", "formSetServerSettings",
                          Field("Web Port", "65536") + "&" + Field("Refresh Rate", "25"));
  ASSERT_EQ(200, server.Status);
  EXPECT_NE(std::string::npos, server.Body.find("<P>Web port must be between 1 and 65535.</P>"))
      << server.Body;
  EXPECT_EQ(std::string::npos, server.Body.find("Successful"));
  // The valid field was applied, the invalid one changed nothing.
  const std::string settings = daemon.Dir().Read("Quellor.ini");
  EXPECT_NE(std::string::npos, settings.find("Refresh Rate=25")) << settings;
  // The web port in the ini is still the one the daemon serves on, and the server still answers
  // pages.
  EXPECT_NE(std::string::npos, settings.find("Port=" + std::to_string(daemon.WebPort())));
  EXPECT_EQ(200, AsViewer("/UPS/variables.asp").Status);

  // Unlike the server form, a bad field here stops the whole post: the valid Attached Devices
  // value x is not written either.
  HttpReply badUps = Post("admin", "formSetUPSSettings",
                          Field("Audible Alarm", "Loud") + "&" + Field("Attached Devices", "x"));
  EXPECT_NE(std::string::npos,
            badUps.Body.find("Error:  Audible Alarm must be a member of the following list "
                             "Disabled,Enabled"))
      << badUps.Body;
  EXPECT_EQ(std::string::npos, daemon.Dir().Read("Quellor.ini").find("Attached Devices=x"));

  HttpReply viewer = Post("viewer", "formSetUPSSettings", Field("Attached Devices", "x"));
  EXPECT_NE(std::string::npos, viewer.Body.find(kNoAccess));
  EXPECT_EQ(std::string::npos, daemon.Dir().Read("Quellor.ini").find("Attached Devices=x"));

  // The value is stored raw in the ini, markup included, and shown escaped on the page. The page
  // is polled until the new value appears there.
  HttpReply good = Post("admin", "formSetUPSSettings", Field("Attached Devices", "Rack <4>"));
  EXPECT_NE(std::string::npos, good.Body.find("Successful")) << good.Body;
  EXPECT_NE(std::string::npos, daemon.Dir().Read("Quellor.ini").find("Attached Devices=Rack <4>"));
  ASSERT_TRUE(e2e::WaitUntil(60000, [&] {
    return Section(AsAdmin("/Contents/webtest.asp").Body, "W") == "<w>Rack &lt;4&gt;</w>";
  }));
}

TEST_F(WebDeviceE2E, ScheduleAddedListedAndDeleted) {
  // 24:00 is refused as a time, and no daily entry appears in the list afterwards.
  HttpReply refused = Post("admin", "formEditSchedule",
                           "Event=-1&TYPE=1&DOW=8&Time=24%3A00&Action=1&ResartDelayUnits=1");
  EXPECT_NE(std::string::npos, refused.Body.find("Error: Invalid time!")) << refused.Body;
  EXPECT_EQ(std::string::npos, AsViewer("/Contents/schedules.asp").Body.find("Every Day"));

  HttpReply viewer = Post("viewer", "formEditSchedule",
                          "Event=-1&TYPE=1&DOW=8&Time=06%3A00&Action=1&ResartDelayUnits=1");
  EXPECT_NE(std::string::npos, viewer.Body.find(kNoAccess));

  // From the list below: TYPE=1 with DOW=8 lists as Every Day and DOW=1 as Every Monday. Action 1
  // lists as Restart and Action 0 as Shutdown.
  HttpReply added = Post("admin", "formEditSchedule",
                         "Event=-1&TYPE=1&DOW=8&Time=06%3A00&Action=1&ResartDelayUnits=1"
                         "&RestartDelay=5");
  EXPECT_NE(std::string::npos, added.Body.find("Successful")) << added.Body;
  HttpReply weekly = Post("admin", "formEditSchedule",
                          "Event=-1&TYPE=1&DOW=1&Time=22%3A30&Action=0&ResartDelayUnits=2");
  EXPECT_NE(std::string::npos, weekly.Body.find("Successful")) << weekly.Body;

  HttpReply list = AsViewer("/Contents/schedules.asp");
  ASSERT_EQ(200, list.Status);
  EXPECT_NE(std::string::npos,
            list.Body.find("<tr><td>Every Day</td><td>06:00</td><td>Restart</td>"))
      << list.Body;
  EXPECT_NE(std::string::npos,
            list.Body.find("<tr><td>Every Monday</td><td>22:30</td><td>Shutdown</td>"));
  EXPECT_NE(std::string::npos, daemon.Dir().Read("Quellor.ini").find("[Schedule]"));

  // Event numbers entries in list order, so 0 is the daily entry added first. 7 names no entry and
  // gives an internal error.
  HttpReply deleted = Post("admin", "formDeleteSchedule", "Event=0");
  EXPECT_NE(std::string::npos, deleted.Body.find("Successful")) << deleted.Body;
  HttpReply after = AsViewer("/Contents/schedules.asp");
  EXPECT_EQ(std::string::npos, after.Body.find("Every Day"));
  EXPECT_NE(std::string::npos, after.Body.find("Every Monday"));
  HttpReply unknown = Post("admin", "formDeleteSchedule", "Event=7");
  EXPECT_NE(std::string::npos, unknown.Body.find("Error:  Internal Error")) << unknown.Body;
}

TEST_F(WebDeviceE2E, DataLogPagesThroughRecords) {
  // The daemon's own records show the log's file names; 25 older records
  // go into the ring's oldest file, ahead of them in time.
  std::string prefix;
  ASSERT_NO_FATAL_FAILURE(DataLogPrefix(&prefix));
  std::string records;
  // Writes records 1 to 25 at 08:01 to 08:25 with values 101 to 125. For example, i=1 gives
  // "2003/07/14 08:01:00,{101},{Normal}".
  for (int i = 1; i <= 25; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "2003/07/14 08:%02d:00,{%d},{Normal}\n", i, 100 + i);
    records += line;
  }
  const std::string dir = daemon.Dir().File("DataLog");
  { std::ofstream(dir + "/.tmp") << records; }
  // The records are written to a temporary name and then renamed, so the daemon never sees a
  // partly written file.
  fs::rename(dir + "/.tmp", dir + "/" + prefix + "001.txt");

  // Dates go in as mm/dd/yyyy with the slashes encoded.
  const std::string range = "/Contents/datalog.asp?begin=07%2F14%2F2003&end=07%2F14%2F2003";
  // count=-1 asks for the count alone: the page shows 25 and lists no rows.
  HttpReply counted = AsViewer(range + "&first=1&per=10&count=-1");
  ASSERT_EQ(200, counted.Status);
  EXPECT_NE(std::string::npos, counted.Body.find("<span id=\"count\">25</span>")) << counted.Body;
  EXPECT_EQ(std::string::npos, counted.Body.find("<td>"));

  // With per=10, first=11 is page 2 of 3, since 25 records need 3 pages. It holds records 11 to
  // 20, from 08:11 to 08:20, and the time cell has a leading space.
  HttpReply second = AsViewer(range + "&first=11&per=10&count=25");
  ASSERT_EQ(200, second.Status);
  EXPECT_NE(std::string::npos, second.Body.find("<span id=\"page\">2/3</span>"));
  EXPECT_NE(std::string::npos, second.Body.find("<th>Date</th><th>Time</th>")) << second.Body;
  EXPECT_NE(std::string::npos,
            second.Body.find("<tr><td>07/14/2003</td><td> 08:11:00</td><td>111</td>"))
      << second.Body;
  EXPECT_NE(std::string::npos, second.Body.find("<td> 08:20:00</td>"));
  EXPECT_EQ(std::string::npos, second.Body.find("<td> 08:10:00</td>"));
  EXPECT_EQ(std::string::npos, second.Body.find("<td> 08:21:00</td>"));
  EXPECT_EQ(10, e2e::CountOf(second.Body, "<tr><td>07/14/2003</td>"));

  // The last page holds only the 5 records 21 to 25.
  HttpReply last = AsViewer(range + "&first=21&per=10&count=25");
  EXPECT_EQ(5, e2e::CountOf(last.Body, "<tr><td>07/14/2003</td>")) << last.Body;
  EXPECT_NE(std::string::npos, last.Body.find("<span id=\"page\">3/3</span>"));

  // "7/4/2003" is unpadded and so refused as a begin date.
  HttpReply bad = AsViewer("/Contents/datalog.asp?begin=7%2F4%2F2003&end=&first=1&per=10&count=-1");
  EXPECT_NE(std::string::npos, bad.Body.find("Error: aspPrintRecordCount, bad begin date!"))
      << bad.Body;
}

// Two months of one record a minute: the count, and pages at the start, in
// the middle and at the end, hold the records of their numbers.
TEST_F(WebDeviceE2E, DataLogPagesDeepInALongLog) {
  std::string prefix;
  ASSERT_NO_FATAL_FAILURE(DataLogPrefix(&prefix));
  // 60 days of 1440 minutes give 86400 records.
  const int kRecords = 60 * 24 * 60;
  std::string records;
  for (int i = 0; i < kRecords; ++i) {
    // The times are converted with gmtime_r, so the dates written are UTC. For example, i=0 gives
    // "2003/05/01 00:00:00,{1},{Normal}".
    const std::time_t when = 1051747200 + 60 * static_cast<std::time_t>(i);   // 2003/05/01
    std::tm tm{};
    gmtime_r(&when, &tm);
    char line[96];
    std::snprintf(line, sizeof line, "%04d/%02d/%02d %02d:%02d:00,{%d},{Normal}\n",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, i + 1);
    records += line;
  }
  const std::string dir = daemon.Dir().File("DataLog");
  { std::ofstream(dir + "/.tmp") << records; }
  fs::rename(dir + "/.tmp", dir + "/" + prefix + "001.txt");

  // The range covers May's 31 days and June 1 to 29: 60 days, so it holds all 86400 records.
  const std::string range = "/Contents/datalog.asp?begin=05%2F01%2F2003&end=06%2F29%2F2003";
  HttpReply counted = AsViewer(range + "&first=1&per=20&count=-1");
  ASSERT_EQ(200, counted.Status);
  EXPECT_NE(std::string::npos, counted.Body.find("<span id=\"count\">86400</span>"))
      << counted.Body.substr(0, 2000);
  // Record n lies n-1 minutes after the start. Record 43191 is 43190 minutes in, which is 29 days
  // and 1430 minutes, so 05/30 at 23:50. That page crosses midnight into 05/31, up to 00:09.
  // Record 86381 is 59 days and 1420 minutes in: 06/29 at 23:40.
  const struct {
    int first;
    const char* firstRow;
    const char* lastRow;
  } pages[] = {
      {1, "<tr><td>05/01/2003</td><td> 00:00:00</td><td>1</td>",
       "<tr><td>05/01/2003</td><td> 00:19:00</td><td>20</td>"},
      {43191, "<tr><td>05/30/2003</td><td> 23:50:00</td><td>43191</td>",
       "<tr><td>05/31/2003</td><td> 00:09:00</td><td>43210</td>"},
      {86381, "<tr><td>06/29/2003</td><td> 23:40:00</td><td>86381</td>",
       "<tr><td>06/29/2003</td><td> 23:59:00</td><td>86400</td>"},
  };
  for (const auto& page : pages) {
    HttpReply reply = AsViewer(range + "&first=" + std::to_string(page.first) +
                               "&per=20&count=86400");
    ASSERT_EQ(200, reply.Status);
    // Every data row's date starts with 0, here 05 or 06, while header rows use th. Counting
    // "<tr><td>0" therefore counts rows only.
    EXPECT_EQ(20, e2e::CountOf(reply.Body, "<tr><td>0")) << page.first;
    EXPECT_NE(std::string::npos, reply.Body.find(page.firstRow)) << page.first;
    EXPECT_NE(std::string::npos, reply.Body.find(page.lastRow)) << page.first;
  }
}

TEST_F(WebDeviceE2E, ExportTakesOnlyPlainNamesInsideTheExportDirectory) {
  // The five names are a parent path, an absolute path, an empty name, a hidden name and a
  // subdirectory, each refused.
  for (const char* name : {"../x", "/tmp/quellor-export-test", "", ".hidden", "a/b"}) {
    HttpReply reply = Post("admin", "formExportLogFile", Field("Export File Name", name));
    EXPECT_NE(std::string::npos, reply.Body.find("Error: Invalid file name!"))
        << name << ": " << reply.Body;
  }
  EXPECT_FALSE(daemon.Dir().Exists("x"));
  EXPECT_FALSE(fs::exists("/tmp/quellor-export-test"));

  HttpReply viewer = Post("viewer", "formExportLogFile", Field("Export File Name", "v.csv"));
  EXPECT_NE(std::string::npos, viewer.Body.find(kNoAccess));
  EXPECT_FALSE(daemon.Dir().Exists("Export/v.csv"));

  // The export waits for a data-log file, so there is something to write.
  ASSERT_TRUE(e2e::WaitUntil(60000, [&] { return !daemon.LogFiles("DataLog").empty(); }));
  HttpReply good = Post("admin", "formExportLogFile", Field("Export File Name", "log.csv"));
  EXPECT_NE(std::string::npos, good.Body.find("Successful")) << good.Body;
  // The answer says where the file is.
  EXPECT_NE(std::string::npos,
            good.Body.find("to the file log.csv in the folder " + daemon.Dir().File("Export") + "."))
      << good.Body;
  const std::string exported = daemon.Dir().Read("Export/log.csv");
  // The exported file must begin, at offset 0, with its Date,Time header line.
  EXPECT_EQ(0u, exported.find("Date,Time")) << exported;
  // An existing file is never replaced.
  HttpReply again = Post("admin", "formExportLogFile", Field("Export File Name", "log.csv"));
  EXPECT_NE(std::string::npos, again.Body.find("Error: Invalid file name!"));

  HttpReply purge = Post("viewer", "formPurgeDataLog", "");
  EXPECT_NE(std::string::npos, purge.Body.find(kNoAccess));
  // Purging the event log returns its result under the log files page's title.
  HttpReply purged = Post("admin", "formPurgeEventLog", "");
  EXPECT_NE(std::string::npos, purged.Body.find("Successful")) << purged.Body;
  EXPECT_NE(std::string::npos, purged.Body.find("<title>Quellor - Log files</title>"));
}

TEST_F(WebDeviceE2E, UsersFormReplacesTheListAndKeepsUntouchedPasswords) {
  const unsigned short port = daemon.WebPort();
  // The users form replaces the whole list. The read-only user is refused, and a list with no
  // administrator box ticked is rejected.
  HttpReply refused = Post("viewer", "formSetUsers", "name0=viewer&admin0=on");
  EXPECT_NE(std::string::npos, refused.Body.find(kNoAccess));

  HttpReply noAdmin = Post("admin", "formSetUsers", "name0=admin&name1=viewer");
  EXPECT_NE(std::string::npos,
            noAdmin.Body.find("Error:  At least 1 user must have administrative privileges!"))
      << noAdmin.Body;

  // Untouched password fields keep each user's own password; a new user
  // needs one.
  HttpReply added =
      Post("admin", "formSetUsers",
           "name0=admin&admin0=ON&name1=viewer&name3=carol&pass3=Carol-3&rpass3=Carol-3");
  EXPECT_NE(std::string::npos, added.Body.find("Successful")) << added.Body;
  EXPECT_EQ(200, webe2e::Get(port, "/Contents/schedules.asp", "viewer", kViewerPassword).Status);
  EXPECT_EQ(200, webe2e::Get(port, "/Contents/schedules.asp", "carol", "Carol-3").Status);
  EXPECT_EQ(200, AsAdmin("/Admin/logs.asp").Status);
  EXPECT_EQ(403, webe2e::Get(port, "/Admin/logs.asp", "carol", "Carol-3").Status);

  // Leaving viewer out removes that user, whatever its place; carol moves
  // up and keeps her password.
  HttpReply removed =
      Post("admin", "formSetUsers", "name0=admin&admin0=on&name1=&name2=carol&admin2=on");
  EXPECT_NE(std::string::npos, removed.Body.find("Successful")) << removed.Body;
  EXPECT_EQ(401, webe2e::Get(port, "/Contents/schedules.asp", "viewer", kViewerPassword).Status);
  EXPECT_EQ(200, webe2e::Get(port, "/Admin/logs.asp", "carol", "Carol-3").Status);
  const std::string users = daemon.Dir().Read("umconfig.txt");
  EXPECT_EQ(std::string::npos, users.find("viewer")) << users;
  // carol's password was set through the form, but it is not stored in clear in the user database.
  EXPECT_EQ(std::string::npos, users.find("Carol-3"));

  HttpReply mismatch =
      Post("admin", "formSetUsers", "name0=admin&admin0=on&name1=dave&pass1=a&rpass1=b");
  EXPECT_NE(std::string::npos, mismatch.Body.find("Error:  Passwords do not match for dave"));
  EXPECT_EQ(401, webe2e::Get(port, "/Contents/schedules.asp", "dave", "a").Status);
}

TEST_F(WebDeviceE2E, IniFormWritesTheNamedSection) {
  // KeyName names the section to write, and the other fields become keys in it. The test expects
  // neither KeyName nor SHOUTED to be written.
  HttpReply written = Post("admin", "formSetIniSettings",
                           Field("KeyName", "On Battery") + "&" + Field("Log Action", "1") + "&" +
                               Field("Delay", "30") + "&" + Field("SHOUTED", "no"));
  EXPECT_NE(std::string::npos, written.Body.find("Successful")) << written.Body;
  const std::string ini = daemon.Dir().Read("Quellor.ini");
  const std::size_t section = ini.find("[On Battery]");
  ASSERT_NE(std::string::npos, section) << ini;
  EXPECT_NE(std::string::npos, ini.find("Log Action=1", section));
  EXPECT_NE(std::string::npos, ini.find("Delay=30", section));
  EXPECT_EQ(std::string::npos, ini.find("SHOUTED"));
  EXPECT_EQ(std::string::npos, ini.find("KeyName"));

  HttpReply refused = Post("viewer", "formSetIniSettings", Field("KeyName", "Other") + "&x=1");
  EXPECT_NE(std::string::npos, refused.Body.find(kNoAccess));
  // The read-only post adds no section.
  EXPECT_EQ(std::string::npos, daemon.Dir().Read("Quellor.ini").find("[Other]"));
}

// The message of a result page whose text holds `text`, with its kind
// ("success", "error" or "warning"); "<none>" when there is none.
std::string MessageKind(const std::string& page, const std::string& text) {
  // Takes the first place the text occurs, then the nearest message div opening before it, and
  // returns its second class word. Example: '<div class="message error">Error: Invalid time!'
  // gives "error". If no closing quote follows, the rest of the page is returned.
  std::size_t at = page.find(text);
  if (at == std::string::npos) return "<none>";
  const std::string open = "<div class=\"message ";
  std::size_t div = page.rfind(open, at);
  if (div == std::string::npos) return "<none>";
  div += open.size();
  return page.substr(div, page.find('"', div) - div);
}

// The Referer decides the result page's title, as each case's title shows. A post without a
// Referer, or from a page of another kind, is titled after the form's own page. The kind of
// message must match what happened.
TEST_F(WebDeviceE2E, FormResultsAreTitledAfterTheirPageAndSayHowTheyWent) {
  struct Case {
    const char* page;   // the Referer; empty: none
    const char* form;
    std::string body;
    const char* title;
    const char* message;
    const char* kind;
  };
  // The two Web Port 0 cases send the same post. One checks the range text and the other the note
  // that the other fields were saved, both in an error message.
  const Case cases[] = {
      {"/Admin/alarms.asp?KeyName=Low%20Battery", "formSetIniSettings",
       "KeyName=Low+Battery&Shutdown_Enabled=true", "Alarm actions", "Successful", "success"},
      {"/Contents/schedules.asp", "formEditSchedule",
       "Event=-1&TYPE=1&DOW=8&Time=06%3A00&Action=0&ResartDelayUnits=1", "Schedules", "Successful",
       "success"},
      {"/Contents/schedules.asp", "formEditSchedule",
       "Event=-1&TYPE=1&DOW=8&Time=24%3A00&Action=0&ResartDelayUnits=1", "Schedules",
       "Error: Invalid time!", "error"},
      {"/Contents/schedules.asp", "formDeleteSchedule", "Event=0", "Schedules", "Successful",
       "success"},
      {"/CC/settings.asp", "formSetServerSettings", "Contact_Closure_UPS=0",
       "Contact-closure settings", "Successful", "success"},
      {"/Admin/settings.asp", "formSetServerSettings", Field("Web Port", "0"), "Settings",
       "Web port must be between 1 and 65535.", "error"},
      {"/Admin/settings.asp", "formSetServerSettings", Field("Web Port", "0"), "Settings",
       "the other fields were saved", "error"},
      {"", "formSetServerSettings", Field("Refresh Rate", "30"), "Settings", "Successful",
       "success"},
      {"/UPS/commands.asp", "formPerformCommand", "Command=", "UPS commands",
       "Error:  No command chosen", "error"},
      {"/UPS/settings.asp", "formSetUPSSettings", Field("Attached Devices", "Rack 2"),
       "UPS settings", "Successful", "success"},
      {"/Admin/users.asp", "formSetUsers", "name0=admin&admin0=on&name1=viewer", "Users",
       "Successful", "success"},
      {"/Admin/logs.asp", "formPurgeDataLog", "", "Log files", "Successful", "success"},
      {"/Admin/logs.asp", "formExportLogFile", Field("Export File Name", "a/b"), "Log files",
       "Error: Invalid file name!", "error"},
      // A page of another kind names no page title: the form's own page.
      {"/Contents/webtest.asp", "formSetIniSettings", "KeyName=On+Battery&Delay=5",
       "Alarm actions", "Successful", "success"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + " from " + c.page);
    // An empty page means a post with no Referer or Host header added.
    HttpReply reply = *c.page != '\0' ? PostFrom(c.page, c.form, c.body) : Post("admin", c.form, c.body);
    ASSERT_EQ(200, reply.Status) << reply.Body;
    // The title must appear both in the head's title and in the page's h1 heading.
    EXPECT_NE(std::string::npos, reply.Body.find(std::string("<title>Quellor - ") + c.title + "<"))
        << reply.Body;
    EXPECT_NE(std::string::npos,
              reply.Body.find(std::string("color=\"336699\">") + c.title + "</font></h1>"))
        << reply.Body;
    EXPECT_EQ(c.kind, MessageKind(reply.Body, c.message)) << reply.Body;
    // An error result must not also contain "Successful" anywhere.
    if (std::string(c.kind) == "error") {
      EXPECT_EQ(std::string::npos, reply.Body.find("Successful")) << reply.Body;
    }
  }
  // The alarm-actions result names the section that was saved.
  HttpReply saved = PostFrom("/Admin/alarms.asp", "formSetIniSettings", "KeyName=On+Battery&Delay=7");
  EXPECT_NE(std::string::npos, saved.Body.find("Section [On Battery]")) << saved.Body;
}

TEST_F(WebDeviceE2E, ARefusedSettingsWriteIsAnErrorNeverSuccessful) {
  struct Case {
    const char* what;
    const char* form;
    std::string body;
  };
  // Each case carries a line end or a bracket that would add a line, key or section to the ini.
  const Case cases[] = {
      {"a section name that would start another section", "formSetIniSettings",
       Field("KeyName", "On Battery]\n[Web Server") + "&" + Field("Port", "1")},
      {"a value with a line end", "formSetIniSettings",
       Field("KeyName", "On Battery") + "&" + Field("Delay", "5\r\n[Web Server]\r\nPort=1")},
      {"a key that would read as a section", "formSetIniSettings",
       Field("KeyName", "On Battery") + "&" + Field("[Web Server]", "1")},
      {"a server setting with a line end", "formSetServerSettings",
       Field("SMTP Server", "mail\n[Evil]")},
  };
  // The ini is read once before all cases. Every case must leave it identical to that, so no case
  // changes it, the first one included.
  const std::string before = daemon.Dir().Read("Quellor.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is posted from the alarms page, so the refusal shows as an error message on a
    // result page.
    HttpReply reply = PostFrom("/Admin/alarms.asp", c.form, c.body);
    ASSERT_EQ(200, reply.Status);
    EXPECT_EQ(std::string::npos, reply.Body.find("Successful")) << reply.Body;
    EXPECT_EQ("error", MessageKind(reply.Body, "Error:  The settings file refused the change"))
        << reply.Body;
    EXPECT_EQ(before, daemon.Dir().Read("Quellor.ini"));
  }
}

TEST_F(WebDeviceE2E, OneTimeScheduleKeepsItsDateAndItsOwnWeekday) {
  // 12/19/2036 is a Friday, whatever day the entry is made on.
  HttpReply added = Post("admin", "formEditSchedule",
                         "Event=-1&TYPE=0&Date=12%2F19%2F2036&DOW=2&Time=21%3A15&Action=0"
                         "&ResartDelayUnits=2&RestartDelay=45");
  ASSERT_NE(std::string::npos, added.Body.find("Successful")) << added.Body;
  // Written into the served copy while the daemon runs, to read entry 0's stored fields through
  // page functions.
  std::ofstream(webDir + "/Contents/schedule0.asp")
      << "[DAY]<% aspPrintServerVariable(\"Schedule Day\", \"0\"); %>[/DAY]"
         "[DATE]<% aspPrintServerVariable(\"Schedule Date\", \"0\"); %>[/DATE]"
         "[TYPE]<% aspPrintServerVariable(\"Schedule Type\", \"0\"); %>[/TYPE]";
  const std::string entry = AsViewer("/Contents/schedule0.asp").Body;
  EXPECT_EQ("Friday", Section(entry, "DAY")) << entry;
  EXPECT_EQ("12/19/2036", Section(entry, "DATE")) << entry;
  EXPECT_EQ("date", Section(entry, "TYPE")) << entry;

  // The list shows the date, and no restart delay for a shutdown.
  const std::string list = AsViewer("/Contents/schedules.asp").Body;
  // The restart-delay cell is empty for a shutdown, and the 45 sent as RestartDelay is not shown.
  EXPECT_NE(std::string::npos,
            list.find("<tr><td>12/19/2036</td><td>21:15</td><td>Shutdown</td><td></td>"))
      << list;
  EXPECT_EQ(std::string::npos, list.find("45 Seconds")) << list;
}

}  // namespace
