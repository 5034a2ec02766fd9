// The daemon protecting a server: a simulated Q1 UPS goes on battery, and the
// real daemon (driver plug-in libOrtivo) records the event, runs the shell
// command after its delay, tells the UPS to shut down after its own delay,
// starts the "osshutdown" script and ends. Back on line power before the OS
// deadline, it aborts the UPS shutdown and keeps running.
//
// The "osshutdown" script and the broadcast program are test scripts in the
// daemon's scratch directory that record their calls, so no real terminal
// or system is touched.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "Q1Sim.h"
#include "e2e/Q1Daemon.h"
#include "support/DaemonLauncher.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quellor::sim::PowerState;
using quellor::sim::Q1Sim;
using quellor::test::DaemonLauncher;
using quellor::test::WaitUntil;

class EventsE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim = e2e::StartQ1Ups(daemon);

    const quellor::test::ScratchDir& dir = daemon.Dir();
    dir.WriteScript("osshutdown", "echo called >> '" + dir.File("osshutdown.calls") + "'\n", 0755);
    dir.WriteScript("wall",
                    "cat >> '" + dir.File("wall.out") + "'\necho >> '" + dir.File("wall.out") + "'\n",
                    0755);
    dir.WriteScript("on-battery", "echo \"$@\" >> '" + dir.File("command.calls") + "'\n", 0755);

    daemon.Ini()
        .Set("Server", "Broadcast Program", daemon.Dir().File("wall"))
        .Set("Server", "Command Time Limit", "20")
        .Set("On Battery", "SystemCommand_Enabled", "true")
        .Set("On Battery", "SystemCommand_Delay", "2")
        .Set("On Battery", "SystemCommand_CommandPathAdd", daemon.Dir().File("on-battery"))
        .Set("On Battery", "SystemCommand_OptionalCommandParamsAdd", "power failed")
        .Set("On Battery", "Shutdown_Enabled", "true")
        .Set("On Battery", "Shutdown_UPS_Delay", "120")
        .Set("On Battery", "Shutdown_OS_Message", "The server shuts down on battery power");
  }

  void TearDown() override {
    if (sim) sim->Stop();
  }

  DaemonLauncher daemon;
  std::unique_ptr<Q1Sim> sim;
};

TEST_F(EventsE2ETest, PowerFailureShutsTheServerDown) {
  daemon.Ini().Set("On Battery", "Shutdown_OS_Delay", "6");
  e2e::StartAndWaitForPolling(daemon, *sim);

  auto switched = Clock::now();
  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(WaitUntil([&] { return daemon.EventLogText().find(",Alarm On Battery,added") != std::string::npos; },
                        30s))
      << daemon.EventLogText() << daemon.Stderr();
  auto recorded = Clock::now();
  // Most of the wait is the UPS's next status request; the rest is the
  // daemon's own.
  auto statusAsked = recorded;
  for (const auto& request : sim->Log().Requests("Q1")) {
    if (request.when > switched) {
      statusAsked = request.when;
      break;
    }
  }
  std::printf("[ measure  ] switch to battery -> event-log record: %lld ms "
              "(next status request after %lld ms)\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(recorded - switched).count()),
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(statusAsked - switched).count()));

  // The UPS shutdown goes out at once, with its own delay (2 minutes).
  ASSERT_TRUE(WaitUntil([&] { return sim->LastShutdown().has_value(); }, 10s)) << daemon.Stderr();
  EXPECT_DOUBLE_EQ(sim->LastShutdown()->delayMinutes, 2.0);
  EXPECT_EQ(daemon.Dir().Read("wall.out"), "The server shuts down on battery power\n");

  // The shell command after its 2 s.
  // The command's shell creates the file before it writes the line: wait for
  // the line itself.
  ASSERT_TRUE(WaitUntil([&] { return daemon.Dir().Read("command.calls") == "power failed\n"; }, 15s))
      << daemon.Dir().Read("command.calls") << daemon.Stderr();
  EXPECT_GE(Clock::now() - switched, 2s);

  // The OS shutdown after 6 s; the daemon ends by itself.
  std::optional<int> status = daemon.WaitExit(30000);
  ASSERT_TRUE(status.has_value()) << "the daemon kept running\n" << daemon.Stderr();
  EXPECT_EQ(*status, 0);
  EXPECT_GE(Clock::now() - switched, 6s);
  ASSERT_TRUE(WaitUntil([&] { return daemon.Dir().Exists("osshutdown.calls"); }, 10s));
  EXPECT_EQ(daemon.Dir().Read("osshutdown.calls"), "called\n");
  // The UPS shutdown is never aborted; the cancel at start-up (a Q1 UPS
  // cannot report a switch-off left counting down) came before it.
  const auto shutdownSent = sim->Log().Requests("S").front().when;
  for (const auto& cancel : sim->Log().Requests("C")) EXPECT_LT(cancel.when, shutdownSent);
}

TEST_F(EventsE2ETest, PowerBackBeforeTheDeadlineAbortsTheUPSShutdown) {
  // Seeing the power back takes a status request and a pass of the loop:
  // well under a second, several seconds on a loaded machine, so the
  // deadline leaves three times that.
  constexpr auto kOSDelay = 24s;
  daemon.Ini().Set("On Battery", "Shutdown_OS_Delay", std::to_string(kOSDelay.count()));
  e2e::StartAndWaitForPolling(daemon, *sim);
  // Beyond the cancel at start-up (a Q1 UPS cannot report a switch-off
  // left counting down).
  const std::size_t cancels = sim->Log().Requests("C").size();

  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(WaitUntil([&] { return sim->LastShutdown().has_value(); }, 30s)) << daemon.Stderr();
  // The daemon's OS deadline started no later than this, however slowly it
  // saw the power fail.
  const auto detected = Clock::now();
  sim->SetPowerState(PowerState::kOnLine);

  ASSERT_TRUE(WaitUntil([&] { return sim->Log().Requests("C").size() > cancels; }, 30s))
      << "no abort command\n" << daemon.Stderr();
  ASSERT_TRUE(WaitUntil([&] { return daemon.EventLogText().find(",Alarm On Battery,removed") != std::string::npos; },
                        10s))
      << daemon.EventLogText();

  // Three times the OS deadline after it started: still running, no
  // shutdown script.
  std::this_thread::sleep_until(detected + 3 * kOSDelay);
  EXPECT_FALSE(daemon.WaitExit(0).has_value()) << daemon.Stderr();
  EXPECT_FALSE(daemon.Dir().Exists("osshutdown.calls"));
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
