/*
 * Simulates a modem behind a fake serial device. Bytes the code under test writes are buffered
 * until each carriage return, and each command is recorded with the line's baud and whether the
 * port is held exclusively. Each command is then answered from a script keyed by command prefix:
 * the longest matching prefix wins, its replies are used in order, and the last reply repeats. The
 * answer is an echo, then an optional delayed reply, then optional chatter. The recorded commands
 * are copied out under the mutex, so a test can poll them with WaitForCommands while the modem's
 * thread answers.
 */
#include "SimulatedModem.h"

#include <sys/ioctl.h>

#include <thread>

namespace paging_test {

namespace {

// The TIOCGEXCL ioctl reports whether the terminal is in exclusive mode; a negative descriptor or
// a failing call counts as not held.
bool IsHeldExclusively(int fd) {
  int exclusive = 0;
  return fd >= 0 && ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

}  // namespace

// The reset and configuration succeed by default, so a test scripts only the answer it is about.
SimulatedModem::SimulatedModem() {
  m_script["ATZ"] = {Reply::Result("OK")};
  m_script["ATE"] = {Reply::Result("OK")};
  m_device.OnReceive([this](quellor::test::FakeDevice&, const std::string& bytes,
                            const quellor::test::LineState& line) { Receive(bytes, line); });
}

// Resetting the use count makes a new script start from its first reply.
void SimulatedModem::Script(const std::string& prefix, std::vector<Reply> replies) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_script[prefix] = std::move(replies);
  m_used[prefix] = 0;
}

std::vector<ReceivedCommand> SimulatedModem::Commands() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_commands;
}

std::vector<std::string> SimulatedModem::CommandTexts() const {
  std::vector<std::string> texts;
  for (const ReceivedCommand& command : Commands()) texts.push_back(command.Text);
  return texts;
}

std::vector<std::string> SimulatedModem::Dials() const {
  std::vector<std::string> dials;
  for (const std::string& text : CommandTexts()) {
    if (text.rfind("ATDT", 0) == 0) dials.push_back(text);
  }
  return dials;
}

bool SimulatedModem::WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (Commands().size() < count) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void SimulatedModem::Receive(const std::string& bytes, const quellor::test::LineState& line) {
  std::vector<std::string> complete;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending += bytes;
    std::size_t end;
    // A dial string may arrive over several writes, so a partial command stays in m_pending until
    // its CR arrives: "ATDT55" then "5,911\r" make one command.
    while ((end = m_pending.find('\r')) != std::string::npos) {
      std::string command = m_pending.substr(0, end + 1);
      m_pending.erase(0, end + 1);
      m_commands.push_back(
          {command, line.baud, IsHeldExclusively(m_device.SlaveDescriptor())});
      complete.push_back(command);
    }
  }
  // Answers are given outside the lock because NextReply takes the same non-recursive mutex.
  for (const std::string& command : complete) Answer(command);
}

void SimulatedModem::Answer(const std::string& command) {
  Reply reply = NextReply(command);
  if (reply.Silent) return;
  m_device.Write(command);  // the echo
  if (!reply.Text.empty()) m_device.WriteAfter(reply.Delay, reply.Text);
  const std::chrono::milliseconds kChatterStep(50);
  // With a 60 s chatter this queues 1200 "R" writes at 50 ms steps starting at the reply's delay;
  // a zero chatter queues none.
  for (auto after = reply.Delay; after < reply.Delay + reply.Chatter; after += kChatterStep) {
    m_device.WriteAfter(after, "R");
  }
}

Reply SimulatedModem::NextReply(const std::string& command) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::string best;
  for (const auto& entry : m_script) {
    if (command.rfind(entry.first, 0) == 0 && entry.first.size() > best.size()) {
      best = entry.first;
    }
  }
  // An unscripted command, or one whose list is empty, is echoed and nothing more.
  if (best.empty() || m_script[best].empty()) return Reply::EchoOnly();
  std::vector<Reply>& replies = m_script[best];
  std::size_t& used = m_used[best];
  // With {BUSY, BUSY, EchoOnly}, uses 0 and 1 give BUSY, and use 2 and every later one give
  // EchoOnly.
  Reply reply = replies[std::min(used, replies.size() - 1)];
  ++used;
  return reply;
}

}  // namespace paging_test
