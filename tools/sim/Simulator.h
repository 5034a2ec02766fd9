// A simulated UPS on a pty: the line, the loop and the log; the protocol is
// supplied by a subclass (KelvaneSim, Q1Sim).
//
// The loop waits on the pty master, hands what the host sent to the protocol
// when the host's line settings match the UPS's (baud rate, 8 data bits, no
// parity), and sends the protocol's replies back, optionally after a delay and
// at the real speed of the line. Bytes sent at another rate are not understood:
// the UPS stays silent, or answers with line garbage when that is selected
// (what a host hears when it listens at the wrong speed).
//
// Threads: Start() runs the loop on a thread of its own (in-process tests);
// Run() runs it on the caller's thread (the programs). Every public member may
// be called from any thread while the loop runs. Stop() and RequestStop() end
// the loop within one poll period (20 ms).
//
// Subclasses must call Stop() in their destructor: the loop calls their
// virtual members.
#ifndef QUELLOR_TOOLS_SIM_SIMULATOR_H
#define QUELLOR_TOOLS_SIM_SIMULATOR_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PtyPort.h"
#include "SimLog.h"

namespace quellor::sim {

using Clock = std::chrono::steady_clock;

enum class MismatchPolicy {
  kSilent,   // bytes at a wrong rate are dropped, nothing is sent
  kGarbage,  // each chunk at a wrong rate is answered with line garbage
};

class Simulator {
 public:
  struct Options {
    unsigned baud = 2400;
    MismatchPolicy mismatch = MismatchPolicy::kSilent;
    // Send replies byte by byte at the line speed (10 bits a byte) instead of
    // all at once.
    bool pace = false;
    // Time between a complete request and the first byte of its reply.
    std::chrono::milliseconds replyDelay{0};
    // When not 0, each reply leaves in two halves this far apart: a UPS that
    // stalls in the middle of a reply.
    std::chrono::milliseconds chunkGap{0};
    // Stable name for the pty (a symbolic link), see PtyPort.
    std::string linkPath;
  };

  virtual ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  void Start();
  void Stop();
  // Runs the loop here until RequestStop(). Whenever one of watchFds is
  // readable, onReadable(fd) is called on this thread without any lock held,
  // so it may call the setters.
  void Run(const std::vector<int>& watchFds = {},
           const std::function<void(int)>& onReadable = {});
  // Async-signal-safe.
  void RequestStop();

  // The pty the host should open (the link path when one was given) and the
  // pty itself; both empty while the port is closed.
  std::string HostPath() const;
  std::string SlavePath() const;
  // What the host has set on the line right now.
  LineSettings HostLine() const;

  void SetBaud(unsigned baud);
  unsigned Baud() const;
  void SetMismatchPolicy(MismatchPolicy policy);
  void SetPacing(bool pace);
  void SetReplyDelay(std::chrono::milliseconds delay);
  void SetChunkGap(std::chrono::milliseconds gap);

  // Cable pulled: the port stays, the UPS hears nothing and says nothing.
  void SetCableConnected(bool connected);
  bool CableConnected() const;
  // The pty vanishes (host reads give 0, writes EIO, the path is gone) by
  // the time this returns ...
  void ClosePort();
  // ... and comes back as a new pty, the link path pointing at it. Returns
  // the new host path. Throws std::runtime_error when no pty can be made.
  std::string ReopenPort();
  bool PortOpen() const;

  SimLog& Log() { return log_; }
  const SimLog& Log() const { return log_; }

  // Returns once the loop has taken in what the host wrote before the call
  // (a host that sends a command and ends at once, say), so that the log
  // and the state show it; false when the loop did not come round within
  // the bound, or is not running.
  bool Drain(std::chrono::milliseconds bound = std::chrono::seconds(10));

 protected:
  explicit Simulator(Options options);

  // Called on the loop thread with mutex_ held.
  // Bytes the host sent at the right settings.
  virtual void OnBytes(const std::string& bytes, Clock::time_point now) = 0;
  // The host talked at other settings: forget any half-received request.
  virtual void OnLineMismatch() {}
  // Every loop pass (at least every 20 ms): timers, stale partial requests.
  virtual void OnTick(Clock::time_point now) { (void)now; }

  // For subclasses, mutex_ held: queue a reply and log it.
  void Send(const std::string& bytes);
  unsigned BaudLocked() const { return options_.baud; }
  // Log a request the UPS understood.
  void LogRequest(const std::string& bytes, const std::string& command,
                  const std::string& data);

  // Guards everything the loop and the setters share, subclass state included.
  mutable std::mutex mutex_;
  SimLog log_;

 private:
  struct Pending {
    Clock::time_point release;
    std::string bytes;
  };

  void Loop(const std::vector<int>& watchFds, const std::function<void(int)>& onReadable);
  void ReadHost(Clock::time_point now);
  void FlushOutput(Clock::time_point now);
  int PollTimeoutMs(Clock::time_point now) const;
  std::string Garbage(size_t size);
  void Wake();
  // Returns once the loop can no longer be inside a poll on a descriptor that
  // was closed before the call.
  void WaitForLoopPass(std::unique_lock<std::mutex>& lock);

  Options options_;
  PtyPort port_;
  bool cableConnected_ = true;
  unsigned long generation_ = 0;  // bumped whenever the pty is replaced
  std::deque<Pending> output_;
  Clock::time_point nextByteAt_{};
  unsigned garbageSeed_ = 0x2545F491u;

  bool looping_ = false;
  std::thread::id loopThread_;
  unsigned long passes_ = 0;
  std::condition_variable passed_;

  std::atomic<bool> stopRequested_{false};
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;
  std::mutex runMutex_;  // one loop at a time
};

}  // namespace quellor::sim

#endif  // QUELLOR_TOOLS_SIM_SIMULATOR_H
