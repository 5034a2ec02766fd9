// The UPS delay of the shutdown action against the real daemon and a
// simulated Q1 UPS: a section without one never switches the UPS off, a
// delay is never counted shorter than written (and cut to the UPS's longest
// only with a warning), and a UPS that would switch off before the server
// has halted is named on the Alarm actions page and at start-up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "PowerFailDaemon.h"
#include "support/CountOf.h"

namespace {

using namespace std::chrono_literals;
using quellor::sim::PowerState;
using quellor::test::HttpReply;
using quellor::test::WaitUntil;

constexpr char kOnBatteryAdded[] = ",Alarm On Battery,added";
constexpr char kOnBatteryRemoved[] = ",Alarm On Battery,removed";

class ShutdownDelaysE2ETest : public powerfail::PowerFailDaemonTest {
 protected:
  // Edits the running daemon's settings file in one rename, keeping what
  // the daemon wrote into it.
  void ReplaceInSettings(const std::string& from, const std::string& to) {
    std::string text = daemon.Dir().Read("Quellor.ini");
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
    daemon.Dir().Write("Quellor.ini.new", text);
    ASSERT_EQ(std::rename(daemon.Dir().File("Quellor.ini.new").c_str(), daemon.IniPath().c_str()), 0);
  }
};

// The README's advice as it stood: only the OS delay. The UPS must keep the
// server powered while it shuts down.
TEST_F(ShutdownDelaysE2ETest, OnBatteryWithOnlyAnOSDelaySendsNoUPSCommand) {
  daemon.Ini()
      .Set("On Battery", "Shutdown_Enabled", "true")
      .Set("On Battery", "Shutdown_OS_Delay", "5");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  sim->SetPowerState(PowerState::kOnBattery);
  WaitForRecord(kOnBatteryAdded);
  ASSERT_TRUE(WaitUntil([&] { return ShutdownCalled(); }, 30s)) << daemon.Stderr();
  ASSERT_TRUE(daemon.WaitExit(30000).has_value()) << daemon.Stderr();
  EXPECT_EQ(ShutdownRequests(), "");
  EXPECT_TRUE(sim->OutputOn());
  EXPECT_FALSE(sim->ShutdownPending());
}

// Two outages: the first asks for more than the UPS can count, the second
// for a delay between two of its steps. The section is read again for the
// second, as every new occurrence of an alarm reads it.
TEST_F(ShutdownDelaysE2ETest, UPSDelayIsNeverShorterThanAskedAndACutIsReported) {
  daemon.Ini()
      .Set("Debug", "On", "1")
      .Set("Debug", "Level", "3")
      .SetShutdown("On Battery", "-1", "6000");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));

  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(WaitUntil([&] { return sim->Log().Requests("S").size() == 1; }, 30s))
      << daemon.Stderr();
  ASSERT_TRUE(daemon.WaitForStderr("Warning: The UPS cannot count down 6000 s", 10000))
      << daemon.Stderr();
  EXPECT_NE(daemon.Stderr().find("it was told to switch off after 5940 s, the longest it can"),
            std::string::npos)
      << daemon.Stderr();
  // The trace line follows the command; the UPS may have it first.
  auto traceShows = [&](const std::string& text) {
    return WaitUntil([&] { return daemon.TraceFile().find(text) != std::string::npos; }, 10s);
  };
  EXPECT_TRUE(traceShows("UPS command to shutdown in 5940 seconds."));

  sim->SetPowerState(PowerState::kOnLine);
  WaitForRecord(kOnBatteryRemoved);
  ReplaceInSettings("Shutdown_UPS_Delay=6000", "Shutdown_UPS_Delay=90");
  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(WaitUntil([&] { return sim->Log().Requests("S").size() == 2; }, 30s))
      << daemon.Stderr();
  EXPECT_EQ(ShutdownRequests(), "S99R9999\nS02R9999\n");
  EXPECT_TRUE(traceShows("UPS command to shutdown in 120 seconds."));
  EXPECT_EQ(quellor::test::CountOf(daemon.Stderr(), "cannot count down"), 1) << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST_F(ShutdownDelaysE2ETest, PageAndStartUpSayWhenTheUPSWouldCutThePowerTooSoon) {
  daemon.Ini().SetShutdown("Low Battery", "0", "30");
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(30000)) << daemon.Stderr();
  EXPECT_NE(daemon.Stderr().find("Warning: [Low Battery]: the UPS will cut the power just 30 s "
                                 "after the server's shutdown begins"),
            std::string::npos)
      << daemon.Stderr();

  // A section that stores no UPS delay shows -1, and the page says what it
  // means.
  HttpReply page = AsAdmin("/Admin/alarms.asp?KeyName=On%20Battery");
  ASSERT_EQ(page.Status, 200);
  EXPECT_NE(page.Body.find("name=\"Shutdown_UPS_Delay\" min=\"-1\" step=\"1\" required size=\"6\" "
                           "value=\"-1\""),
            std::string::npos);
  EXPECT_NE(page.Body.find("what a section without this setting means"), std::string::npos);

  const struct {
    const char* upsDelay;
    const char* says;  // empty: no warning
  } cases[] = {
      {"630", "the UPS will cut the power just 30 s after the server"},
      {"500", "the UPS will cut the power 100 s before the server"},
      {"660", ""},
      {"-1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upsDelay);
    HttpReply saved = PostAsAdmin(
        "formSetIniSettings", "KeyName=On+Battery&Shutdown_Enabled=true&Shutdown_OS_Delay=600"
                              "&Shutdown_UPS_Delay=" + std::string(c.upsDelay));
    ASSERT_EQ(saved.Status, 200);
    EXPECT_NE(saved.Body.find("Successful"), std::string::npos) << saved.Body;
    if (*c.says == '\0') {
      EXPECT_EQ(saved.Body.find("Warning"), std::string::npos) << saved.Body;
    } else {
      EXPECT_NE(saved.Body.find("Warning: [On Battery]: "), std::string::npos) << saved.Body;
      EXPECT_NE(saved.Body.find(c.says), std::string::npos) << saved.Body;
      EXPECT_NE(saved.Body.find("to 660 or more"), std::string::npos) << saved.Body;
    }
    const std::string ini = daemon.Dir().Read("Quellor.ini");
    EXPECT_NE(ini.find("Shutdown_UPS_Delay=" + std::string(c.upsDelay) + "\n"), std::string::npos)
        << ini;
    EXPECT_NE(ini.find("Shutdown_OS_Delay=600\n"), std::string::npos) << ini;
  }
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
