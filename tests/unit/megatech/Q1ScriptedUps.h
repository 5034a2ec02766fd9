// A pty UPS that answers each Q1 command with a reply set by the test.
#ifndef QUELLOR_TESTS_UNIT_MEGATECH_Q1SCRIPTEDUPS_H
#define QUELLOR_TESTS_UNIT_MEGATECH_Q1SCRIPTEDUPS_H

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "support/FakeDevice.h"

namespace q1test {

using quellor::test::FakeDevice;
using quellor::test::LineState;

// A UPS that answers each command with the reply set for it (none when
// none is set).
class ScriptedUps {
 public:
  ScriptedUps() {
    device.OnReceive([this](FakeDevice& d, const std::string& bytes, const LineState&) {
      for (char c : bytes) {
        if (c != '\r') {
          m_line += c;
          continue;
        }
        std::string command;
        command.swap(m_line);
        std::function<void(FakeDevice&)> action;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          auto it = m_actions.find(command);
          if (it != m_actions.end()) action = it->second;
        }
        if (action) action(d);
      }
    });
  }

  void Reply(const std::string& command, const std::string& reply) {
    On(command, [reply](FakeDevice& d) { d.Write(reply); });
  }
  void On(const std::string& command, std::function<void(FakeDevice&)> action) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_actions[command] = std::move(action);
  }

  // Members are destroyed in reverse order: the device, declared last, goes
  // first, so its thread (which runs the receive handler above) stops before
  // the replies it reads are gone.
 private:
  std::mutex m_mutex;
  std::map<std::string, std::function<void(FakeDevice&)>> m_actions;
  std::string m_line;  // device thread only

 public:
  FakeDevice device;
};

}  // namespace q1test

#endif
