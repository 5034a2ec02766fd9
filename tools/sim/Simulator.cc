/*
 * Plays the UPS side of a pty. One loop thread polls the pty master, a self-pipe used to wake it,
 * and any extra descriptors; then, under mutex_, it reads the host's bytes, lets the subclass
 * react through OnBytes and OnTick, and writes queued replies. Host bytes reach OnBytes only when
 * the host's line matches the UPS's baud at 8N1; otherwise they are logged and, depending on
 * policy, answered with noise. Replies queued by Send wait for their release time and, with
 * pacing, leave no faster than the line speed. Other threads change settings under the same mutex
 * and call Wake. generation_ marks each pty close or reopen, and passes_ counts finished polls.
 */
#include "Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace quellor::sim {
namespace {

// The longest poll wait. It is also the idle gap after which a paced line stops catching up on
// lost time.
constexpr int kIdlePollMs = 20;
// More than any reply; only a host that never reads fills it.
constexpr size_t kMaxPendingBytes = 64 * 1024;

// Example: with the UPS at 2400, a host at 2400 7E1 is not understood, and neither is a host at
// 9600 8N1.
bool LineUnderstood(const LineSettings& host, unsigned upsBaud) {
  return host.baud == upsBaud && host.dataBits == 8 && !host.parity;
}

}  // namespace

// Both pipe ends are non-blocking, so Wake never stalls and the loop can drain the pipe until read
// finds nothing. Failure throws runtime_error.
Simulator::Simulator(Options options)
    : options_(std::move(options)), port_(options_.linkPath) {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
}

Simulator::~Simulator() {
  Stop();
  close(wakeRead_);
  close(wakeWrite_);
}

// Does nothing while a loop thread already runs. The thread's loop watches no extra descriptors
// and has no callback.
void Simulator::Start() {
  std::lock_guard<std::mutex> lock(runMutex_);
  if (thread_.joinable()) return;
  stopRequested_ = false;
  thread_ = std::thread([this] { Loop({}, {}); });
}

// With no thread started, this only sets the stop flag and writes to the wake pipe.
void Simulator::Stop() {
  RequestStop();
  std::lock_guard<std::mutex> lock(runMutex_);
  if (thread_.joinable()) thread_.join();
}

// Runs the loop on the caller's thread until a stop is requested. watchFds is read through the
// reference on every pass.
void Simulator::Run(const std::vector<int>& watchFds, const std::function<void(int)>& onReadable) {
  stopRequested_ = false;
  Loop(watchFds, onReadable);
}

void Simulator::RequestStop() {
  stopRequested_ = true;
  Wake();
}

void Simulator::Wake() {
  char byte = 1;
  // A full pipe already wakes the loop.
  ssize_t ignored = write(wakeWrite_, &byte, 1);
  (void)ignored;
}

std::string Simulator::HostPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_.IsOpen() ? port_.HostPath() : std::string();
}

std::string Simulator::SlavePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_.SlaveName();
}

LineSettings Simulator::HostLine() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_.CurrentLine();
}

void Simulator::SetBaud(unsigned baud) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.baud = baud;
  }
  log_.Note("UPS line speed " + std::to_string(baud));
}

unsigned Simulator::Baud() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_.baud;
}

void Simulator::SetMismatchPolicy(MismatchPolicy policy) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.mismatch = policy;
}

void Simulator::SetPacing(bool pace) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.pace = pace;
}

void Simulator::SetReplyDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.replyDelay = delay;
}

void Simulator::SetChunkGap(std::chrono::milliseconds gap) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.chunkGap = gap;
}

// Either change drops queued replies. Pulling the cable also calls OnLineMismatch. While the cable
// is out, ReadHost still reads the host's bytes and throws them away.
void Simulator::SetCableConnected(bool connected) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cableConnected_ == connected) return;
    cableConnected_ = connected;
    output_.clear();
    if (!connected) OnLineMismatch();
  }
  log_.Note(connected ? "cable plugged in" : "cable pulled");
}

bool Simulator::CableConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cableConnected_;
}

// Bumping generation_ makes a pass that polled the old master skip ReadHost.
void Simulator::ClosePort() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!port_.IsOpen()) return;
    port_.Close();
    ++generation_;
    output_.clear();
    OnLineMismatch();
    // A poll in progress keeps the pty alive until it returns.
    WaitForLoopPass(lock);
  }
  log_.Note("pty closed");
}

// Returns at once on the loop thread or with no loop, where the wait could never end. Otherwise it
// waits up to two seconds, with the mutex released, for the loop to count one more pass.
void Simulator::WaitForLoopPass(std::unique_lock<std::mutex>& lock) {
  if (!looping_ || std::this_thread::get_id() == loopThread_) return;
  unsigned long target = passes_ + 1;
  Wake();
  passed_.wait_for(lock, std::chrono::seconds(2), [&] { return !looping_ || passes_ >= target; });
}

// True only if a pass counted after this call completed within bound. False on the loop thread,
// with no loop running, on timeout, or when the loop ended first.
bool Simulator::Drain(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!looping_ || std::this_thread::get_id() == loopThread_) return false;
  // The pass that reaches target reads the host's bytes after this call,
  // under the lock this wait takes back only once that pass is done.
  const unsigned long target = passes_ + 1;
  Wake();
  return passed_.wait_for(lock, bound, [&] { return !looping_ || passes_ >= target; }) &&
         passes_ >= target;
}

// Opening bumps generation_ and drops queued output, so nothing queued for the previous pty
// reaches the new one. An already open port is left as it is and its path returned.
std::string Simulator::ReopenPort() {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!port_.IsOpen()) {
      port_.Open();
      ++generation_;
      output_.clear();
      OnLineMismatch();
    }
    path = port_.HostPath();
  }
  Wake();
  log_.Note("pty open at " + SlavePath());
  return path;
}

bool Simulator::PortOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return port_.IsOpen();
}

// output_ is guarded by mutex_, which the loop holds on its calls through ReadHost and OnTick. A
// reply is logged even when it is then dropped. With a nonzero chunk gap, a reply of two or more
// bytes leaves in two halves, for example 47 bytes as 23 and then 24, with the second half
// released chunkGap later.
void Simulator::Send(const std::string& bytes) {
  if (bytes.empty()) return;
  LogEntry entry;
  entry.when = Clock::now();
  entry.direction = Direction::kToHost;
  entry.bytes = bytes;
  log_.Add(std::move(entry));
  size_t queued = 0;
  for (const auto& p : output_) queued += p.bytes.size();
  if (queued + bytes.size() > kMaxPendingBytes) {
    log_.Note("host is not reading; reply dropped");
    return;
  }
  const Clock::time_point release = Clock::now() + options_.replyDelay;
  if (options_.chunkGap.count() == 0 || bytes.size() < 2) {
    output_.push_back({release, bytes});
    return;
  }
  const size_t half = bytes.size() / 2;
  output_.push_back({release, bytes.substr(0, half)});
  output_.push_back({release + options_.chunkGap, bytes.substr(half)});
}

void Simulator::LogRequest(const std::string& bytes, const std::string& command,
                           const std::string& data) {
  LogEntry entry;
  entry.when = Clock::now();
  entry.direction = Direction::kFromHost;
  entry.bytes = bytes;
  entry.command = command;
  entry.data = data;
  log_.Add(std::move(entry));
}

// A linear congruential step per byte, keeping bits 16 to 23 of the seed, so the noise depends
// only on the seed's sequence.
std::string Simulator::Garbage(size_t size) {
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    garbageSeed_ = garbageSeed_ * 1103515245u + 12345u;
    out += static_cast<char>((garbageSeed_ >> 16) & 0xFF);
  }
  return out;
}

// Called by the loop with mutex_ held, and reads until the pty has nothing more. Each chunk of up
// to 512 bytes is checked against the host's settings at that moment.
void Simulator::ReadHost(Clock::time_point now) {
  char buf[512];
  for (;;) {
    ssize_t n = port_.Read(buf, sizeof buf);
    if (n <= 0) return;  // nothing more, or the pty is gone (handled by its owner)
    std::string bytes(buf, static_cast<size_t>(n));
    if (!cableConnected_) continue;
    LineSettings host = port_.CurrentLine();
    if (LineUnderstood(host, options_.baud)) {
      OnBytes(bytes, now);
      continue;
    }
    OnLineMismatch();
    LogEntry entry;
    entry.when = now;
    entry.direction = Direction::kNote;
    entry.bytes = bytes;
    entry.data = "host at " + Describe(host) + ", UPS at " + std::to_string(options_.baud) +
                 " 8N1: not understood";
    log_.Add(std::move(entry));
    // The noise is three times the unread length, clamped to 8 through 96 bytes: 2 bytes give 8,
    // 10 give 30, and 40 give 96.
    if (options_.mismatch == MismatchPolicy::kGarbage)
      Send(Garbage(std::clamp<size_t>(bytes.size() * 3, 8, 96)));
  }
}

void Simulator::FlushOutput(Clock::time_point now) {
  while (!output_.empty() && output_.front().release <= now) {
    Pending& head = output_.front();
    size_t allowed = head.bytes.size();
    // Each byte counts as 10 bit times. At 2400 baud a byte takes 4166 µs, so a pass 10 ms after
    // nextByteAt_ may write 1 + 10000/4166 = 3 bytes.
    if (options_.pace && options_.baud > 0) {
      const auto byteTime = std::chrono::microseconds(10'000'000 / options_.baud);
      // After a pause the line starts afresh; while busy, a late pass catches
      // up so the average rate stays the line's.
      if (nextByteAt_ + std::chrono::milliseconds(kIdlePollMs) < now) nextByteAt_ = now;
      if (nextByteAt_ > now) return;
      allowed = std::min<size_t>(allowed, 1 + (now - nextByteAt_) / byteTime);
    }
    ssize_t n = port_.Write(head.bytes.data(), allowed);
    if (n <= 0) return;  // line full (retry on POLLOUT) or gone
    if (options_.pace && options_.baud > 0)
      nextByteAt_ += std::chrono::microseconds(10'000'000 / options_.baud) * n;
    head.bytes.erase(0, static_cast<size_t>(n));
    if (head.bytes.empty()) output_.pop_front();
  }
}

// Waits until the head reply is due, with 1 ms added to make up for truncation to whole
// milliseconds, and never longer than 20 ms, so OnTick runs at least that often.
int Simulator::PollTimeoutMs(Clock::time_point now) const {
  if (output_.empty()) return kIdlePollMs;
  auto release = output_.front().release;
  if (options_.pace && nextByteAt_ > release) release = nextByteAt_;
  if (release <= now) return 1;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(release - now).count() + 1;
  return static_cast<int>(std::min<long long>(ms, kIdlePollMs));
}

// Each pass snapshots state under the lock, polls without it, drains the wake pipe, and calls
// onReadable outside the lock, so callbacks may use the locking setters. It then, under the lock,
// counts the pass, reads the host, ticks, and flushes.
void Simulator::Loop(const std::vector<int>& watchFds, const std::function<void(int)>& onReadable) {
  std::vector<pollfd> fds;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    looping_ = true;
    loopThread_ = std::this_thread::get_id();
  }
  while (!stopRequested_) {
    unsigned long generation;
    int master;
    int timeoutMs;
    bool wantWrite;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      generation = generation_;
      master = port_.MasterFd();
      auto now = Clock::now();
      timeoutMs = PollTimeoutMs(now);
      wantWrite = !output_.empty() && output_.front().release <= now;
    }
    fds.clear();
    fds.push_back({wakeRead_, POLLIN, 0});
    for (int fd : watchFds) fds.push_back({fd, POLLIN, 0});
    // POLLOUT is requested only when a reply is due, so a writable pty does not keep waking the
    // loop.
    if (master >= 0) fds.push_back({master, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0});
    int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready < 0 && errno != EINTR) {
      log_.Note(std::string("poll failed: ") + std::strerror(errno));
      break;
    }
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    for (size_t i = 0; i < watchFds.size(); ++i)
      if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) && onReadable) onReadable(watchFds[i]);
    if (stopRequested_) break;

    std::lock_guard<std::mutex> lock(mutex_);
    ++passes_;
    passed_.notify_all();
    auto now = Clock::now();
    // A pty closed or reopened during the poll changes generation_, so readiness reported for the
    // old master is not acted on.
    if (generation == generation_ && port_.IsOpen()) ReadHost(now);
    OnTick(now);
    // A fresh time lets output released while OnTick ran go out in this same pass.
    if (port_.IsOpen()) FlushOutput(Clock::now());
  }
  // Clearing looping_ and notifying lets any Drain or WaitForLoopPass still waiting return.
  std::lock_guard<std::mutex> lock(mutex_);
  looping_ = false;
  loopThread_ = std::thread::id();
  passed_.notify_all();
}

}  // namespace quellor::sim
