// A read-only user's post to each of the administrator's forms, against the
// real daemon with a simulated Q1 UPS: answered 403 with the error page, and
// nothing is written, purged, exported or sent to the UPS. The same post
// from the administrator then changes what was watched, so that each case
// watches something the form does change.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../connect/SimulatedUps.h"
#include "../web/FirstStartUsers.h"
#include "../web/WebClient.h"
#include "support/DaemonLauncher.h"

namespace {

namespace fs = std::filesystem;
using quellor::test::HttpReply;

constexpr char kAdminPassword[] = "Forms-Admin-1";
constexpr char kViewerPassword[] = "Forms-Viewer-2";
constexpr char kNoAccess[] = "Error: You do not have required access priveleges!";

class RefusedFormsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    webe2e::WriteFirstStartUsers(daemon.Dir().File("umconfig.txt"), kAdminPassword,
                                 kViewerPassword);
    const std::string link = daemon.Dir().File("ups");
    ups = std::make_unique<e2e::SimulatedUps>(
        "q1-sim", link, std::vector<std::string>{"--baud", "2400", "--log", SimLogPath()});
    e2e::SetUpDaemon(daemon, link, {"libOrtivo.so"});
    daemon.Ini().Set("Comms", "Baud Rate", "2400").Set("Server", "Logging Interval", "1");
    daemon.Start();
    ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the MegaTech protocol", 30000))
        << daemon.Stderr();
    ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  }

  std::string SimLogPath() const { return daemon.Dir().File("sim.log"); }

  HttpReply Post(const std::string& user, const std::string& form, const std::string& body) {
    const char* password = user == "admin" ? kAdminPassword : kViewerPassword;
    return webe2e::Post(daemon.WebPort(), "/goform/" + form, body, user, password);
  }

  // Every file of the daemon's folder with its contents, but those that
  // grow while it runs: the trace and its echo, the simulator's log and
  // the data log (watched by its first record where it matters); and the
  // links to the build's program and messages, which are not the daemon's
  // to write (reading the sanitizer build's 30 MB program each time made
  // the test outlast its time limit on a busy machine).
  std::string Files() const {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(daemon.Dir().Path())) {
      if (entry.is_symlink() || !entry.is_regular_file()) continue;
      const std::string name = fs::relative(entry.path(), daemon.Dir().Path()).string();
      if (name == "sim.log" || name == "stderr.txt" || name == "stdout.txt" ||
          name.rfind("agtrace", 0) == 0 || name.rfind("DataLog", 0) == 0) {
        continue;
      }
      all += "== " + name + "\n" + daemon.Dir().Read(name);
    }
    return all;
  }

  std::string OldestDataRecord() const {
    const std::vector<std::string> records = daemon.DataLogRecords();
    return records.empty() ? std::string() : records.front();
  }

  int TestsAtTheUps() const { return e2e::CountOf(daemon.Dir().Read("sim.log"), "host> T\\r\n"); }

  quellor::test::DaemonLauncher daemon;
  std::unique_ptr<e2e::SimulatedUps> ups;
};

std::string Field(const std::string& name, const std::string& value) {
  return webe2e::FormEncode(name) + "=" + webe2e::FormEncode(value);
}

TEST_F(RefusedFormsE2E, AReadOnlyUsersPostToEachAdminFormIs403AndChangesNothing) {
  // The data log has a record to purge and export (the first refresh's).
  ASSERT_TRUE(e2e::WaitUntil(20000, [&] { return !daemon.DataLogRecords().empty(); }));
  const std::function<std::string()> files = [this] { return Files(); };
  const std::function<std::string()> dataLog = [this] { return OldestDataRecord(); };
  const std::function<std::string()> upsTests = [this] { return std::to_string(TestsAtTheUps()); };
  const struct {
    const char* form;
    std::string body;
    std::function<std::string()> watched;
  } cases[] = {
      {"formPerformCommand", Field("Command", "General Test"), upsTests},
      {"formSetUsers",
       "name0=admin&pass0=&rpass0=&admin0=ON&name1=viewer&pass1=&rpass1=&name2=dave&"
       "pass2=Dave-4&rpass2=Dave-4",
       files},
      {"formSetIniSettings", "KeyName=Low+Battery&Shutdown_Enabled=false", files},
      {"formSetServerSettings", Field("Refresh Rate", "33"), files},
      {"formSetUPSSettings", Field("Attached Devices", "Rack 4"), files},
      {"formExportLogFile", Field("Export File Name", "log.csv"), files},
      {"formEditSchedule", "Event=-1&TYPE=1&DOW=8&Time=06%3A00&Action=1&ResartDelayUnits=1", files},
      {"formDeleteSchedule", "Event=0", files},
      {"formPurgeDataLog", "", dataLog},
      {"formPurgeEventLog", "", files},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const std::string before = c.watched();
    const HttpReply refused = Post("viewer", c.form, c.body);
    EXPECT_EQ(403, refused.Status) << refused.Headers;
    EXPECT_NE(std::string::npos, refused.Body.find(kNoAccess)) << refused.Body;
    EXPECT_EQ(std::string::npos, refused.Body.find("Successful")) << refused.Body;
    // Whatever the form would start in the loop has had time to happen.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(before, c.watched());

    const HttpReply done = Post("admin", c.form, c.body);
    EXPECT_EQ(200, done.Status) << done.Headers;
    EXPECT_NE(std::string::npos, done.Body.find("Successful")) << done.Body;
    EXPECT_TRUE(e2e::WaitUntil(5000, [&] { return c.watched() != before; }))
        << "the administrator's post changed nothing watched";
  }
}

}  // namespace
