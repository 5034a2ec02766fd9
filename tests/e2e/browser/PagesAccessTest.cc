// Who reaches the alarm-actions, contact-closure, schedule and status pages,
// over real HTTP on 127.0.0.1: anonymous, read-only and administrator, each
// under the path spellings that must name the same page. The daemon runs in
// contact-closure mode on a simulator's pty, so the /CC/ pages are served.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../web/FirstStartUsers.h"
#include "../web/WebClient.h"
#include "Q1Sim.h"
#include "support/DaemonLauncher.h"
#include "webkit.h"

namespace {

using quellor::sim::Q1Sim;
using quellor::test::DaemonLauncher;
using quellor::test::HttpReply;

constexpr char kAdminPassword[] = "Access-Admin-Secret-3";
constexpr char kViewerPassword[] = "Access-Viewer-Secret-4";
constexpr char kNoAccess[] = "Error: You do not have required access priveleges!";

void WriteUsers(const std::string& path) {
  webe2e::WriteFirstStartUsers(path, kAdminPassword, kViewerPassword);
}

// The same page under other spellings: doubled and dot segments, an
// encoded letter of the area, an encoded slash after it.
std::vector<std::string> Spellings(const std::string& path) {
  const std::size_t slash = path.find('/', 1);
  const std::string area = path.substr(1, slash - 1);
  const std::string rest = path.substr(slash + 1);
  char hex[4];
  std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(area[0]));
  return {path,
          "/" + path,
          "/." + path,
          "/" + area + "//./" + rest,
          "/" + std::string(hex) + area.substr(1) + "/" + rest,
          "/" + area + "%2f" + rest};
}

// The page as a browser renders it: HTML comments dropped (the pages keep
// the parts a role may not use in comments).
std::string Rendered(std::string body) {
  for (std::size_t open = body.find("<!--"); open != std::string::npos; open = body.find("<!--")) {
    std::size_t close = body.find("-->", open + 4);
    body.erase(open, close == std::string::npos ? std::string::npos : close + 3 - open);
  }
  return body;
}

// The answer carries a login challenge, which makes a browser prompt.
bool AsksForLogin(const HttpReply& reply) {
  std::string headers = reply.Headers;
  for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return headers.find("\nwww-authenticate:") != std::string::npos;
}

class PagesAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteUsers(daemon.Dir().File("umconfig.txt"));
    Q1Sim::Options options;
    options.linkPath = daemon.Dir().File("ups");
    sim = std::make_unique<Q1Sim>(options);
    sim->Start();
    daemon.Ini()
        .Set("Comms", "Port", options.linkPath)
        .Set("Server", "Contact Closure UPS", "1")
        .Set("Low Battery", "Shutdown_Enabled", "true");
    daemon.Start();
    ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  }
  void TearDown() override {
    if (sim) sim->Stop();
  }

  HttpReply As(const std::string& user, const std::string& path) {
    if (user.empty()) return webe2e::Get(daemon.WebPort(), path);
    return webe2e::Get(daemon.WebPort(), path, user,
                       user == "admin" ? kAdminPassword : kViewerPassword);
  }

  DaemonLauncher daemon;
  std::unique_ptr<Q1Sim> sim;
};

TEST_F(PagesAccessTest, EachRoleReachesExactlyItsPagesUnderEverySpelling) {
  struct Page {
    const char* path;
    int viewerStatus;
    const char* content;   // a text of the page itself
  };
  const Page pages[] = {
      {"/Admin/alarms.asp", 403, "Alarm actions"},
      {"/CC/status.asp", 200, "Contact-closure UPS"},
      {"/CC/settings.asp", 200, "Contact-closure settings"},
      {"/Contents/schedules.asp", 200, "Shutdown and restart schedules"},
      {"/Contents/status.asp", 200, "<h1>Status</h1>"},
  };
  for (const Page& page : pages) {
    for (const std::string& spelling : Spellings(page.path)) {
      SCOPED_TRACE(spelling);
      HttpReply anonymous = As("", spelling);
      EXPECT_EQ(401, anonymous.Status);
      EXPECT_TRUE(AsksForLogin(anonymous)) << anonymous.Headers;
      EXPECT_EQ(std::string::npos, anonymous.Body.find(page.content));
      // A read-only user is told the page is not for them, never asked to
      // log in again.
      HttpReply viewer = As("viewer", spelling);
      EXPECT_EQ(page.viewerStatus, viewer.Status);
      EXPECT_FALSE(AsksForLogin(viewer)) << viewer.Headers;
      EXPECT_EQ(page.viewerStatus == 200, viewer.Body.find(page.content) != std::string::npos);
      if (page.viewerStatus == 403) {
        EXPECT_NE(std::string::npos, viewer.Body.find("this user may not open this page"))
            << viewer.Body;
        // In the site's frame, with the way to the user's own pages.
        EXPECT_NE(std::string::npos, viewer.Body.find("href=\"/Contents/status.asp\""))
            << viewer.Body;
      }
      HttpReply admin = As("admin", spelling);
      EXPECT_EQ(200, admin.Status);
      EXPECT_NE(std::string::npos, admin.Body.find(page.content)) << admin.Body;
    }
  }
}

TEST_F(PagesAccessTest, ReadOnlyUsersGetNoAdministrationFormsAndChangeNothing) {
  HttpReply viewer = As("viewer", "/CC/settings.asp");
  ASSERT_EQ(200, viewer.Status);
  EXPECT_NE(std::string::npos, viewer.Body.find("Only administrators can change these settings."));
  EXPECT_EQ(std::string::npos, Rendered(viewer.Body).find("<form")) << viewer.Body;
  HttpReply admin = As("admin", "/CC/settings.asp");
  EXPECT_NE(std::string::npos, admin.Body.find("name=\"Contact_Closure_UPS\"")) << admin.Body;
  EXPECT_EQ(std::string::npos, admin.Body.find("Only administrators")) << admin.Body;
  // The line states and their alarms; the links to the alarm actions for
  // administrators only.
  HttpReply status = As("viewer", "/CC/status.asp");
  EXPECT_NE(std::string::npos, status.Body.find("raises the alarm Low Battery")) << status.Body;
  EXPECT_EQ(std::string::npos, status.Body.find("/Admin/alarms.asp")) << status.Body;
  EXPECT_NE(std::string::npos, As("admin", "/CC/status.asp").Body.find("/Admin/alarms.asp?KeyName=Low Battery"));

  // A stored schedule: listed for both, with its buttons for the
  // administrator only.
  for (const char* os : {"0", "1"}) {
    HttpReply added = webe2e::Post(
        daemon.WebPort(), "/goform/formEditSchedule",
        std::string("Event=-1&TYPE=1&DOW=8&Time=04:05&Action=0&ResartDelayUnits=2&OSShutdown=") + os,
        "admin", kAdminPassword);
    ASSERT_NE(std::string::npos, added.Body.find("Successful")) << added.Body;
  }
  const std::string viewerList = Rendered(As("viewer", "/Contents/schedules.asp").Body);
  int rows = 0;
  for (std::size_t at = viewerList.find("04:05"); at != std::string::npos;
       at = viewerList.find("04:05", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(2, rows) << viewerList;
  for (const char* control : {"formDeleteSchedule", "formEditSchedule", "Event=0#edit", "<form"}) {
    EXPECT_EQ(std::string::npos, viewerList.find(control)) << control << "\n" << viewerList;
  }
  const std::string adminList = Rendered(As("admin", "/Contents/schedules.asp").Body);
  for (const char* control : {"formDeleteSchedule", "formEditSchedule", "Event=1#edit"}) {
    EXPECT_NE(std::string::npos, adminList.find(control)) << control << "\n" << adminList;
  }

  const std::string before = daemon.Dir().Read("Quellor.ini");
  const std::string body = "KeyName=Low+Battery&Shutdown_Enabled=false";
  HttpReply refused = webe2e::Post(daemon.WebPort(), "/goform/formSetIniSettings", body, "viewer",
                                   kViewerPassword);
  EXPECT_EQ(403, refused.Status);
  EXPECT_NE(std::string::npos, refused.Body.find(kNoAccess)) << refused.Body;
  EXPECT_EQ(std::string::npos, refused.Body.find("Successful"));
  EXPECT_EQ(401, webe2e::Post(daemon.WebPort(), "/goform/formSetIniSettings", body).Status);
  EXPECT_EQ(before, daemon.Dir().Read("Quellor.ini"));

  HttpReply saved = webe2e::Post(daemon.WebPort(), "/goform/formSetIniSettings", body, "admin",
                                 kAdminPassword);
  EXPECT_NE(std::string::npos, saved.Body.find("Successful")) << saved.Body;
  EXPECT_NE(std::string::npos, daemon.Dir().Read("Quellor.ini").find("Shutdown_Enabled=false"));
}

TEST_F(PagesAccessTest, NoticePagesKeepTheNavigationAndTheRefresh) {
  // In contact-closure mode the /UPS/ pages give way to a notice.
  HttpReply notice = As("viewer", "/UPS/variables.asp");
  ASSERT_EQ(200, notice.Status);
  EXPECT_NE(std::string::npos, notice.Body.find("<div class=\"top\">")) << notice.Body;
  EXPECT_NE(std::string::npos, notice.Body.find("href=\"/CC/status.asp\"")) << notice.Body;
  EXPECT_NE(std::string::npos, notice.Body.find("http-equiv=\"refresh\"")) << notice.Body;
  EXPECT_NE(std::string::npos, notice.Body.find(">Back<")) << notice.Body;
  EXPECT_EQ(std::string::npos, notice.Body.find("/Admin/alarms.asp")) << notice.Body;
  EXPECT_NE(std::string::npos, As("admin", "/UPS/variables.asp").Body.find("/Admin/alarms.asp"));
}

}  // namespace
