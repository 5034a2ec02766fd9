// One simulated UPS, Q1 or Kelvane, for the power-failure tests that must
// hold on both protocols, and the power commands it received: a switch-off
// ("S03R9999"; Kelvane "PSD 180") or a cancel ("C"; Kelvane "PSD -1").
#ifndef QUELLOR_TESTS_E2E_POWERFAIL_EITHERUPS_H
#define QUELLOR_TESTS_E2E_POWERFAIL_EITHERUPS_H

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "KelvaneSim.h"
#include "Q1Sim.h"
#include "e2e/Q1Daemon.h"
#include "support/DaemonLauncher.h"

namespace e2e {

enum class UpsKind { kQ1, kKelvane };

struct PowerCommand {
  std::chrono::steady_clock::time_point when;
  bool switchOff = false;
  // As the UPS got it: "S03R9999", "C", "PSD 180", "PSD -1".
  std::string text;
};

class EitherUps {
 public:
  // Starts the simulator on <scratch>/ups and points the daemon's settings
  // at it.
  EitherUps(UpsKind kind, quellor::test::DaemonLauncher& daemon) {
    if (kind == UpsKind::kQ1) {
      q1_ = StartQ1Ups(daemon);
      return;
    }
    quellor::sim::KelvaneSim::Options options;
    options.linkPath = UseSimulatedUps(daemon, "9600", "libDravik.so");
    kelvane_ = std::make_unique<quellor::sim::KelvaneSim>(options);
    kelvane_->Start();
  }
  ~EitherUps() {
    if (q1_) q1_->Stop();
    if (kelvane_) kelvane_->Stop();
  }

  void SetPower(quellor::sim::PowerState state) {
    if (q1_) q1_->SetPowerState(state);
    if (kelvane_) kelvane_->SetPowerState(state);
  }
  void SetReplyFault(quellor::sim::ReplyFault fault) {
    if (q1_) q1_->SetReplyFault(fault);
    if (kelvane_) kelvane_->SetReplyFault(fault);
  }
  // Until the UPS has taken in all the daemon sent it (see Simulator).
  bool Drain() { return q1_ ? q1_->Drain() : kelvane_->Drain(); }
  bool SwitchOffPending() const {
    return q1_ ? q1_->ShutdownPending() : kelvane_->ShutdownPending();
  }

  // In the order the UPS received them.
  std::vector<PowerCommand> PowerCommands() const {
    std::vector<PowerCommand> commands;
    if (q1_) {
      for (const auto& request : q1_->Log().Requests()) {
        if (request.command == "S") {
          commands.push_back({request.when, true, "S" + request.data});
        } else if (request.command == "C") {
          commands.push_back({request.when, false, "C"});
        }
      }
    } else {
      // A PSD without data asks how long is left.
      for (const auto& request : kelvane_->Log().Requests("PSD")) {
        if (request.data.empty()) continue;
        commands.push_back({request.when, request.data != "-1", "PSD " + request.data});
      }
    }
    std::stable_sort(commands.begin(), commands.end(),
                     [](const PowerCommand& a, const PowerCommand& b) { return a.when < b.when; });
    return commands;
  }
  std::size_t SwitchOffs() const {
    const auto commands = PowerCommands();
    return static_cast<std::size_t>(std::count_if(
        commands.begin(), commands.end(), [](const PowerCommand& c) { return c.switchOff; }));
  }
  std::size_t Cancels() const { return PowerCommands().size() - SwitchOffs(); }
  // Every command, one a line, for failure messages.
  std::string Listed() const {
    std::string all;
    for (const PowerCommand& command : PowerCommands()) all += command.text + "\n";
    return all;
  }

 private:
  std::unique_ptr<quellor::sim::Q1Sim> q1_;
  std::unique_ptr<quellor::sim::KelvaneSim> kelvane_;
};

inline const char* UpsKindName(UpsKind kind) { return kind == UpsKind::kQ1 ? "Q1" : "Kelvane"; }

}  // namespace e2e

#endif
