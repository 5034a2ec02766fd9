// A driver object talking to the simulated Q1 UPS over a real serial link.
#ifndef QUELLOR_TESTS_UNIT_MEGATECH_Q1SIMFIXTURE_H
#define QUELLOR_TESTS_UNIT_MEGATECH_Q1SIMFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MegaTechUPS.h"
#include "Q1Sim.h"
#include "Q1TestSupport.h"

namespace q1test {

using quellor::sim::Q1Model;
using quellor::sim::Q1Sim;

class Q1SimTest : public ::testing::Test {
 protected:
  void StartSim(Q1Model model) {
    Q1Sim::Options options;
    options.model = model;
    sim = std::make_unique<Q1Sim>(options);
    sim->Start();
    link = OpenLink(sim->HostPath());
  }

  // Probe and Connect, as the service does after the loader found the driver.
  void Connect(Q1Model model) {
    StartSim(model);
    device.reset(hbt::CMegaTechUPSObject::Probe(false, *link, storage));
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(DeviceError([&] { device->Connect(); }), hbt::NULL_IDENTIFIER);
    ASSERT_TRUE(device->IsConnected());
  }

  // A position in the UPS's log.
  size_t Mark() const { return sim->Log().Size(); }

  // The commands the UPS understood since the mark, without the lone
  // carriage returns that precede each query.
  std::vector<std::string> Commands(size_t mark = 0) const {
    std::vector<std::string> out;
    const auto entries = sim->Log().Entries();
    for (size_t i = mark; i < entries.size(); ++i) {
      const auto& entry = entries[i];
      if (entry.direction != quellor::sim::Direction::kFromHost || entry.command.empty()) continue;
      out.push_back(entry.command + entry.data);
    }
    return out;
  }

  // Waits until the UPS logged the command (it reads the line on its own
  // thread); commands are written without waiting for a reply.
  bool UpsGot(const std::string& command, size_t mark) const {
    // A bound for a hang: the command is on the line already.
    return sim->Log().WaitForRequest(command, std::chrono::seconds(30), mark);
  }

  TestStorage storage;
  std::unique_ptr<Q1Sim> sim;
  std::unique_ptr<hbt::CSerialCommunicationsObject> link;
  std::unique_ptr<hbt::CMegaTechUPSObject> device;
};

}  // namespace q1test

#endif
