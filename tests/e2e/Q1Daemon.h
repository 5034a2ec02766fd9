// The real daemon polling a Q1 UPS simulated in the test process, on a
// pseudo-terminal in the daemon's scratch directory, through the MegaTech
// plug-in: the set-up of the power-failure, event and browser tests.
#ifndef QUELLOR_TESTS_E2E_Q1DAEMON_H
#define QUELLOR_TESTS_E2E_Q1DAEMON_H

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Q1Sim.h"
#include "support/DaemonLauncher.h"
#include "support/WaitUntil.h"

namespace e2e {

// Starts the simulated UPS (2400 bit/s) at <scratch>/ups and gives the
// daemon the port, the rate, a 400 ms poll interval and the plug-in.
inline std::unique_ptr<quellor::sim::Q1Sim> StartQ1Ups(quellor::test::DaemonLauncher& daemon,
                                                       quellor::sim::Q1Sim::Options options = {}) {
  const std::string plugIn = quellor::test::BinDir() + "/libOrtivo.so";
  EXPECT_EQ(::access(plugIn.c_str(), R_OK), 0) << "the MegaTech plug-in is not built: " << plugIn;
  options.linkPath = daemon.Dir().File("ups");
  auto sim = std::make_unique<quellor::sim::Q1Sim>(options);
  sim->Start();
  daemon.Ini()
      .Set("Comms", "Port", options.linkPath)
      .Set("Comms", "Baud Rate", "2400")
      .Set("Comms", "UPSPollInterval", "400")
      .Set("HBT", "Device_DLL_0", plugIn);
  return sim;
}

// Starts the daemon; returns once it has connected and status requests keep
// coming after the connection was reported.
inline void StartAndWaitForPolling(quellor::test::DaemonLauncher& daemon,
                                   quellor::sim::Q1Sim& sim) {
  using namespace std::chrono_literals;
  daemon.Start();
  ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the MegaTech protocol", 60000))
      << daemon.Stderr();
  const std::size_t polled = sim.Log().Requests("Q1").size();
  ASSERT_TRUE(quellor::test::WaitUntil(
      [&] { return sim.Log().Requests("Q1").size() >= polled + 3; }, 30s))
      << "the daemon stopped polling the UPS\n"
      << daemon.Stderr();
}

}  // namespace e2e

#endif
