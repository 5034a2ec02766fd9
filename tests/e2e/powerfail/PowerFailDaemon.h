// The daemon on a simulated Q1 UPS with a recording "osshutdown" and two web
// users, for the power-failure tests that also read its pages.
#ifndef QUELLOR_TESTS_E2E_POWERFAIL_POWERFAILDAEMON_H
#define QUELLOR_TESTS_E2E_POWERFAIL_POWERFAILDAEMON_H

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Q1Sim.h"
#include "e2e/Q1Daemon.h"
#include "e2e/web/FirstStartUsers.h"
#include "e2e/web/WebClient.h"
#include "support/DaemonLauncher.h"
#include "support/WaitUntil.h"

namespace powerfail {

constexpr char kAdminPassword[] = "Admin-Powerfail-Secret-1";
constexpr char kViewerPassword[] = "Viewer-Powerfail-Secret-2";

class PowerFailDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webe2e::WriteFirstStartUsers(daemon.Dir().File("umconfig.txt"), kAdminPassword,
                                 kViewerPassword);
    sim = e2e::StartQ1Ups(daemon);
    daemon.WriteRecordingOsShutdown();
    daemon.Ini().Set("Server", "Logging Interval", "0");
  }
  void TearDown() override {
    if (sim) sim->Stop();
  }

  std::string Script() const { return daemon.Dir().File("osshutdown"); }
  // Low Battery shuts down at once with the given UPS delay; the UPS goes
  // on battery, then silent, so the daemon takes it as at low battery: the
  // OS shutdown starts, and the UPS is owed its switch-off.
  void LoseTheUPSOnBattery(const std::string& upsDelay) {
    daemon.Ini().SetShutdown("Low Battery", "0", upsDelay);
    ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
    sim->SetPowerState(quellor::sim::PowerState::kOnBattery);
    WaitForRecord(",Alarm On Battery,added");
    sim->SetReplyFault(quellor::sim::ReplyFault::kSilent);
    ASSERT_TRUE(daemon.WaitForStderr("OS shutdown started: " + Script(), 60000))
        << daemon.Stderr();
  }
  // Puts a test's own "osshutdown" in place of the recording one.
  void WriteOsShutdown(const std::string& body) {
    daemon.Dir().WriteScript("osshutdown", body, 0755);
  }
  bool ShutdownCalled() const { return daemon.Dir().Exists("osshutdown.calls"); }
  // Until the daemon ends (at most timeoutMs), then until the UPS has taken
  // in all it was sent: telling it may have been the daemon's last act.
  std::optional<int> WaitForTheEnd(int timeoutMs) {
    const std::optional<int> status = daemon.WaitExit(timeoutMs);
    if (status) {
      EXPECT_TRUE(sim->Drain()) << "the simulated UPS does not come round";
    }
    return status;
  }
  // The UPS's shutdown commands so far, one a line ("S02R9999").
  std::string ShutdownRequests() const {
    std::string all;
    for (const auto& entry : sim->Log().Requests("S")) all += entry.command + entry.data + "\n";
    return all;
  }
  bool EventLogHas(const std::string& text) const {
    return daemon.EventLogText().find(text) != std::string::npos;
  }
  // Waits (30 s at most) for an event-log record holding text; the moment
  // it was seen.
  std::chrono::steady_clock::time_point WaitForRecord(const std::string& text) {
    using namespace std::chrono_literals;
    EXPECT_TRUE(quellor::test::WaitUntil([&] { return EventLogHas(text); }, 30s, 20ms))
        << text << "\n"
        << daemon.EventLogText() << daemon.Stderr();
    return std::chrono::steady_clock::now();
  }
  quellor::test::HttpReply AsViewer(const std::string& path) {
    return webe2e::Get(daemon.WebPort(), path, "viewer", kViewerPassword);
  }
  quellor::test::HttpReply AsAdmin(const std::string& path) {
    return webe2e::Get(daemon.WebPort(), path, "admin", kAdminPassword);
  }
  quellor::test::HttpReply PostAsAdmin(const std::string& form, const std::string& body) {
    return webe2e::Post(daemon.WebPort(), "/goform/" + form, body, "admin", kAdminPassword);
  }

  quellor::test::DaemonLauncher daemon;
  std::unique_ptr<quellor::sim::Q1Sim> sim;
};

}  // namespace powerfail

#endif
