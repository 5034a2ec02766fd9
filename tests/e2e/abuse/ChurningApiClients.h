// Command API clients that keep every place taken and the server replacing
// them: from each of several loopback addresses (127.0.0.2 onward), a number
// of connections that each send a line naming itself ("t<slot>x<round>()"),
// send the next as soon as the answer comes, and open again as soon as the
// server closes them. Any line a client gets that is not its greeting, the
// refusal or the answer to its own line is a reply meant for another
// connection, and is counted (the client still waits for its own). They run on a thread of their own from
// construction to destruction.
#ifndef QUELLOR_TESTS_E2E_ABUSE_CHURNINGAPICLIENTS_H
#define QUELLOR_TESTS_E2E_ABUSE_CHURNINGAPICLIENTS_H

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/LoopbackSockets.h"

namespace e2e {

class ChurningApiClients {
 public:
  ChurningApiClients(unsigned short port, int addresses, int perAddress) : m_Port(port) {
    for (int a = 0; a < addresses; ++a)
      for (int i = 0; i < perAddress; ++i) {
        m_Slots.emplace_back();
        m_Slots.back().address = "127.0.0." + std::to_string(2 + a);
      }
    m_Thread = std::thread([this] { Run(); });
  }

  ~ChurningApiClients() {
    m_Stop = true;
    m_Thread.join();
  }

  ChurningApiClients(const ChurningApiClients&) = delete;
  ChurningApiClients& operator=(const ChurningApiClients&) = delete;

  // Connections greeted so far, and the answers to their own lines.
  int Greeted() const { return m_Greeted; }
  int Answered() const { return m_Answered; }
  // Lines meant for another connection, and the first few of them.
  int Foreign() const { return m_Foreign; }
  std::vector<std::string> ForeignSample() const {
    std::lock_guard<std::mutex> lock(m_SampleLock);
    return m_Sample;
  }

 private:
  struct Slot {
    std::string address;
    int fd = -1;
    bool connected = false;
    int round = 0;
    std::string tag;  // what the answer to the line in flight starts with
    std::string input;
  };

  void Open(Slot& slot) {
    slot.fd = ConnectWithoutWaiting(slot.address, m_Port);
    slot.connected = false;
    slot.tag.clear();
    slot.input.clear();
  }

  // Closed at once (no time-wait left behind on the test's side).
  static void Drop(Slot& slot) {
    CloseAtOnce(slot.fd);
    slot.fd = -1;
  }

  void SendNext(Slot& slot, std::size_t index) {
    slot.tag = "t" + std::to_string(index) + "x" + std::to_string(++slot.round) + "(";
    const std::string line = slot.tag + ")\r";
    if (::send(slot.fd, line.data(), line.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN) Drop(slot);
  }

  void Note(const std::string& line) {
    ++m_Foreign;
    std::lock_guard<std::mutex> lock(m_SampleLock);
    if (m_Sample.size() < 8) m_Sample.push_back(line);
  }

  // Takes the complete lines the slot received, until it is dropped.
  void TakeLines(Slot& slot, std::size_t index) {
    for (std::size_t end; (end = slot.input.find("\r\n")) != std::string::npos;) {
      const std::string line = slot.input.substr(0, end);
      slot.input.erase(0, end + 2);
      if (line == "successfully connected" && slot.tag.empty()) {
        ++m_Greeted;
      } else if (!slot.tag.empty() && line.rfind(slot.tag, 0) == 0) {
        ++m_Answered;
      } else {
        if (line != "too many connections") Note(line);
        continue;
      }
      SendNext(slot, index);
      if (slot.fd < 0) return;
    }
  }

  void Step() {
    std::vector<pollfd> fds;
    std::vector<std::size_t> owners;
    for (std::size_t i = 0; i < m_Slots.size(); ++i) {
      Slot& slot = m_Slots[i];
      if (slot.fd < 0) Open(slot);
      if (slot.fd < 0) continue;
      fds.push_back(pollfd{slot.fd, static_cast<short>(slot.connected ? POLLIN : POLLOUT), 0});
      owners.push_back(i);
    }
    if (::poll(fds.data(), fds.size(), 20) <= 0) return;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      Slot& slot = m_Slots[owners[k]];
      if (fds[k].revents == 0) continue;
      if (!slot.connected) {
        if (!ConnectSucceeded(slot.fd, fds[k].revents)) {
          Drop(slot);
          continue;
        }
        slot.connected = true;
        continue;
      }
      char buffer[4096];
      const ssize_t n = ::recv(slot.fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN)) {
        Drop(slot);
        continue;
      }
      if (n > 0) {
        slot.input.append(buffer, static_cast<std::size_t>(n));
        TakeLines(slot, owners[k]);
      }
    }
  }

  void Run() {
    while (!m_Stop) Step();
    for (Slot& slot : m_Slots)
      if (slot.fd >= 0) Drop(slot);
  }

  const unsigned short m_Port;
  std::vector<Slot> m_Slots;
  std::atomic<bool> m_Stop{false};
  std::atomic<int> m_Greeted{0};
  std::atomic<int> m_Answered{0};
  std::atomic<int> m_Foreign{0};
  mutable std::mutex m_SampleLock;
  std::vector<std::string> m_Sample;
  std::thread m_Thread;
};

}  // namespace e2e

#endif  // QUELLOR_TESTS_E2E_ABUSE_CHURNINGAPICLIENTS_H
