// The settings file against the real daemon: a read-only user's variables
// cannot grow it past their bounds, and a file made unreadable while the
// daemon runs still leaves the shutdown on a low battery in force.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../Q1Daemon.h"
#include "../api/ApiClient.h"
#include "../web/FirstStartUsers.h"
#include "../web/WebClient.h"
#include "support/CountOf.h"
#include "support/DaemonLauncher.h"
#include "support/WaitUntil.h"

namespace {

using e2e::ApiClient;
using quellor::sim::PowerState;
using quellor::test::CountOf;
using quellor::test::DaemonLauncher;
using quellor::test::WaitUntil;
using namespace std::chrono_literals;

constexpr char kAdminPassword[] = "Settings-Admin-1";
constexpr char kViewerPassword[] = "Settings-Viewer-2";
// The bounds the README gives: a user variable's key and value lengths, the
// keys per user, and the largest settings file that is read.
constexpr std::size_t kMaxKeyLength = 64;
constexpr std::size_t kMaxValueLength = 255;
constexpr std::size_t kMaxUserVariables = 32;
constexpr off_t kMaxReadableFile = 64L * 1024 * 1024;

// The web users, a simulated Q1 UPS and an "osshutdown" that records its
// calls, for a daemon that is yet to start.
std::unique_ptr<quellor::sim::Q1Sim> UpsWithUsersAndARecordingOsShutdown(DaemonLauncher& daemon) {
  webe2e::WriteFirstStartUsers(daemon.Dir().File("umconfig.txt"), kAdminPassword, kViewerPassword);
  auto ups = e2e::StartQ1Ups(daemon);
  daemon.WriteRecordingOsShutdown();
  return ups;
}

std::size_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

TEST(SettingsE2E, AReadOnlyUsersVariablesStayWithinTheirBounds) {
  DaemonLauncher daemon;
  webe2e::WriteFirstStartUsers(daemon.Dir().File("umconfig.txt"), kAdminPassword, kViewerPassword);
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  const std::size_t before = FileSize(daemon.IniPath());

  ApiClient client(daemon.ApiPort());
  ASSERT_EQ("successfully connected", client.ReadLine().value_or("<none>"));
  ASSERT_EQ("login(***, ***)=0", client.Ask(std::string("login(viewer,") + kViewerPassword + ")"));
  const std::string value(kMaxValueLength, 'v');
  int accepted = 0, refused = 0;
  for (std::size_t i = 0; i < kMaxUserVariables + 20; ++i) {
    const std::string reply = client.Ask("setuservar(Key" + std::to_string(i) + "," + value + ")");
    if (reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "=0") == 0) ++accepted;
    if (reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "=3") == 0) ++refused;
  }
  EXPECT_EQ(client.Ask("setuservar(Key0," + value + "v)"), "setuservar(Key0, " + value + "v)=3");
  EXPECT_EQ(client.Ask("setuservar(" + std::string(kMaxKeyLength + 1, 'k') + ",v)"),
            "setuservar(" + std::string(kMaxKeyLength + 1, 'k') + ", v)=3");
  EXPECT_EQ(client.Ask("getuservar(Key0)"), "getuservar(Key0)=0,{" + value + "}");
  EXPECT_EQ(accepted, static_cast<int>(kMaxUserVariables)) << daemon.Stderr();
  EXPECT_EQ(refused, 20);
  const std::size_t grown = FileSize(daemon.IniPath()) - before;
  std::printf("[ measure  ] settings file grew by %zu bytes through one user's variables\n", grown);
  EXPECT_LE(grown, kMaxUserVariables *
                       (kMaxKeyLength + value.size() + 2));
}

// The file grows past what can be read (a runaway edit) while the daemon
// runs; the low battery that follows must still shut the server down.
TEST(SettingsE2E, ASettingsFileThatStopsReadingStillLeavesTheShutdownInForce) {
  DaemonLauncher daemon;
  auto ups = UpsWithUsersAndARecordingOsShutdown(daemon);
  daemon.Ini()
      .Set("Server", "Logging Interval", "0")
      .SetShutdown("Low Battery", "0", "120");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *ups));

  ASSERT_EQ(::truncate(daemon.IniPath().c_str(), kMaxReadableFile + 1), 0);
  ASSERT_TRUE(WaitUntil([&] { return daemon.Stderr().find("cannot be read again") != std::string::npos; },
                        30s))
      << daemon.Stderr();
  // A write is refused, and says so, rather than answered as done.
  {
    ApiClient client(daemon.ApiPort());
    ASSERT_EQ("successfully connected", client.ReadLine().value_or("<none>"));
    ASSERT_EQ("login(***, ***)=0", client.Ask(std::string("login(viewer,") + kViewerPassword + ")"));
    EXPECT_EQ("setuservar(Preference0, x)=12", client.Ask("setuservar(Preference0,x)"));
  }
  ups->SetPowerState(PowerState::kLowBattery);
  ASSERT_TRUE(WaitUntil([&] { return daemon.Dir().Exists("osshutdown.calls"); }, 60s))
      << "no OS shutdown with the settings file unreadable\n" << daemon.Stderr();
  EXPECT_EQ(CountOf(daemon.Stderr(), "cannot be read again"), 1) << daemon.Stderr();
}

// The set-up notices are checked again each minute; a file that cannot be
// read then is no reason to withdraw them, nor to claim that nothing shuts
// the server down.
TEST(SettingsE2E, ASettingsFileThatStopsReadingKeepsTheSetUpNoticesAsTheyWere) {
  DaemonLauncher daemon;
  auto ups = UpsWithUsersAndARecordingOsShutdown(daemon);
  daemon.Ini()
      .SetShutdown("Low Battery", "0", "120")
      .Set("On Battery", "Shutdown_Enabled", "True");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *ups));
  const std::string notice = "Shutdown_Enabled=&quot;True&quot; is neither true nor false";
  const auto status = [&] {
    return webe2e::Get(daemon.WebPort(), "/Contents/status.asp", "viewer", kViewerPassword).Body;
  };
  ASSERT_EQ(CountOf(status(), notice), 1) << status();

  ASSERT_EQ(::truncate(daemon.IniPath().c_str(), kMaxReadableFile + 1), 0);
  ASSERT_TRUE(daemon.WaitForStderr("cannot be read again", 30000)) << daemon.Stderr();
  // A minute's check has come and gone.
  std::this_thread::sleep_for(65s);
  const std::string page = status();
  EXPECT_EQ(CountOf(page, notice), 1) << page;
  EXPECT_EQ(CountOf(page, "nothing will shut this server down"), 0) << page;
  EXPECT_EQ(CountOf(daemon.Stderr(), "withdrawn"), 0) << daemon.Stderr();
  EXPECT_EQ(CountOf(daemon.Stderr(), "nothing will shut this server down"), 0) << daemon.Stderr();
}

}  // namespace
