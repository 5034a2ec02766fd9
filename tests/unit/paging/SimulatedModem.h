// A Hayes-command modem at the far end of a pseudo-terminal, for the paging
// tests. It collects the bytes it gets into commands (each ended by CR),
// echoes every command as a modem in E1 mode does, and answers with the
// reply scripted for the command's prefix ("ATZ", "ATE", "ATDT", "ATD",
// "ATH"; the longest prefix wins). A prefix's replies are used in turn and
// the last one repeats; "ATZ" and "ATE" answer "OK" and everything else
// nothing until scripted otherwise.
#ifndef QUELLOR_TESTS_UNIT_PAGING_SIMULATEDMODEM_H
#define QUELLOR_TESTS_UNIT_PAGING_SIMULATEDMODEM_H

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/FakeDevice.h"

namespace paging_test {

struct Reply {
  std::string Text;  // sent after the echo, e.g. "\r\nBUSY\r\n"; empty: echo only
  bool Silent = false;  // not even the echo
  std::chrono::milliseconds Delay{20};
  // Then one byte every 50 ms for this long: a modem that never falls
  // silent.
  std::chrono::milliseconds Chatter{0};

  static Reply Result(const std::string& word) { return Reply{"\r\n" + word + "\r\n"}; }
  static Reply EchoOnly() { return Reply{}; }
  static Reply Silence() { return Reply{"", true}; }
};

struct ReceivedCommand {
  std::string Text;  // with its CR
  unsigned Baud;     // the line speed it came at
  bool Exclusive;    // whether the port was held for exclusive use
};

class SimulatedModem {
 public:
  SimulatedModem();

  const std::string& Path() const { return m_device.Path(); }
  quellor::test::FakeDevice& Device() { return m_device; }

  void Script(const std::string& prefix, std::vector<Reply> replies);

  std::vector<ReceivedCommand> Commands() const;
  std::vector<std::string> CommandTexts() const;
  // The dial commands ("ATDT...") received so far.
  std::vector<std::string> Dials() const;
  // Waits until count commands were received; false on time-out.
  bool WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void Receive(const std::string& bytes, const quellor::test::LineState& line);
  void Answer(const std::string& command);
  Reply NextReply(const std::string& command);

  mutable std::mutex m_mutex;
  std::string m_pending;
  std::vector<ReceivedCommand> m_commands;
  std::map<std::string, std::vector<Reply>> m_script;
  std::map<std::string, std::size_t> m_used;
  // Last, so its thread (which calls Receive) stops before the rest goes.
  quellor::test::FakeDevice m_device;
};

}  // namespace paging_test

#endif
