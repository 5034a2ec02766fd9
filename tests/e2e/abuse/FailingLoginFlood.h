// A stranger guessing passwords on the command API from many loopback
// addresses (127.20.0.1 onward, 250 to each third byte), one connection at
// a time from each and a bounded number at once, so that the flood goes as
// fast as the server answers on this machine, however busy: a flood at a
// fixed rate beyond what it can take would only fill its queue of
// connections not yet taken, and keep everyone waiting at the door for as
// long as the queue is. First every address fails once, guessing for
// `firstRoundUser`, with kFirstRoundOpen connections at a time, each from an
// address that has not failed yet, so that none is held (FirstRoundMs tells
// how long it took). Then it guesses the administrator's password with
// kLaterOpen connections at a time, the addresses taken in turn, so that
// each fails again now and then and its further logins are held. Each
// connection reads its greeting, sends a login with a wrong password and
// hangs up once it is answered. It waits for its greeting, and then for its
// answer, as long as the server takes (kGreetingWait and kGiveUpAfter only
// bound a server that stopped answering): one given up before would stay
// in the server's queue of connections not yet taken, or leave it a login
// to read for nothing, and on a slow machine the flood would outrun the
// server with connections nobody waits for, ahead of everyone else. Runs on
// a thread of its own from construction to destruction.
#ifndef QUELLOR_TESTS_E2E_ABUSE_FAILINGLOGINFLOOD_H
#define QUELLOR_TESTS_E2E_ABUSE_FAILINGLOGINFLOOD_H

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

class FailingLoginFlood {
 public:
  FailingLoginFlood(unsigned short port, int addresses, const std::string& firstRoundUser)
      : m_Port(port),
        m_FirstRoundLogin("login(" + firstRoundUser + ",wrong)\r"),
        m_Slots(static_cast<std::size_t>(addresses)) {
    for (int i = 0; i < addresses; ++i) {
      m_Slots[static_cast<std::size_t>(i)].address =
          "127.20." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    }
    m_Thread = std::thread([this] { Run(); });
  }

  ~FailingLoginFlood() {
    m_Stop = true;
    m_Thread.join();
  }

  FailingLoginFlood(const FailingLoginFlood&) = delete;
  FailingLoginFlood& operator=(const FailingLoginFlood&) = delete;

  // Connections opened, logins refused with "=6", and the addresses that
  // have had at least one refused.
  int Opened() const { return m_Opened; }
  int Refused() const { return m_Refused; }
  int AddressesRefused() const { return m_AddressesRefused; }
  // How long it took until every address had had a login refused; -1 while
  // the first round goes on. Connections opened after it.
  long long FirstRoundMs() const { return m_FirstRoundMs; }
  int OpenedAfterFirstRound() const {
    return m_FirstRoundMs < 0 ? 0 : m_Opened - m_OpenedInFirstRound;
  }

 private:
  using Clock = std::chrono::steady_clock;
  // Only so that a server that never greets or answers does not hold the
  // flood's places for ever.
  static constexpr auto kGreetingWait = std::chrono::seconds(60);
  static constexpr auto kGiveUpAfter = std::chrono::seconds(60);
  // Enough for each pass of a server on a busy machine, slow to come round,
  // to find a good many lines waiting; and later, with most logins held
  // for seconds, enough to keep it checking passwords all the same. Both
  // below the command API's 640 places, so that no connection is replaced.
  static constexpr std::size_t kFirstRoundOpen = 256;
  static constexpr std::size_t kLaterOpen = 320;

  struct Slot {
    std::string address;
    int fd = -1;
    bool connected = false;
    bool sent = false;
    bool refusedOnce = false;
    Clock::time_point since{};   // when it was opened, then when its login went out
    std::string input;
  };

  void Open(Slot& slot, Clock::time_point now) {
    slot.fd = ConnectWithoutWaiting(slot.address, m_Port);
    slot.connected = slot.sent = false;
    slot.since = now;
    slot.input.clear();
    if (slot.fd >= 0) {
      ++m_Opened;
      ++m_Open;
    }
  }

  void HangUp(Slot& slot) {
    ::close(slot.fd);
    slot.fd = -1;
    --m_Open;
  }

  void TakeLines(Slot& slot) {
    for (std::size_t end; slot.fd >= 0 && (end = slot.input.find("\r\n")) != std::string::npos;) {
      const std::string line = slot.input.substr(0, end);
      slot.input.erase(0, end + 2);
      if (!slot.sent) {
        static const std::string guess = "login(admin,wrong)\r";
        const std::string& login = m_FirstRoundMs < 0 ? m_FirstRoundLogin : guess;
        slot.sent = line == "successfully connected" &&
                    ::send(slot.fd, login.data(), login.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(login.size());
        slot.since = Clock::now();
        if (!slot.sent) HangUp(slot);
      } else {
        if (line == "login(***, ***)=6") {
          ++m_Refused;
          if (!slot.refusedOnce) ++m_AddressesRefused;
          slot.refusedOnce = true;
        }
        HangUp(slot);
      }
    }
  }

  // Opens connections up to `most` at once, the addresses taken in turn;
  // in the first round only from those that have not failed yet.
  void OpenUpTo(std::size_t most, bool firstRound, Clock::time_point now) {
    for (std::size_t tried = 0; m_Open < most && tried < m_Slots.size(); ++tried) {
      Slot& slot = m_Slots[m_Next];
      m_Next = (m_Next + 1) % m_Slots.size();
      if (slot.fd < 0 && !(firstRound && slot.refusedOnce)) Open(slot, now);
    }
  }

  void Step(Clock::time_point start) {
    const Clock::time_point now = Clock::now();
    if (m_FirstRoundMs < 0 && m_AddressesRefused == static_cast<int>(m_Slots.size())) {
      m_OpenedInFirstRound = m_Opened.load();
      m_Next = 0;
      m_FirstRoundMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    }
    const bool firstRound = m_FirstRoundMs < 0;
    OpenUpTo(firstRound ? kFirstRoundOpen : kLaterOpen, firstRound, now);
    std::vector<pollfd> fds;
    std::vector<Slot*> owners;
    for (Slot& slot : m_Slots) {
      if (slot.fd < 0) continue;
      if (now - slot.since >= (slot.sent ? kGiveUpAfter : kGreetingWait)) {
        HangUp(slot);
        continue;
      }
      fds.push_back(pollfd{slot.fd, static_cast<short>(slot.connected ? POLLIN : POLLOUT), 0});
      owners.push_back(&slot);
    }
    if (fds.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return;
    }
    if (::poll(fds.data(), fds.size(), 5) <= 0) return;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      Slot& slot = *owners[i];
      if (fds[i].revents == 0) continue;
      if (!slot.connected) {
        if (!ConnectSucceeded(slot.fd, fds[i].revents)) {
          HangUp(slot);
          continue;
        }
        slot.connected = true;
        continue;
      }
      char buffer[1024];
      const ssize_t n = ::recv(slot.fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN)) {
        HangUp(slot);
        continue;
      }
      if (n > 0) {
        slot.input.append(buffer, static_cast<std::size_t>(n));
        TakeLines(slot);
      }
    }
  }

  void Run() {
    const Clock::time_point start = Clock::now();
    while (!m_Stop) Step(start);
    for (Slot& slot : m_Slots)
      if (slot.fd >= 0) CloseAtOnce(slot.fd);
  }

  const unsigned short m_Port;
  const std::string m_FirstRoundLogin;
  std::atomic<int> m_OpenedInFirstRound{0};
  std::vector<Slot> m_Slots;
  std::size_t m_Next = 0;
  std::size_t m_Open = 0;
  std::atomic<bool> m_Stop{false};
  std::atomic<int> m_Opened{0};
  std::atomic<int> m_Refused{0};
  std::atomic<int> m_AddressesRefused{0};
  std::atomic<long long> m_FirstRoundMs{-1};
  std::thread m_Thread;
};

}  // namespace e2e

#endif  // QUELLOR_TESTS_E2E_ABUSE_FAILINGLOGINFLOOD_H
