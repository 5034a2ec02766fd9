// What a new user sees before any UPS answers, in headless Chromium against
// the real daemon with a serial port that does not exist: the page behind
// the Status page's "No UPS connected" link, and the event log page asked
// for dates that are not dates. Screenshots at 1280 and 800 px are kept in
// the test artefacts.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CdpBrowser.h"
#include "KeepScreenshot.h"
#include "../web/FirstStartUsers.h"
#include "support/DaemonLauncher.h"
#include "support/ScratchDir.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using browser::CdpBrowser;
using quellor::test::DaemonLauncher;
using quellor::test::ScratchDir;

// The administrator's password is used by LogIn below. The viewer's password is only written to
// umconfig.txt, so that the first-start users file is complete.
constexpr char kAdminPassword[] = "NoUps-Admin-Secret-3";
constexpr char kViewerPassword[] = "NoUps-Viewer-Secret-4";

// Each test gets a new daemon that no UPS can answer, plus one Chromium page logged in as admin.
// SetUp skips the test before anything starts when no Chromium binary is found.
class NoUpsBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (browser::ChromiumPath().empty()) GTEST_SKIP() << "chromium is not installed";
    webe2e::WriteFirstStartUsers(daemon.Dir().File("umconfig.txt"), kAdminPassword,
                                 kViewerPassword);
    daemon.Ini().Set("Web Server", "Refresh Rate", "600");
    daemon.Start();  // its port is a path that does not exist
    ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
    page = std::make_unique<CdpBrowser>(profiles.File("admin"));
    // Ready is false when the browser did not start or no page was attached. The browser's stderr,
    // kept beside its profile, is added to the failure message.
    ASSERT_TRUE(page->Ready()) << page->LastError() << profiles.Read("admin.stderr.txt");
    ASSERT_TRUE(page->LogIn("admin", kAdminPassword)) << page->LastError();
  }

  // Resetting the page runs CdpBrowser's destructor, which ends the browser while the daemon is
  // still up.
  void TearDown() override { page.reset(); }

  void Open(const std::string& path) {
    const std::string url = "http://127.0.0.1:" + std::to_string(daemon.WebPort()) + path;
    ASSERT_TRUE(page->Open(url)) << path << ": " << page->LastError();
  }

  // Polls the visible text every 100 ms for up to 20 s. Returns true as soon as the text appears
  // and false if it never does.
  bool WaitForText(const std::string& text) {
    return quellor::test::WaitUntil([&] { return page->Text().find(text) != std::string::npos; },
                                    20s, 100ms);
  }

  void KeepScreenshot(const std::string& name) { browser::KeepScreenshot(*page, name); }

  DaemonLauncher daemon;
  ScratchDir profiles{"quellor-chromium"};
  std::unique_ptr<CdpBrowser> page;
};

TEST_F(NoUpsBrowserTest, TheWhyLinkShowsThePortsReasonAndWhatToCheck) {
  // Each width is set before the page is opened, so the text checks and the screenshot both see
  // the layout at that width.
  for (int width : {1280, 800}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(page->SetWidth(width)) << page->LastError();
    Open("/Contents/status.asp");
    ASSERT_TRUE(WaitForText("No UPS connected")) << page->Text();
    // Clicks the first link inside .banner, then waits until a page under /UPS/ has loaded.
    ASSERT_TRUE(page->NavigateBy("document.querySelector('.banner a').click()", "/UPS/"));
    ASSERT_TRUE(WaitForText("No such file or directory")) << page->Text();
    const std::string text = page->Text();
    // The reason must name the configured port in full: the path "no-serial-port" inside the
    // daemon's directory.
    EXPECT_NE(text.find("The serial port " + daemon.Dir().File("no-serial-port") +
                        " said: No such file or directory."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[Comms] Port"), std::string::npos) << text;
    EXPECT_NE(text.find("dialout"), std::string::npos) << text;
    KeepScreenshot("no-ups-why-" + std::to_string(width));
  }
}

TEST_F(NoUpsBrowserTest, EventLogWithBadDatesSaysSoAndNothingElse) {
  for (int width : {1280, 800}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(page->SetWidth(width)) << page->LastError();
    // begin is written day first (13 is no month) and end is 30 February, so both dates are
    // invalid and both must be named.
    Open("/Contents/eventlog.asp?begin=13/01/2026&end=2026-02-30&first=1&per=20&count=-1");
    ASSERT_TRUE(WaitForText("Not a date of the form MM/DD/YYYY")) << page->Text();
    const std::string text = page->Text();
    EXPECT_NE(text.find("\"13/01/2026\" after From and \"2026-02-30\" after to; no records are "
                        "shown."),
              std::string::npos)
        << text;
    // Nothing of the record listing may show: no "Records:" line, no unexpanded
    // aspPrintRecordCount token, no "page 1/0" pager.
    EXPECT_EQ(text.find("Records:"), std::string::npos) << text;
    EXPECT_EQ(text.find("aspPrintRecordCount"), std::string::npos) << text;
    EXPECT_EQ(text.find("page 1/0"), std::string::npos) << text;
    KeepScreenshot("eventlog-bad-dates-" + std::to_string(width));
  }
}

}  // namespace
