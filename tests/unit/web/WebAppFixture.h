// The application object started in-process from a scratch program
// directory (AppFixture), with its web server on 127.0.0.1 and a scratch
// web directory the test fills with pages. Requests go through real HTTP:
// the test thread pumps the server while a second thread is the client
// (WebFixture.h).
//
// Users: "boss" (group "Admin") and "viewer" (group "User"), added after
// start; the first-start set-up made the groups and access limits.
#ifndef QUELLOR_TESTS_UNIT_WEB_WEBAPPFIXTURE_H
#define QUELLOR_TESTS_UNIT_WEB_WEBAPPFIXTURE_H

#include <sys/stat.h>

#include <string>

#include "unit/app/AppFixture.h"
#include "unit/webkit/WebFixture.h"
#include "webkit.h"

constexpr char kBossPassword[] = "boss-Secret-7";
constexpr char kViewerPassword[] = "viewer-Secret-8";

class WebAppFixture : public AppFixture {
 protected:
  WebAppFixture() { ::mkdir(dir.File("Web").c_str(), 0755); }

  // Start() and the two users.
  void StartWithUsers() {
    Start();
    ASSERT_EQ(app->GetStartupError(), "");
    ASSERT_EQ(umAddUser("boss", kBossPassword, "Admin", 0, 0), 0);
    ASSERT_EQ(umAddUser("viewer", kViewerPassword, "User", 0, 0), 0);
  }

  // A page of the scratch web directory ("Contents/x.asp" and the like).
  void Page(const std::string& relative, const std::string& text) {
    std::string path = dir.File("Web/" + relative);
    std::string parent = path.substr(0, path.rfind('/'));
    ::mkdir(parent.c_str(), 0755);
    dir.Write("Web/" + relative, text);
  }

  webtest::Reply Get(const std::string& target, const std::string& user = "",
                     const std::string& password = "") {
    return webtest::Get(webPort, target, user, password);
  }
  webtest::Reply AsBoss(const std::string& target) { return Get(target, "boss", kBossPassword); }
  webtest::Reply AsViewer(const std::string& target) {
    return Get(target, "viewer", kViewerPassword);
  }
  // Forms run only when posted.
  webtest::Reply PostAsBoss(const std::string& target, const std::string& body = "") {
    return webtest::Post(webPort, target, body, "boss", kBossPassword);
  }
  // What one script block writes, fetched as boss (or as viewer).
  std::string Run(const std::string& script, bool asBoss = true) {
    Page("Contents/t.asp", "@@<%" + script + "%>@@");
    webtest::Reply reply = asBoss ? AsBoss("/Contents/t.asp") : AsViewer("/Contents/t.asp");
    EXPECT_EQ(reply.status, 200) << reply.body;
    std::string body = reply.body;
    std::size_t open = body.find("@@"), close = body.rfind("@@");
    if (open == std::string::npos || close == open) return body;
    return body.substr(open + 2, close - open - 2);
  }
};

#endif
