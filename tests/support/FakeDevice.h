// A scriptable device at the far end of a serial line, for tests.
//
// The device owns a pseudo-terminal and serves its master end from a thread
// of its own. The code under test opens Path() as if it were a serial port
// and gets a real terminal: its line settings, reads, writes and time-outs
// behave as on a port, and the device sees the speed and character size in
// force on every byte it receives, so a simulated UPS can answer only at its
// own baud rate.
//
// Handlers run on the device thread and may call Write. Everything else may
// be called from any thread.
#ifndef QUELLOR_TESTS_SUPPORT_FAKEDEVICE_H
#define QUELLOR_TESTS_SUPPORT_FAKEDEVICE_H

#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/PtyPair.h"

namespace quellor {
namespace test {

// The line settings the code under test put on its end of the line.
struct LineState {
  unsigned baud = 0;      // bits per second; 0 when unknown
  unsigned dataBits = 8;  // a pseudo-terminal always reports 8
  bool parity = false;
  bool oddParity = false;
  bool twoStopBits = false;

  bool operator==(const LineState& other) const;
  bool operator!=(const LineState& other) const { return !(*this == other); }
};

LineState LineStateOf(const termios& attributes);

class FakeDevice {
 public:
  // Called with each chunk of bytes the code under test sent, and the line
  // settings in force when they were read.
  using ReceiveHandler =
      std::function<void(FakeDevice& device, const std::string& bytes, const LineState& line)>;
  // Called when the code under test changed the line settings.
  using LineHandler = std::function<void(FakeDevice& device, const LineState& line)>;

  // Starts the device thread. Throws std::system_error when no pty opens.
  FakeDevice();
  // Stops the thread and removes the pty and Path().
  ~FakeDevice();

  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  // A stable path (a symbolic link to the pty's slave end) that stays the
  // same across ReopenMaster; missing while the master is closed.
  const std::string& Path() const { return m_path; }
  // The pty's own slave path, e.g. /dev/pts/4; empty while closed.
  std::string SlavePath() const;
  // The device's own descriptor on the slave end, for ioctls a test wants
  // to check (valid until CloseMaster or ReopenMaster); -1 while closed.
  int SlaveDescriptor() const;

  void OnReceive(ReceiveHandler handler);
  void OnLineChange(LineHandler handler);

  // Sends bytes to the code under test now. False while silent or closed,
  // or when the line would not take them within a second.
  bool Write(const std::string& bytes);
  // Sends bytes from the device thread once delay has passed (dropped if
  // the device is silent or closed by then).
  void WriteAfter(std::chrono::milliseconds delay, std::string bytes);

  // A silent device keeps taking bytes off the line (they still appear in
  // Received) but calls no handler and sends nothing.
  void SetSilent(bool silent);
  bool IsSilent() const;

  // The settings in force now.
  LineState Line() const;

  // Every byte the code under test sent since the start or ClearReceived.
  std::string Received() const;
  void ClearReceived();
  // Waits until at least count bytes were received; false on time-out.
  bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;

  // Unplugs the device: the code under test sees a hang-up on its open
  // descriptor, and Path() is gone until ReopenMaster.
  void CloseMaster();
  // Plugs a fresh line in behind the same Path(), raw at 9600 bit/s.
  void ReopenMaster();
  bool IsMasterOpen() const;

 private:
  struct PendingWrite {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };

  void Run();
  // Reads what the master has within a short wait; updates *line.
  bool Poll(std::string& chunk, LineState& line, bool& lineKnown);
  void Deliver(const std::string& chunk, const LineState& line, bool lineChanged);
  void SendDueWrites();
  void PointPathAt(const std::string& target);

  std::string m_directory;
  std::string m_path;

  // Guards m_pty: the pair is swapped by ReopenMaster and closed by
  // CloseMaster while the thread polls it.
  mutable std::mutex m_ptyMutex;
  std::unique_ptr<PtyPair> m_pty;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_receivedChanged;
  ReceiveHandler m_onReceive;
  LineHandler m_onLineChange;
  std::vector<PendingWrite> m_pending;
  std::string m_received;
  LineState m_line;
  bool m_silent = false;

  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace test
}  // namespace quellor

#endif
