// Clients that hold a web server's connections for as long as it lets them:
// from each of several loopback addresses (127.0.0.2 onward), a number of
// connections that each open again shortly after the server closes them.
// They run on a thread of their own from construction to destruction.
#ifndef QUELLOR_TESTS_E2E_ABUSE_HOLDINGCLIENTS_H
#define QUELLOR_TESTS_E2E_ABUSE_HOLDINGCLIENTS_H

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/LoopbackSockets.h"

namespace e2e {

class HoldingClients {
 public:
  enum class Mode {
    kIdle,      // connect and send nothing
    kHeaders,   // a request line, then a header line now and then
    kBody,      // complete headers of a large POST, then a body byte now and then
  };

  HoldingClients(unsigned short port, Mode mode, int addresses, int perAddress)
      : m_Port(port), m_Mode(mode) {
    for (int a = 0; a < addresses; ++a)
      for (int i = 0; i < perAddress; ++i) m_Slots.push_back(Slot{"127.0.0." + std::to_string(2 + a)});
    m_Thread = std::thread([this] { Run(); });
  }

  ~HoldingClients() {
    m_Stop = true;
    m_Thread.join();
  }

  HoldingClients(const HoldingClients&) = delete;
  HoldingClients& operator=(const HoldingClients&) = delete;

  // Connections the server took so far.
  int Opened() const { return m_Opened; }

  static const char* Name(Mode mode) {
    switch (mode) {
      case Mode::kIdle: return "idle";
      case Mode::kHeaders: return "dripping headers";
      case Mode::kBody: return "dripping bodies";
    }
    return "?";
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kReopenAfter = std::chrono::milliseconds(50);
  static constexpr auto kDripEvery = std::chrono::seconds(2);

  struct Slot {
    std::string address;
    int fd = -1;
    bool connected = false;
    Clock::time_point next{};   // the next opening or drip
  };

  std::string Opening() const {
    switch (m_Mode) {
      case Mode::kIdle: return "";
      case Mode::kHeaders: return "GET /index.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      case Mode::kBody:
        return "POST /goform/x HTTP/1.1\r\nHost: 127.0.0.1\r\n"
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 60000\r\n\r\n";
    }
    return "";
  }

  std::string Drip() const {
    switch (m_Mode) {
      case Mode::kIdle: return "";
      case Mode::kHeaders: return "X-Drip: x\r\n";
      case Mode::kBody: return "a";
    }
    return "";
  }

  void Open(Slot& slot, Clock::time_point now) {
    slot.next = now + kReopenAfter;
    slot.fd = ConnectWithoutWaiting(slot.address, m_Port);
    slot.connected = false;
  }

  // Closed at once (no time-wait left behind on the test's side).
  static void Drop(Slot& slot, Clock::time_point now) {
    CloseAtOnce(slot.fd);
    slot.fd = -1;
    slot.next = now + kReopenAfter;
  }

  void Send(Slot& slot, const std::string& data, Clock::time_point now) {
    if (!data.empty() && ::send(slot.fd, data.data(), data.size(), MSG_NOSIGNAL) < 0 &&
        errno != EAGAIN)
      Drop(slot, now);
  }

  void Step(Clock::time_point now) {
    std::vector<pollfd> fds;
    std::vector<Slot*> owners;
    for (Slot& slot : m_Slots) {
      if (slot.fd < 0 && now >= slot.next) Open(slot, now);
      if (slot.fd >= 0 && slot.connected && now >= slot.next) {
        slot.next = now + kDripEvery;
        Send(slot, Drip(), now);
      }
      if (slot.fd < 0) continue;
      fds.push_back(pollfd{slot.fd, static_cast<short>(slot.connected ? POLLIN : POLLOUT), 0});
      owners.push_back(&slot);
    }
    if (::poll(fds.data(), fds.size(), 20) <= 0) return;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      Slot& slot = *owners[i];
      if (fds[i].revents == 0) continue;
      if (!slot.connected) {
        if (!ConnectSucceeded(slot.fd, fds[i].revents)) {
          Drop(slot, now);
          continue;
        }
        slot.connected = true;
        ++m_Opened;
        slot.next = now + kDripEvery;
        Send(slot, Opening(), now);
        continue;
      }
      char buffer[4096];
      const ssize_t n = ::recv(slot.fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN)) Drop(slot, now);
    }
  }

  void Run() {
    while (!m_Stop) Step(Clock::now());
    for (Slot& slot : m_Slots)
      if (slot.fd >= 0) Drop(slot, Clock::now());
  }

  const unsigned short m_Port;
  const Mode m_Mode;
  std::vector<Slot> m_Slots;
  std::atomic<bool> m_Stop{false};
  std::atomic<int> m_Opened{0};
  std::thread m_Thread;
};

}  // namespace e2e

#endif  // QUELLOR_TESTS_E2E_ABUSE_HOLDINGCLIENTS_H
