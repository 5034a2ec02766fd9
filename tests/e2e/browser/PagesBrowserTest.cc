// The pages an administrator uses to protect the server, and what a
// read-only user sees, in headless Chromium against the real daemon and a
// simulated Q1 UPS: the alarm-actions page sets up a shutdown that a power
// failure then runs, the Status page shows the UPS on battery, a schedule is
// changed in place, and a form's error page leads back to its page.
//
// The daemon's "osshutdown" is a test script that only records its call.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "CdpBrowser.h"
#include "KeepScreenshot.h"
#include "../web/FirstStartUsers.h"
#include "Q1Sim.h"
#include "e2e/Q1Daemon.h"
#include "support/DaemonLauncher.h"
#include "support/WaitUntil.h"
#include "support/ScratchDir.h"
#include "webkit.h"
#include "support/CountOf.h"

namespace {

// Fixes the poll interval at 100 ms so callers give only the limit. Returns true once done returns
// true, false when the limit passes first.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return quellor::test::WaitUntil(done, limit, std::chrono::milliseconds(100));
}

using namespace std::chrono_literals;
using browser::CdpBrowser;
using quellor::sim::PowerState;
using quellor::sim::Q1Sim;
using quellor::test::DaemonLauncher;
using quellor::test::ScratchDir;

// Written to umconfig.txt as the first-start users. Browse picks the administrator's password for
// "admin" and the viewer's for any other name.
constexpr char kAdminPassword[] = "Browser-Admin-Secret-7";
constexpr char kViewerPassword[] = "Browser-Viewer-Secret-8";

void WriteUsers(const std::string& path) {
  webe2e::WriteFirstStartUsers(path, kAdminPassword, kViewerPassword);
}

using quellor::test::CountOf;

// Each test gets a daemon talking to a simulated Q1 UPS, an osshutdown that only records its call,
// and at most one Chromium page at a time in page, made by Browse.
class PagesBrowserTest : public ::testing::Test {
 protected:
  // The users and the simulator exist before the daemon starts. The wait for "Connected to a UPS"
  // (up to 60 s) comes before the web port check, so every test begins with a connected UPS.
  void SetUp() override {
    if (browser::ChromiumPath().empty()) GTEST_SKIP() << "chromium is not installed";
    WriteUsers(daemon.Dir().File("umconfig.txt"));
    sim = e2e::StartQ1Ups(daemon);
    daemon.WriteRecordingOsShutdown();
    daemon.Ini().Set("Web Server", "Refresh Rate", "600");
    daemon.Start();
    ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS", 60000)) << daemon.Stderr();
    ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  }

  // The browser is ended before the simulator stops. sim stays null when SetUp skipped before
  // StartQ1Ups, hence the check.
  void TearDown() override {
    page.reset();
    if (sim) sim->Stop();
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(daemon.WebPort()) + path;
  }

  // A browser logged in as the user.
  void Browse(const std::string& user) {
    // Each user has a profile directory of its own under profiles. Any earlier browser is
    // destroyed only after the new one has been built and assigned.
    page = std::make_unique<CdpBrowser>(profiles.File(user));
    ASSERT_TRUE(page->Ready()) << page->LastError() << profiles.Read(user + ".stderr.txt");
    ASSERT_TRUE(page->LogIn(user, user == "admin" ? kAdminPassword : kViewerPassword))
        << page->LastError();
  }

  void Open(const std::string& path) {
    ASSERT_TRUE(page->Open(Url(path))) << path << ": " << page->LastError();
  }

  // Sets a form field of the page (by name) as a person would.
  void Fill(const std::string& name, const std::string& value) {
    // The script finds the first element with that name, sets its value and fires change so the
    // page's own handlers run (such as showing or hiding rows). It returns the value the field now
    // holds, or 'missing'. JsonQuote keeps quotes in the value inside the string literal.
    const std::string js = "(function(){var f=document.querySelector('[name=\"" + name +
                           "\"]'); if(!f) return 'missing'; f.value=" + browser::JsonQuote(value) +
                           "; f.dispatchEvent(new Event('change')); return f.value;})()";
    std::optional<std::string> set = page->Eval(js);
    ASSERT_TRUE(set.has_value()) << page->LastError();
    // Comparing the returned value catches a missing field and also a value the field did not
    // take, such as a select without that option.
    ASSERT_EQ(*set, value) << name;
  }

  // Keeps a PNG of the page among the test artefacts.
  void KeepScreenshot(const std::string& name) { browser::KeepScreenshot(*page, name); }

  // Read from disk at each call, so checks see what a form actually saved.
  std::string Ini() const { return daemon.Dir().Read("Quellor.ini"); }

  DaemonLauncher daemon;
  ScratchDir profiles{"quellor-chromium"};
  std::unique_ptr<Q1Sim> sim;
  std::unique_ptr<CdpBrowser> page;
};

TEST_F(PagesBrowserTest, AlarmActionsPageSetsUpTheShutdownThatALowBatteryRuns) {
  Browse("admin");
  Open("/Admin/alarms.asp");
  // Without an alarm chosen the page opens on Low Battery.
  ASSERT_TRUE(page->WaitForPage("/Admin/alarms.asp"));
  ASSERT_TRUE(WaitUntil([&] { return page->Text().find("Section [Low Battery]") != std::string::npos; },
                        20s))
      << page->Text();
  std::string text = page->Text();
  EXPECT_NE(text.find("On Battery"), std::string::npos) << text;   // the UPS's own alarms
  EXPECT_NE(text.find("-1: the server is not shut down"), std::string::npos) << text;
  // Before any change the Low Battery section has its shutdown off.
  EXPECT_EQ(*page->Eval("document.querySelector('[name=Shutdown_Enabled]').value"), "false");

  // The OS shuts down at once, the UPS is told to switch off after 120 s, and nothing is
  // broadcast.
  Fill("Shutdown_Enabled", "true");
  Fill("Shutdown_OS_Delay", "0");
  Fill("Shutdown_UPS_Delay", "120");
  Fill("Shutdown_OS_Message", "Low battery: shutting down");
  Fill("Broadcast_Enabled", "false");
  KeepScreenshot("alarm-actions");
  // The submit ends on the form handler's result page, not on alarms.asp.
  ASSERT_TRUE(page->NavigateBy("document.querySelector('#alarmForm input[type=submit]').click()",
                               "/goform/formSetIniSettings"))
      << page->LastError();
  text = page->Text();
  EXPECT_NE(text.find("Successful"), std::string::npos) << text;
  KeepScreenshot("alarm-actions-saved");

  const std::string ini = Ini();
  const std::size_t section = ini.find("[Low Battery]");
  ASSERT_NE(section, std::string::npos) << ini;
  // Each line is searched from the [Low Battery] header onward, so a match in an earlier section
  // does not count. Logging_Enabled=true was never filled, so it must be kept as it was.
  for (const char* line : {"Shutdown_Enabled=true", "Shutdown_OS_Delay=0", "Shutdown_UPS_Delay=120",
                           "Logging_Enabled=true", "Broadcast_Enabled=false"}) {
    EXPECT_NE(ini.find(line, section), std::string::npos) << line << "\n" << ini;
  }
  // The page reads back what it saved.
  ASSERT_TRUE(page->NavigateBy("document.querySelector('a.back').click()", "/Admin/alarms.asp"));
  ASSERT_TRUE(WaitUntil([&] { return page->Text().find("Section [Low Battery]") != std::string::npos; },
                        20s));
  EXPECT_EQ(*page->Eval("document.querySelector('[name=Shutdown_Enabled]').value"), "true");
  EXPECT_EQ(*page->Eval("document.querySelector('[name=Shutdown_UPS_Delay]').value"), "120");

  // The power fails, then the battery runs low.
  sim->SetPowerState(PowerState::kOnBattery);
  // After 2 s on battery no osshutdown.calls file exists, showing that being on battery alone does
  // not start this shutdown.
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(daemon.Dir().Exists("osshutdown.calls"));
  sim->SetPowerState(PowerState::kLowBattery);
  // The low battery makes the daemon send the UPS its shutdown command: the 120 s from
  // Shutdown_UPS_Delay arrives as 2.0 minutes.
  ASSERT_TRUE(WaitUntil([&] { return sim->LastShutdown().has_value(); }, 30s)) << daemon.Stderr();
  EXPECT_DOUBLE_EQ(sim->LastShutdown()->delayMinutes, 2.0);
  ASSERT_TRUE(WaitUntil([&] { return daemon.Dir().Exists("osshutdown.calls"); }, 30s))
      << daemon.Stderr();
  // One line means the recording script ran exactly once. The daemon must then exit within 30 s.
  EXPECT_EQ(daemon.Dir().Read("osshutdown.calls"), "called\n");
  EXPECT_TRUE(daemon.WaitExit(30000).has_value()) << "the daemon kept running";
}

TEST_F(PagesBrowserTest, StatusPageShowsTheUpsOnBatteryAndItsAlarm) {
  Browse("viewer");
  Open("/Contents/status.asp");
  // Read straight after Open while the simulated UPS is on line: no "On battery:" banner yet.
  std::string text = page->Text();
  EXPECT_NE(text.find("Connected"), std::string::npos) << text;
  EXPECT_EQ(text.find("On battery:"), std::string::npos) << text;
  EXPECT_NE(text.find("Battery charge"), std::string::npos) << text;
  KeepScreenshot("status-on-line");

  sim->SetPowerState(PowerState::kOnBattery);
  // The banner comes from the UPS's alarms and the table from the last poll
  // of its values: a page may be served between the two, so wait for both.
  std::optional<std::string> source;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Each try reloads the page, because the banner and the table can change at different
        // times.
        if (!page->Open(Url("/Contents/status.asp"))) return false;
        text = page->Text();
        // Keeps only the rows of table.power whose first cell reads "Output source". Each becomes
        // "className|second cell text", and the rows are joined with commas.
        source = page->Eval(
            "Array.from(document.querySelectorAll('table.power tr')).filter(function(r){"
            "return r.cells[0].textContent==='Output source';}).map(function(r){"
            "return r.className + '|' + r.cells[1].textContent;}).join()");
        // Both the banner and the table row must agree before the loop stops; either one alone
        // could come from a page served between the two updates.
        return text.find("On battery:") != std::string::npos && source.has_value() &&
               source->find("Battery") != std::string::npos;
      },
      30s))
      << text;
  // The output source reads Battery, flagged in words beside the colour,
  // and the alarm is listed as active.
  ASSERT_TRUE(source.has_value()) << page->LastError();
  // "warning|" means the row's class ends in warning, while "on battery" must also appear in the
  // cell's words.
  EXPECT_NE(source->find("warning|"), std::string::npos) << *source;
  EXPECT_NE(source->find("Battery"), std::string::npos) << *source;
  EXPECT_NE(source->find("on battery"), std::string::npos) << *source;
  // The text of each item in ul.alarms, joined with '|'.
  std::optional<std::string> alarms = page->Eval(
      "Array.from(document.querySelectorAll('ul.alarms li')).map(function(l){"
      "return l.textContent;}).join('|')");
  ASSERT_TRUE(alarms.has_value());
  EXPECT_NE(alarms->find("On Battery"), std::string::npos) << *alarms;
  // The connection facts stay below.
  EXPECT_NE(text.find("Baud rate"), std::string::npos) << text;
  KeepScreenshot("status-on-battery");
}

TEST_F(PagesBrowserTest, ScheduleIsChangedInPlace) {
  Browse("admin");
  Open("/Contents/schedules.asp");
  // TYPE 1 with DOW 3 is listed as "Every Wednesday" below.
  Fill("TYPE", "1");
  Fill("DOW", "3");
  Fill("Time", "22:15");
  Fill("Action", "1");
  // Action 1 was set with a change event, which must have unhidden restartRow before RestartDelay
  // is filled.
  EXPECT_EQ(*page->Eval("String(document.getElementById('restartRow').hidden)"), "false");
  Fill("RestartDelay", "5");
  Fill("ResartDelayUnits", "1");
  Fill("OSShutdown", "1");
  Fill("ShutdownDelay", "90");
  ASSERT_TRUE(page->NavigateBy("document.getElementById('saveSchedule').click()",
                               "/goform/formEditSchedule"))
      << page->LastError();
  ASSERT_NE(page->Text().find("Successful"), std::string::npos) << page->Text();

  Open("/Contents/schedules.asp");
  std::string text = page->Text();
  EXPECT_NE(text.find("Every Wednesday"), std::string::npos) << text;
  EXPECT_NE(text.find("22:15"), std::string::npos) << text;
  // "5 Minutes" comes from RestartDelay 5 with ResartDelayUnits 1. "yes, given 90 s" comes from
  // OSShutdown 1 with ShutdownDelay 90.
  EXPECT_NE(text.find("5 Minutes"), std::string::npos) << text;
  EXPECT_NE(text.find("yes, given 90 s"), std::string::npos) << text;

  // The first edit button in table.schedules opens the entry's form on the same path.
  ASSERT_TRUE(page->NavigateBy("document.querySelector('table.schedules a.button').click()",
                               "/Contents/schedules.asp"));
  ASSERT_TRUE(WaitUntil([&] { return page->Text().find("Change schedule") != std::string::npos; },
                        20s))
      << page->Text();
  // The form holds the stored entry.
  EXPECT_EQ(*page->Eval("document.querySelector('[name=Time]').value"), "22:15");
  EXPECT_EQ(*page->Eval("document.querySelector('[name=DOW]').value"), "3");
  EXPECT_EQ(*page->Eval("document.querySelector('[name=ResartDelayUnits]').value"), "1");
  EXPECT_EQ(*page->Eval("document.querySelector('[name=OSShutdown]').value"), "1");
  EXPECT_EQ(*page->Eval("document.querySelector('[name=ShutdownDelay]').value"), "90");
  KeepScreenshot("schedule-edit");

  // Saving the edited form must replace the entry, not add one: 22:15 is gone and exactly one edit
  // button remains.
  Fill("Time", "06:30");
  Fill("DOW", "8");
  ASSERT_TRUE(page->NavigateBy("document.getElementById('saveSchedule').click()",
                               "/goform/formEditSchedule"));
  ASSERT_NE(page->Text().find("Successful"), std::string::npos) << page->Text();
  Open("/Contents/schedules.asp");
  text = page->Text();
  EXPECT_NE(text.find("Every Day"), std::string::npos) << text;
  EXPECT_NE(text.find("06:30"), std::string::npos) << text;
  EXPECT_EQ(text.find("22:15"), std::string::npos) << text;
  std::optional<std::string> rows =
      page->Eval("document.querySelectorAll('table.schedules a.button').length");
  // value_or("?") turns a failed Eval into a failed comparison instead of reading an empty
  // optional.
  EXPECT_EQ(rows.value_or("?"), "1");
  KeepScreenshot("schedules-admin");
}

TEST_F(PagesBrowserTest, OneTimeScheduleShowsItsDateAndNoRestartForAShutdown) {
  Browse("admin");
  Open("/Contents/schedules.asp");
  // A new entry is a one-time shutdown: its date, no weekday, no restart.
  const char* rows =
      "['dateRow','dayRow','restartRow'].map(function(id){"
      "return id + '=' + (document.getElementById(id).hidden ? 'hidden' : 'shown');}).join(' ')";
  // A new form is a one-time entry, so only the date row is shown.
  EXPECT_EQ(page->Eval(rows).value_or(""), "dateRow=shown dayRow=hidden restartRow=hidden");
  Fill("Date", "12/19/2036");   // a Friday
  Fill("Time", "21:15");
  ASSERT_TRUE(page->NavigateBy("document.getElementById('saveSchedule').click()",
                               "/goform/formEditSchedule"));
  ASSERT_NE(page->Text().find("Successful"), std::string::npos) << page->Text();

  Open("/Contents/schedules.asp");
  std::string text = page->Text();
  EXPECT_NE(text.find("12/19/2036"), std::string::npos) << text;
  ASSERT_TRUE(page->NavigateBy("document.querySelector('table.schedules a.button').click()",
                               "/Contents/schedules.asp"));
  ASSERT_TRUE(WaitUntil([&] { return page->Text().find("Change schedule") != std::string::npos; },
                        20s))
      << page->Text();
  EXPECT_EQ(*page->Eval("document.querySelector('[name=Date]').value"), "12/19/2036");
  EXPECT_EQ(*page->Eval("document.querySelector('[name=TYPE]').value"), "0");
  EXPECT_EQ(page->Eval(rows).value_or(""), "dateRow=shown dayRow=hidden restartRow=hidden");
  // The weekday kept with the entry is the date's own.
  EXPECT_EQ(*page->Eval("document.querySelector('[name=DOW]').value"), "5");
  for (int width : {1280, 800}) {
    ASSERT_TRUE(page->SetWidth(width)) << page->LastError();
    KeepScreenshot("schedule-once-edit-" + std::to_string(width));
  }
  // Choosing a weekly restart shows the day and the delay instead.
  Fill("TYPE", "1");
  Fill("Action", "1");
  EXPECT_EQ(page->Eval(rows).value_or(""), "dateRow=hidden dayRow=shown restartRow=shown");
}

// A one-time entry whose moment has passed would be listed, then dropped
// unrun; a UPS that switches off 30 s after the server's shutdown begins
// may cut it before it has halted.
TEST_F(PagesBrowserTest, SchedulesPageRefusesAPastDateAndWarnsOfAShortUPSDelay) {
  Browse("admin");
  // The kind of the result page's message holding the text.
  auto kindOf = [&](const std::string& text) {
    return page->Eval("(function(){var m=Array.from(document.querySelectorAll('.message'))"
                      ".filter(function(e){return e.textContent.indexOf(" +
                      browser::JsonQuote(text) + ")>=0;})[0]; return m ? m.className : 'none';})()")
        .value_or("?");
  };
  // Both widths submit the same two forms, so the valid entry is stored twice.
  for (int width : {1280, 800}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(page->SetWidth(width)) << page->LastError();
    const std::string w = "-" + std::to_string(width);

    Open("/Contents/schedules.asp");
    Fill("TYPE", "0");
    // A date that has passed must be refused on the result page with an error-class message and no
    // success.
    Fill("Date", "01/01/2020");
    Fill("Time", "10:00");
    ASSERT_TRUE(page->NavigateBy("document.getElementById('saveSchedule').click()",
                                 "/goform/formEditSchedule"));
    EXPECT_EQ(kindOf("Error: The date 01/01/2020 at 10:00 has passed: a one-time schedule must "
                     "lie in the future."),
              "message error")
        << page->Text();
    EXPECT_EQ(page->Text().find("Successful"), std::string::npos) << page->Text();
    KeepScreenshot("schedule-past-date" + w);

    Open("/Contents/schedules.asp");
    Fill("TYPE", "0");
    Fill("Date", "12/19/2036");
    Fill("Time", "21:15");
    Fill("OSShutdown", "1");
    // A 30 s delay is saved, but the result carries a warning-class message beside the success.
    Fill("ShutdownDelay", "30");
    ASSERT_TRUE(page->NavigateBy("document.getElementById('saveSchedule').click()",
                                 "/goform/formEditSchedule"));
    EXPECT_EQ(kindOf("Successful"), "message success") << page->Text();
    EXPECT_EQ(kindOf("the UPS will cut the power just 30 s after the server's shutdown begins"),
              "message warning")
        << page->Text();
    KeepScreenshot("schedule-short-ups-delay" + w);
  }
  // Checked once after both widths: the ini holds no entry 0 with the fields of the refused date.
  EXPECT_EQ(Ini().find("Type_0=0\nAction_0=0\nMonth_0=0\nDay_0=1\nYear_0=120"), std::string::npos)
      << Ini();
}

TEST_F(PagesBrowserTest, ChangedPagesAtBothWidths) {
  Browse("admin");
  // The "Logged in as" line lies inside the bar, whatever the width.
  const char* whoInBar =
      "(function(){var t=document.querySelector('.top').getBoundingClientRect();"
      "var w=document.querySelector('.top .who').getBoundingClientRect();"
      "return w.top>=t.top && w.bottom<=t.bottom && w.left>=t.left && w.right<=t.right"
      " ? 'inside' : 'bar '+JSON.stringify(t)+' who '+JSON.stringify(w);})()";
  // The colour of the result page's message holding the text.
  auto colourOf = [&](const std::string& text) {
    // Gives the computed colour of the first .message containing the text, for example "rgb(26,
    // 127, 55)". Gives 'none' when no message matches and '?' when Eval fails.
    return page->Eval("(function(){var m=Array.from(document.querySelectorAll('.message'))"
                      ".filter(function(e){return e.textContent.indexOf(" +
                      browser::JsonQuote(text) +
                      ")>=0;})[0]; return m ? getComputedStyle(m).color : 'none';})()")
        .value_or("?");
  };
  // The computed colours expected for success messages (green) and error messages (red).
  const std::string green = "rgb(26, 127, 55)", red = "rgb(179, 38, 30)";
  for (int width : {1280, 800}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(page->SetWidth(width)) << page->LastError();
    const std::string w = "-" + std::to_string(width);

    for (const char* path : {"/Contents/status.asp", "/Admin/alarms.asp?KeyName=Low%20Battery"}) {
      Open(path);
      EXPECT_EQ(page->Eval(whoInBar).value_or(""), "inside") << path;
    }
    KeepScreenshot("alarm-actions" + w);

    // The loop leaves the Low Battery alarm page open. Submitting it unchanged must succeed and
    // keep the "Alarm actions" heading.
    ASSERT_TRUE(page->NavigateBy("document.querySelector('#alarmForm input[type=submit]').click()",
                                 "/goform/formSetIniSettings"));
    EXPECT_EQ(page->Eval("document.querySelector('h1').textContent").value_or(""), "Alarm actions");
    EXPECT_EQ(colourOf("Successful"), green);
    KeepScreenshot("alarm-actions-saved" + w);

    Open("/Contents/schedules.asp");
    // 24:00 is refused as an invalid time, and the result keeps the Schedules heading.
    Fill("Time", "24:00");
    ASSERT_TRUE(page->NavigateBy("document.getElementById('saveSchedule').click()",
                                 "/goform/formEditSchedule"));
    EXPECT_EQ(page->Eval("document.querySelector('h1').textContent").value_or(""), "Schedules");
    EXPECT_EQ(colourOf("Error: Invalid time!"), red);
    KeepScreenshot("schedule-error" + w);

    Open("/Admin/logs.asp");
    // The name differs per width (browser-1280.csv, then browser-800.csv) so the second export
    // does not reuse the first one's file.
    Fill("Export File Name", "browser" + w + ".csv");
    ASSERT_TRUE(page->NavigateBy("document.querySelector('form input[type=submit]').click()",
                                 "/goform/formExportLogFile"));
    // The success message names the Export folder inside the daemon's directory.
    EXPECT_EQ(colourOf("in the folder " + daemon.Dir().File("Export")), green) << page->Text();
    KeepScreenshot("export" + w);

    Open("/UPS/commands.asp");
    // Submitting with no command chosen must give a red error and no "Internal Error" page.
    ASSERT_TRUE(page->NavigateBy("document.querySelector('form input[type=submit]').click()",
                                 "/goform/formPerformCommand"));
    EXPECT_EQ(colourOf("No command chosen"), red) << page->Text();
    EXPECT_EQ(page->Text().find("Internal Error"), std::string::npos) << page->Text();
    KeepScreenshot("command-none" + w);

    // The log pages say in words which date is not one.
    Open("/Contents/datalog.asp?begin=13/01/2026&end=");
    ASSERT_TRUE(WaitUntil(
        [&] { return page->Text().find("Not a date of the form MM/DD/YYYY") != std::string::npos; },
        20s))
        << page->Text();
    EXPECT_NE(page->Text().find("\"13/01/2026\" after From"), std::string::npos) << page->Text();
    KeepScreenshot("datalog-bad-date" + w);
    Open("/Contents/eventlog.asp");
    ASSERT_TRUE(WaitUntil(
        [&] { return page->Text().find("From the first record to now.") != std::string::npos; },
        20s))
        << page->Text();
    // Without dates the event log covers everything and does not say "Dates valid".
    EXPECT_EQ(page->Text().find("Dates valid"), std::string::npos);
    KeepScreenshot("eventlog" + w);
  }
}

TEST_F(PagesBrowserTest, ReadOnlyUserSeesNoButtonsThatWouldFail) {
  // An entry to list.
  Browse("admin");
  // As the administrator, one entry is stored for the viewer to see.
  Open("/Contents/schedules.asp");
  // A one-time entry must lie ahead; the form offers today's date.
  Fill("Date", "12/19/2036");
  Fill("Time", "03:00");
  ASSERT_TRUE(page->NavigateBy("document.getElementById('saveSchedule').click()",
                               "/goform/formEditSchedule"));
  ASSERT_NE(page->Text().find("Successful"), std::string::npos) << page->Text();

  // The viewer's browser replaces the administrator's and uses its own profile.
  Browse("viewer");
  const char* countControls =
      "document.querySelectorAll('input[type=submit], button, a.button, form').length";
  for (const char* path : {"/Contents/schedules.asp", "/Contents/status.asp", "/UPS/commands.asp",
                           "/UPS/settings.asp", "/UPS/variables.asp"}) {
    SCOPED_TRACE(path);
    Open(path);
    std::string links = page->Eval("Array.from(document.querySelectorAll('.top a')).map("
                                   "function(a){return a.textContent;}).join('|')")
                            .value_or("");
    EXPECT_EQ(links.find("Alarm actions"), std::string::npos) << links;
    EXPECT_EQ(links.find("Users"), std::string::npos) << links;
    // Only the schedules page must have none of these controls. The commands page is left out of
    // the submit check, and the other pages must have no submit input.
    if (std::string(path) == "/Contents/schedules.asp") {
      EXPECT_NE(page->Text().find("03:00"), std::string::npos) << page->Text();
      EXPECT_EQ(page->Eval(countControls).value_or("?"), "0")
          << page->Eval("Array.from(document.querySelectorAll('input[type=submit], button, "
                        "a.button, form')).map(function(e){return e.outerHTML;}).join()")
                 .value_or("");
      KeepScreenshot("schedules-read-only");
    } else if (std::string(path) != "/UPS/commands.asp") {
      EXPECT_EQ(page->Eval("document.querySelectorAll('input[type=submit]').length").value_or("?"),
                "0");
    }
  }
  // An administrator's page, opened by address, says it is not for this
  // user instead of asking for a login.
  Open("/Admin/alarms.asp");
  EXPECT_NE(page->Text().find("this user may not open this page"), std::string::npos)
      << page->Text();
  EXPECT_NE(page->Text().find("Logged in as viewer"), std::string::npos) << page->Text();
  EXPECT_EQ(page->Eval("document.querySelectorAll('.top a').length > 0").value_or(""), "true");
  KeepScreenshot("admin-page-refused");
}

TEST_F(PagesBrowserTest, FormErrorPageLeadsBackToItsPage) {
  Browse("admin");
  Open("/Contents/schedules.asp");
  Fill("Time", "24:00");
  ASSERT_TRUE(page->NavigateBy("document.getElementById('saveSchedule').click()",
                               "/goform/formEditSchedule"))
      << page->LastError();
  std::string text = page->Text();
  EXPECT_NE(text.find("Error: Invalid time!"), std::string::npos) << text;
  EXPECT_EQ(text.find("Successful"), std::string::npos) << text;
  // The result keeps the site's frame: its navigation and the link back.
  EXPECT_NE(text.find("Event log"), std::string::npos) << text;
  // The back link points at the page whose form was submitted.
  EXPECT_EQ(page->Eval("document.querySelector('a.back').getAttribute('href')").value_or(""),
            "/Contents/schedules.asp");
  KeepScreenshot("form-error");
  ASSERT_TRUE(page->NavigateBy("document.querySelector('a.back').click()", "/Contents/schedules.asp"))
      << page->LastError();
  EXPECT_NE(page->Text().find("Shutdown and restart schedules"), std::string::npos);
  // No "Edit" anywhere shows that the refused entry was not stored.
  EXPECT_EQ(CountOf(page->Text(), "Edit"), 0) << page->Text();   // nothing was stored
}

}  // namespace

namespace {

// The contact-closure pages, with the daemon reading the lines of a
// simulator's pty (a pty has no modem lines: the battery reads OK and the
// output source Normal).
class ContactClosureBrowserTest : public ::testing::Test {
 protected:
  // Here the simulator is started directly on a pty at daemon.Dir().File("ups"), and Contact
  // Closure UPS=1 switches the daemon to reading its lines.
  void SetUp() override {
    if (browser::ChromiumPath().empty()) GTEST_SKIP() << "chromium is not installed";
    WriteUsers(daemon.Dir().File("umconfig.txt"));
    Q1Sim::Options options;
    options.linkPath = daemon.Dir().File("ups");
    sim = std::make_unique<Q1Sim>(options);
    sim->Start();
    daemon.Ini().Set("Comms", "Port", options.linkPath).Set("Server", "Contact Closure UPS", "1");
    daemon.Start();
    ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  }
  void TearDown() override {
    page.reset();
    if (sim) sim->Stop();
  }

  DaemonLauncher daemon;
  ScratchDir profiles{"quellor-chromium"};
  std::unique_ptr<Q1Sim> sim;
  std::unique_ptr<CdpBrowser> page;
};

TEST_F(ContactClosureBrowserTest, LineStatesAndSettingsPages) {
  // Logs in without Browse, which belongs to the other fixture.
  page = std::make_unique<CdpBrowser>(profiles.File("admin"));
  ASSERT_TRUE(page->Ready()) << page->LastError();
  ASSERT_TRUE(page->LogIn("admin", kAdminPassword));
  const std::string base = "http://127.0.0.1:" + std::to_string(daemon.WebPort());
  // Screenshots here go through CdpBrowser::Screenshot directly, so the directory is made first.
  std::filesystem::create_directories(QUELLOR_SCREENSHOT_DIR);
  const std::string shots = QUELLOR_SCREENSHOT_DIR;

  ASSERT_TRUE(page->Open(base + "/CC/status.asp")) << page->LastError();
  std::string text;
  // Reloads until the line states show OK and Normal, for up to 30 s.
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!page->Open(base + "/CC/status.asp")) return false;
        text = page->Text();
        return text.find("OK") != std::string::npos && text.find("Normal") != std::string::npos;
      },
      30s))
      << text;
  EXPECT_NE(text.find("raises the alarm On Battery"), std::string::npos) << text;
  EXPECT_NE(text.find("Contact closure"), std::string::npos) << text;   // in the navigation
  EXPECT_TRUE(page->Screenshot(shots + "/cc-status.png"));

  ASSERT_TRUE(page->Open(base + "/CC/settings.asp"));
  // The settings form shows the mode as 1, as written to the ini in SetUp.
  EXPECT_EQ(page->Eval("document.querySelector('[name=Contact_Closure_UPS]').value").value_or(""),
            "1");
  EXPECT_TRUE(page->Screenshot(shots + "/cc-settings.png"));

  // The UPS pages give way to a notice that keeps the navigation.
  ASSERT_TRUE(page->Open(base + "/UPS/variables.asp"));
  text = page->Text();
  EXPECT_NE(text.find("Alarm actions"), std::string::npos) << text;
  EXPECT_NE(text.find("Back"), std::string::npos) << text;
  EXPECT_TRUE(page->Screenshot(shots + "/ups-notice.png"));

  // The alarm-actions page offers the two contact-closure alarms.
  ASSERT_TRUE(page->Open(base + "/Admin/alarms.asp?KeyName=On%20Battery"));
  text = page->Text();
  EXPECT_NE(text.find("Section [On Battery]"), std::string::npos) << text;
  EXPECT_NE(text.find("(contact closure)"), std::string::npos) << text;
}

}  // namespace
