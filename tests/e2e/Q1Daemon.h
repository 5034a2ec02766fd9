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

// Gives the daemon a simulated UPS's port (<scratch>/ups), its rate, a
// 400 ms poll interval and the plug-in (a library of the build); the port's
// path, for the simulator's options.
inline std::string UseSimulatedUps(quellor::test::DaemonLauncher& daemon, const std::string& baud,
                                   const std::string& library) {
  const std::string plugIn = quellor::test::BinDir() + "/" + library;
  EXPECT_EQ(::access(plugIn.c_str(), R_OK), 0) << "the plug-in is not built: " << plugIn;
  const std::string port = daemon.Dir().File("ups");
  daemon.Ini()
      .Set("Comms", "Port", port)
      .Set("Comms", "Baud Rate", baud)
      .Set("Comms", "UPSPollInterval", "400")
      .Set("HBT", "Device_DLL_0", plugIn);
  return port;
}

// Starts the simulated UPS (2400 bit/s) at <scratch>/ups for the MegaTech
// plug-in.
inline std::unique_ptr<quellor::sim::Q1Sim> StartQ1Ups(quellor::test::DaemonLauncher& daemon,
                                                       quellor::sim::Q1Sim::Options options = {}) {
  options.linkPath = UseSimulatedUps(daemon, "2400", "libOrtivo.so");
  auto sim = std::make_unique<quellor::sim::Q1Sim>(options);
  sim->Start();
  return sim;
}

// Whether three more status requests reach the UPS within the limit.
inline bool KeepsPolling(const quellor::sim::Q1Sim& sim,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const std::size_t polled = sim.Log().Requests("Q1").size();
  return quellor::test::WaitUntil([&] { return sim.Log().Requests("Q1").size() >= polled + 3; },
                                  limit);
}

// Starts the daemon; returns once it has connected and status requests keep
// coming after the connection was reported.
inline void StartAndWaitForPolling(quellor::test::DaemonLauncher& daemon,
                                   quellor::sim::Q1Sim& sim) {
  daemon.Start();
  ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the MegaTech protocol", 60000))
      << daemon.Stderr();
  ASSERT_TRUE(KeepsPolling(sim)) << "the daemon stopped polling the UPS\n" << daemon.Stderr();
}

}  // namespace e2e

#endif
