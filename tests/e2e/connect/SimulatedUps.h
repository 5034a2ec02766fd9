// A simulator program (kelvane-sim or q1-sim from the build) run as a child
// for the end-to-end tests, its pty reachable under a stable link path in
// the test's scratch directory, driven through its control lines.
#ifndef QUELLOR_TESTS_E2E_CONNECT_SIMULATEDUPS_H
#define QUELLOR_TESTS_E2E_CONNECT_SIMULATEDUPS_H

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/DaemonLauncher.h"
#include "unit/sim/ChildProcess.h"
#include "support/CountOf.h"
#include "support/WaitUntil.h"

namespace e2e {

class SimulatedUps {
 public:
  // program: "kelvane-sim" or "q1-sim"; the pty is linked at linkPath.
  SimulatedUps(const std::string& program, const std::string& linkPath,
               std::vector<std::string> options = {}) {
    std::vector<std::string> argv = {quellor::test::BinDir() + "/" + program, "--link", linkPath};
    argv.insert(argv.end(), options.begin(), options.end());
    child_ = std::make_unique<quellor::sim::test::ChildProcess>(argv);
    std::optional<std::string> pty = child_->ReadLine(std::chrono::milliseconds(30000));
    if (!pty) ADD_FAILURE() << program << " did not start";
  }

  // Sends a control line; the simulator's answer ("ok ...", "error: ...").
  std::string Control(const std::string& line) {
    std::optional<std::string> answer = child_->Control(line);
    return answer ? *answer : std::string("(no answer)");
  }

 private:
  std::unique_ptr<quellor::sim::test::ChildProcess> child_;
};

// Polls check every 100 ms until it holds, at most timeoutMs.
template <typename Check>
bool WaitUntil(int timeoutMs, Check check) {
  return quellor::test::WaitUntil(check, std::chrono::milliseconds(timeoutMs),
                                  std::chrono::milliseconds(100));
}

using quellor::test::CountOf;

// Settings for a daemon that polls the UPS on linkPath quickly enough for a
// test: a poll step every 100 ms, a refresh every 200 ms.
inline void SetUpDaemon(quellor::test::DaemonLauncher& daemon, const std::string& linkPath,
                        const std::vector<std::string>& drivers) {
  // The tests read the trace (echoed on standard error) at its chattiest.
  daemon.Ini()
      .Set("Comms", "Port", linkPath)
      .Set("Comms", "Baud Rate", "9600")
      .Set("Comms", "UPSPollInterval", "200")
      .Set("Debug", "On", "1")
      .Set("Debug", "Level", "3");
  for (std::size_t i = 0; i < drivers.size(); ++i) {
    daemon.Ini().Set("HBT", "Device_DLL_" + std::to_string(i),
                     quellor::test::BinDir() + "/" + drivers[i]);
  }
}

}  // namespace e2e

#endif
