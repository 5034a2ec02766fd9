// The daemon's web interface over real HTTP on 127.0.0.1: logins and roles,
// the status, settings and users pages, the kit's user forms, and escaping
// of outside text.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "WebClient.h"
#include "support/DaemonLauncher.h"
#include "support/CountOf.h"
#include "support/WaitUntil.h"

namespace {

using quellor::test::DaemonLauncher;
using quellor::test::HttpReply;

// Upper bound in milliseconds on waiting for the daemon to serve, and also on polling the UPS page
// for the port's error reason in the parameterised test.
constexpr int kServeBoundMs = 20000;
// Given to the daemon as its first administrator password at start. The users test later checks
// that this text appears in no page, file or stream.
constexpr char kAdminPassword[] = "Admin-First-Secret-1";
constexpr char kViewerPassword[] = "Viewer-Secret-2";

using quellor::test::CountOf;

// Each test starts the daemon itself rather than in SetUp, so a test can set ini values first.
// OutsideTextIsEscaped and PortNoticeE2E depend on that.
class WebE2E : public ::testing::Test {
 protected:
  // The debug settings make the daemon write a trace. The users test needs it to be non-empty, so
  // its check for absent passwords covers real content. An ASSERT failure here returns only from
  // this helper, so the caller's later steps still run.
  void StartDaemon() {
    daemon.Ini()
        .Set("Web Server", "Initial Admin Password", kAdminPassword)
        .Set("Debug", "On", "1")
        .Set("Debug", "Level", "3");
    daemon.Start();
    ASSERT_TRUE(daemon.WaitUntilServing(kServeBoundMs)) << daemon.Stderr();
  }

  HttpReply AsAdmin(const std::string& path) {
    return webe2e::Get(daemon.WebPort(), path, "admin", kAdminPassword);
  }
  HttpReply AsViewer(const std::string& path) {
    return webe2e::Get(daemon.WebPort(), path, "viewer", kViewerPassword);
  }
  // Puts the arguments in the order webe2e::Post takes them: path, body, user, password.
  HttpReply PostAs(const std::string& user, const std::string& password, const std::string& path,
                   const std::string& body) {
    return webe2e::Post(daemon.WebPort(), path, body, user, password);
  }

  // Adds the read-only user through the kit's form and saves the database.
  void AddViewer() {
    // group=User makes the new account read-only, which the status page later shows as "read
    // only". passconf repeats the password, as the kit's form requires.
    HttpReply added = PostAs("admin", kAdminPassword, "/goform/AddUser",
                             std::string("user=viewer&password=") + kViewerPassword +
                                 "&passconf=" + kViewerPassword + "&group=User&enabled=on");
    ASSERT_EQ(added.Status, 200) << added.Body;
    ASSERT_NE(added.Body.find("User viewer added."), std::string::npos) << added.Body;
    // Adding a user is followed by a save; until then the tests treat the new login as
    // unconfirmed.
    HttpReply saved = PostAs("admin", kAdminPassword, "/goform/SaveUserManagement", "");
    ASSERT_NE(saved.Body.find("Saved."), std::string::npos) << saved.Body;
  }

  // One launcher per test, so each test gets its own directory, ini and ports.
  DaemonLauncher daemon;
};

// Checks the index page without a login, refusals for missing or wrong credentials, and how the
// status page differs between the administrator and the read-only user.
TEST_F(WebE2E, LoginIsRequiredAndRolesDecideWhatIsShown) {
  StartDaemon();
  AddViewer();
  unsigned short port = daemon.WebPort();

  // The index page is open to all.
  HttpReply index = webe2e::Get(port, "/");
  EXPECT_EQ(index.Status, 200);
  EXPECT_NE(index.Body.find("2.00.03"), std::string::npos) << index.Body;

  // No credentials, a wrong password and an unknown user are each answered with 401, not with the
  // page.
  EXPECT_EQ(webe2e::Get(port, "/Contents/status.asp").Status, 401);
  EXPECT_EQ(webe2e::Get(port, "/Contents/status.asp", "admin", "wrong").Status, 401);
  EXPECT_EQ(webe2e::Get(port, "/Contents/status.asp", "nobody", kAdminPassword).Status, 401);

  HttpReply admin = AsAdmin("/Contents/status.asp");
  ASSERT_EQ(admin.Status, 200) << admin.Body;
  EXPECT_NE(admin.Body.find("Logged in as admin (administrator)"), std::string::npos)
      << admin.Body;
  EXPECT_NE(admin.Body.find("/Admin/settings.asp"), std::string::npos);
  EXPECT_NE(admin.Body.find("No UPS connected"), std::string::npos);
  // The status page reports the daemon's API port, so the number is looked up from the launcher,
  // not hard-coded.
  EXPECT_NE(admin.Body.find(std::to_string(daemon.ApiPort())), std::string::npos);

  HttpReply viewer = AsViewer("/Contents/status.asp");
  ASSERT_EQ(viewer.Status, 200) << viewer.Body;
  EXPECT_NE(viewer.Body.find("Logged in as viewer (read only)"), std::string::npos)
      << viewer.Body;
  // The read-only user is not even shown a link to the settings page, besides being refused it
  // below.
  EXPECT_EQ(viewer.Body.find("/Admin/settings.asp"), std::string::npos);

  // Pages under /Admin/ are the administrators' only.
  EXPECT_EQ(AsViewer("/Admin/settings.asp").Status, 403);
  EXPECT_EQ(AsViewer("/Admin/users.asp").Status, 403);
  EXPECT_EQ(AsAdmin("/Admin/users.asp").Status, 200);
}

// Looks at the settings form's Web Port field and at its two drop-down lists, baud rate and serial
// port.
TEST_F(WebE2E, SettingsPageShowsSettingsPortsAndBaudRates) {
  StartDaemon();
  HttpReply settings = AsAdmin("/Admin/settings.asp");
  ASSERT_EQ(settings.Status, 200) << settings.Body;
  EXPECT_NE(settings.Body.find("name=\"Web Port\" size=\"6\" value=\"" +
                               std::to_string(daemon.WebPort()) + "\""),
            std::string::npos)
      << settings.Body;
  // The baud-rate list runs from its name attribute to the next closing select tag. If that tag
  // were missing, the subtraction would give a huge length and substr would simply take the rest
  // of the body.
  std::size_t baud = settings.Body.find("name=\"Baud Rate\"");
  ASSERT_NE(baud, std::string::npos);
  std::string rates = settings.Body.substr(baud, settings.Body.find("</select>", baud) - baud);
  // The configured rate first, kept when the form is saved as it stands,
  // then the twelve rates with the configured one marked.
  EXPECT_EQ(CountOf(rates, "<option"), 13) << rates;
  EXPECT_NE(rates.find("<option value=\"9600\">9600 (unchanged)</option>"), std::string::npos)
      << rates;
  // Exactly one option may carry selected, the listed 9600, so the browser opens on that rate.
  EXPECT_EQ(CountOf(rates, " selected"), 1) << rates;
  EXPECT_NE(rates.find("<option value=\"9600\" selected>9600</option>"), std::string::npos)
      << rates;
  // The configured serial port does not exist, so no listed port is marked
  // and the browser keeps the first option, the configured port.
  std::size_t ports = settings.Body.find("name=\"Comm Port\"");
  ASSERT_NE(ports, std::string::npos);
  std::string list = settings.Body.substr(ports, settings.Body.find("</select>", ports) - ports);
  EXPECT_EQ(CountOf(list, " selected"), 0) << list;
  // This is the path the settings page must show as the configured port, marked "(unchanged)".
  // This test sets no port itself.
  std::string configured = daemon.Dir().File("no-serial-port");
  EXPECT_NE(list.find("<option value=\"" + configured + "\">" + configured + " (unchanged)"),
            std::string::npos)
      << list;
}

// A read-only user's post must neither reach the ini nor report success. The same post from the
// administrator must do both and show up on the settings page.
TEST_F(WebE2E, OnlyAnAdministratorChangesASetting) {
  StartDaemon();
  AddViewer();
  HttpReply refused =
      PostAs("viewer", kViewerPassword, "/goform/formSetServerSettings", "Refresh+Rate=33");
  // The ini is read straight from the daemon's directory, so the check covers what was stored, not
  // just the reply.
  EXPECT_EQ(daemon.Dir().Read("Quellor.ini").find("Refresh Rate=33"), std::string::npos);
  EXPECT_EQ(refused.Body.find("Successful"), std::string::npos) << refused.Body;

  HttpReply changed =
      PostAs("admin", kAdminPassword, "/goform/formSetServerSettings", "Refresh+Rate=33");
  EXPECT_NE(changed.Body.find("Successful"), std::string::npos) << changed.Body;
  EXPECT_NE(daemon.Dir().Read("Quellor.ini").find("Refresh Rate=33"), std::string::npos);
  // The settings page, reloaded, must show the new value in its Refresh Rate field.
  EXPECT_NE(AsAdmin("/Admin/settings.asp").Body.find("name=\"Refresh Rate\" size=\"6\" value=\"33\""),
            std::string::npos);
}

// Covers user adds and deletes through the kit's forms and role checks. At the end it searches
// every output for the three passwords in clear.
TEST_F(WebE2E, UsersAreAddedAndRemovedAndNoClearPasswordIsKeptAnywhere) {
  StartDaemon();
  AddViewer();
  const std::string secret = "Carol-Secret-3";
  HttpReply refused = PostAs("viewer", kViewerPassword, "/goform/AddUser",
                             "user=carol&password=" + secret + "&passconf=" + secret +
                                 "&group=Admin&enabled=on");
  // The read-only user asks for an administrator named carol; no "added" text may appear, and
  // carol cannot log in.
  EXPECT_EQ(refused.Body.find("added"), std::string::npos) << refused.Body;
  EXPECT_EQ(webe2e::Get(daemon.WebPort(), "/Contents/status.asp", "carol", secret).Status, 401);

  HttpReply added = PostAs("admin", kAdminPassword, "/goform/AddUser",
                           "user=carol&password=" + secret + "&passconf=" + secret +
                               "&group=User&enabled=on");
  EXPECT_NE(added.Body.find("User carol added."), std::string::npos) << added.Body;
  // The save's reply is not checked here. The login at the next line is what shows the add took
  // effect.
  PostAs("admin", kAdminPassword, "/goform/SaveUserManagement", "");
  EXPECT_EQ(webe2e::Get(daemon.WebPort(), "/Contents/status.asp", "carol", secret).Status, 200);

  // The users page lists every user, and shows no password.
  HttpReply users = AsAdmin("/Admin/users.asp");
  ASSERT_EQ(users.Status, 200);
  // The users page numbers its rows, and the administrator comes first as slot 0.
  EXPECT_NE(users.Body.find("name=\"name0\" size=\"16\" value=\"admin\""), std::string::npos)
      << users.Body;
  EXPECT_NE(users.Body.find("value=\"viewer\""), std::string::npos);
  EXPECT_NE(users.Body.find("value=\"carol\""), std::string::npos);
  // Only the administrator's admin box is ticked, because viewer and carol were both added with
  // group=User.
  EXPECT_EQ(CountOf(users.Body, " checked"), 1) << users.Body;   // admin only

  HttpReply deleted = PostAs("admin", kAdminPassword, "/goform/DeleteUser", "user=carol");
  EXPECT_NE(deleted.Body.find("User carol deleted."), std::string::npos) << deleted.Body;
  PostAs("admin", kAdminPassword, "/goform/SaveUserManagement", "");
  EXPECT_EQ(webe2e::Get(daemon.WebPort(), "/Contents/status.asp", "carol", secret).Status, 401);
  EXPECT_EQ(AsAdmin("/Admin/users.asp").Body.find("carol"), std::string::npos);

  // The daemon is stopped before its files, trace and streams are read, so they are read after it
  // has exited.
  daemon.Stop();
  // The users page body is included too: a listed password would show up there.
  std::string everything = users.Body + daemon.Dir().Read("Quellor.ini") +
                           daemon.Dir().Read("umconfig.txt") + daemon.TraceFile() +
                           daemon.Stderr() + daemon.Stdout();
  for (const std::string& password : {std::string(kAdminPassword), std::string(kViewerPassword),
                                      secret}) {
    EXPECT_EQ(everything.find(password), std::string::npos) << password;
  }
  // These two checks show the searched files and trace really hold content. Without them an empty
  // read would pass the password checks above.
  EXPECT_NE(daemon.Dir().Read("umconfig.txt").find("viewer"), std::string::npos);
  EXPECT_FALSE(daemon.TraceFile().empty());
}

// Posts the users form with empty password fields for the two existing users and a new third user.
// The existing logins must survive unchanged.
TEST_F(WebE2E, TheUsersFormKeepsPasswordsThatAreLeftEmpty) {
  StartDaemon();
  AddViewer();
  // Slot 0 the administrator, slot 1 the viewer, both without new passwords;
  // slot 2 a new user.
  std::string body =
      "name0=admin&pass0=&rpass0=&admin0=ON&name1=viewer&pass1=&rpass1=&name2=dave&pass2=Dave-4&"
      "rpass2=Dave-4";
  // The read-only user's post is refused, as the following 401 for dave shows.
  HttpReply refused = PostAs("viewer", kViewerPassword, "/goform/formSetUsers", body);
  EXPECT_EQ(webe2e::Get(daemon.WebPort(), "/Contents/status.asp", "dave", "Dave-4").Status, 401);
  HttpReply saved = PostAs("admin", kAdminPassword, "/goform/formSetUsers", body);
  EXPECT_NE(saved.Body.find("Successful"), std::string::npos) << saved.Body;
  // Both old passwords still work after the save, so empty fields left them as they were.
  EXPECT_EQ(AsAdmin("/Contents/status.asp").Status, 200);
  EXPECT_EQ(AsViewer("/Contents/status.asp").Status, 200);
  EXPECT_EQ(webe2e::Get(daemon.WebPort(), "/Contents/status.asp", "dave", "Dave-4").Status, 200);
  daemon.Stop();
  std::string files = daemon.Dir().Read("Quellor.ini") + daemon.Dir().Read("umconfig.txt") +
                      daemon.TraceFile();
  // dave's password was set through the form, yet it must not appear in the ini, the user database
  // or the trace.
  EXPECT_EQ(files.find("Dave-4"), std::string::npos);
}

TEST_F(WebE2E, OutsideTextIsEscaped) {
  // These ini values are set before StartDaemon, which adds its own settings and then starts the
  // daemon. The port is a path whose file name is itself markup.
  daemon.Ini()
      .Set("Server", "SMTP Address", "<script>alert('mail')</script>")
      .Set("Comms", "Port", daemon.Dir().File("<b>no&port</b>"));
  StartDaemon();
  HttpReply status = AsAdmin("/Contents/status.asp");
  ASSERT_EQ(status.Status, 200);
  // The raw tag must be absent. The escaped form shows that <, >, ' and & become &lt;, &gt;, &#39;
  // and &amp;.
  EXPECT_EQ(status.Body.find("<script>alert"), std::string::npos) << status.Body;
  EXPECT_NE(status.Body.find("&lt;script&gt;alert(&#39;mail&#39;)&lt;/script&gt;"),
            std::string::npos)
      << status.Body;
  EXPECT_NE(status.Body.find("&lt;b&gt;no&amp;port&lt;/b&gt;"), std::string::npos) << status.Body;

  // The last error (the port cannot be opened) names the port: escaped too.
  HttpReply notice = AsAdmin("/UPS/anything.asp");
  EXPECT_EQ(notice.Status, 200);
  EXPECT_EQ(notice.Body.find("<b>no&port"), std::string::npos) << notice.Body;
}

// Without a device, the UPS and contact-closure pages answer 200 with a notice instead of their
// content. They still require a login.
TEST_F(WebE2E, UPSPagesShowTheNoticeWithoutADevice) {
  StartDaemon();
  HttpReply notice = AsAdmin("/UPS/status.asp");
  EXPECT_EQ(notice.Status, 200);
  // The notice's grey background and Back link identify it as the no-device notice, not the UPS
  // page itself.
  EXPECT_NE(notice.Body.find("bgcolor=\"#E7E7E7\""), std::string::npos) << notice.Body;
  EXPECT_NE(notice.Body.find(">Back<"), std::string::npos) << notice.Body;
  HttpReply cc = AsAdmin("/CC/status.asp");
  EXPECT_NE(cc.Body.find("No Contact Closure UPS Connected"), std::string::npos) << cc.Body;
  EXPECT_EQ(webe2e::Get(daemon.WebPort(), "/UPS/status.asp").Status, 401);
}

// The notice behind "No UPS connected" gives the system's reason the port
// did not open and what to look at.
struct PortCase {
  // Name of the port file inside the daemon's directory.
  const char* port;
  // True if a plain file is written at that name, so the path exists but is not a tty.
  bool isFile;
  // The text the system gives for the failed open, which the notice must quote.
  const char* reason;
};

// Reuses WebE2E's daemon and helpers, with one PortCase per instance.
class PortNoticeE2E : public WebE2E, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortNoticeE2E, SaysWhyThePortDidNotOpenAndWhatToCheck) {
  const PortCase& c = GetParam();
  // The plain file must exist before the daemon starts and tries to open the port.
  if (c.isFile) daemon.Dir().Write(c.port, "not a tty\n");
  daemon.Ini().Set("Comms", "Port", daemon.Dir().File(c.port));
  StartDaemon();
  HttpReply notice;
  // The server may be serving before the open has failed and been recorded. The page is therefore
  // polled every 100 ms until it shows the reason, up to kServeBoundMs.
  ASSERT_TRUE(quellor::test::WaitUntil(
      [&] {
        notice = AsAdmin("/UPS/");
        return notice.Body.find(c.reason) != std::string::npos;
      },
      std::chrono::milliseconds(kServeBoundMs), std::chrono::milliseconds(100)))
      << notice.Body;
  EXPECT_NE(notice.Body.find("cannot be opened or set to"), std::string::npos) << notice.Body;
  // The notice names the full configured path and wraps the system's reason in a bold element of
  // class bad.
  EXPECT_NE(notice.Body.find(std::string("The serial port ") + daemon.Dir().File(c.port) +
                             " said: <b class=\"bad\">" + c.reason + "</b>"),
            std::string::npos)
      << notice.Body;
  // Besides the reason, the notice points at the ini key, the dialout group and the by-id device
  // paths.
  EXPECT_NE(notice.Body.find("<code>[Comms] Port</code>"), std::string::npos);
  EXPECT_NE(notice.Body.find("<code>dialout</code>"), std::string::npos);
  EXPECT_NE(notice.Body.find("/dev/serial/by-id/"), std::string::npos);
}

// One case for a path that does not exist and one for a regular file, each with the reason text
// its open gives.
INSTANTIATE_TEST_SUITE_P(Ports, PortNoticeE2E,
                         ::testing::Values(PortCase{"no-serial-port", false,
                                                    "No such file or directory"},
                                           PortCase{"plain-file", true, "not a serial port"}));

}  // namespace
