// A right taken away is gone at once: an administrator changes a user's
// password, demotes or deletes the user on the web page while that user
// has a logged-in command API session; the session can no longer write.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../api/ApiClient.h"
#include "../web/FirstStartUsers.h"
#include "../web/WebClient.h"
#include "support/DaemonLauncher.h"
#include "support/WaitUntil.h"
#include "webkit.h"

namespace {

using e2e::ApiClient;
using quellor::test::DaemonLauncher;
using quellor::test::HttpReply;

constexpr char kBossPassword[] = "Boss-Secret-1";
constexpr char kOpsPassword[] = "Ops-Secret-2";
constexpr int kReplyMs = 5000;

// "boss" edits the users; "ops" is the administrator whose rights change.
void WriteUsers(const std::string& path) {
  webe2e::WriteSiteUsers(path, {{"boss", kBossPassword, "Admin"}, {"ops", kOpsPassword, "Admin"}});
}

class RightsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteUsers(daemon.Dir().File("umconfig.txt"));
    daemon.Start();
    ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  }

  std::unique_ptr<ApiClient> OpsSession() {
    auto client = std::make_unique<ApiClient>(daemon.ApiPort());
    EXPECT_EQ("successfully connected", client->ReadLine(kReplyMs).value_or("<none>"));
    EXPECT_EQ("login(***, ***)=0", client->Ask(std::string("login(ops,") + kOpsPassword + ")"));
    return client;
  }

  // The users form as boss posts it: boss stays an administrator with his
  // password; the rest of the body says what becomes of ops.
  void SaveUsers(const std::string& opsFields) {
    const HttpReply saved =
        webe2e::Post(daemon.WebPort(), "/goform/formSetUsers",
                     "name0=boss&pass0=&rpass0=&admin0=ON" + opsFields, "boss", kBossPassword);
    ASSERT_EQ(saved.Status, 200);
    ASSERT_NE(saved.Body.find("Successful"), std::string::npos) << saved.Body;
  }

  DaemonLauncher daemon;
};

// A refused setvalue is answered before the device is looked at, so it
// needs no UPS: an administrator's reaches the device ("no device" here),
// a plain user's is refused with =7.
bool SetValueRefused(ApiClient& client) {
  const std::string reply = client.Ask("setvalue(Output Voltage, 230)", kReplyMs);
  return reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "=7") == 0;
}

TEST_F(RightsE2E, ADemotedUsersSessionLosesTheAdministratorsRightsAtOnce) {
  auto ops = OpsSession();
  ASSERT_FALSE(SetValueRefused(*ops));
  SaveUsers("&name1=ops&pass1=&rpass1=");
  EXPECT_TRUE(SetValueRefused(*ops));
  // Still a user: its own variables stay its own.
  EXPECT_EQ(ops->Ask("getuservar(Preference0)", kReplyMs).rfind("getuservar(Preference0)=0", 0), 0u);
}

TEST_F(RightsE2E, ASessionEndsWhenItsUserIsDeletedOrGivenANewPassword) {
  struct Case {
    const char* what;
    std::string opsFields;
  };
  const Case cases[] = {
      {"new password", "&name1=ops&pass1=Ops-New-3&rpass1=Ops-New-3&admin1=ON"},
      {"deleted", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveUsers("&name1=ops&pass1=" + std::string(kOpsPassword) + "&rpass1=" + kOpsPassword +
              "&admin1=ON");
    auto ops = OpsSession();
    ASSERT_EQ("setuservar(Preference1, before)=0", ops->Ask("setuservar(Preference1,before)"));
    SaveUsers(c.opsFields);
    ops->Send("setuservar(Preference1,after)\r\nsetvalue(Output Voltage, 230)\r\n");
    EXPECT_FALSE(ops->ReadLine(kReplyMs).has_value());
    EXPECT_TRUE(ops->WaitClosed(kReplyMs));
    EXPECT_EQ(daemon.Dir().Read("Quellor.ini").find("Preference1=after"), std::string::npos);
  }
}

}  // namespace
