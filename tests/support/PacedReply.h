// A reply a device writes in pieces, each after its pause, from the device
// thread, noting when each piece went out. On a loaded machine a pause may
// stretch past what the reader tolerates, and the reader is then right to
// give up: a test asks KeptTiming and plays such a run again.
#ifndef QUELLOR_TESTS_SUPPORT_PACEDREPLY_H
#define QUELLOR_TESTS_SUPPORT_PACEDREPLY_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/FakeDevice.h"

namespace quellor::test {

class PacedReply {
 public:
  using Clock = std::chrono::steady_clock;
  struct Piece {
    std::chrono::milliseconds pause;  // after the request or the piece before
    std::string bytes;
    // The longest silence the reader may see before this piece and still
    // be bound to take it.
    std::chrono::milliseconds tolerated;
  };

  explicit PacedReply(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}

  // Runs on the device thread when the request is complete.
  void Play(FakeDevice& device) {
    for (const Piece& piece : pieces_) {
      std::this_thread::sleep_for(piece.pause);
      const auto before = Clock::now();
      device.Write(piece.bytes);
      Note(before, Clock::now());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    played_ = true;
    playedChanged_.notify_all();
  }

  bool WaitPlayed(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return playedChanged_.wait_for(lock, limit, [&] { return played_; });
  }

  // Whether no silence the reader saw can have been longer than it
  // tolerates. The reader starts waiting no earlier than readFrom; a piece
  // is on the line by the time its write returned, and the reader's
  // silence after a piece starts no earlier than that write began.
  bool KeptTiming(Clock::time_point readFrom) const {
    std::lock_guard<std::mutex> lock(mutex_);
    Clock::time_point silenceFrom = readFrom;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (i >= written_.size()) return false;
      if (written_[i].second - silenceFrom >= pieces_[i].tolerated) return false;
      silenceFrom = written_[i].first;
    }
    return true;
  }

 private:
  void Note(Clock::time_point before, Clock::time_point after) {
    std::lock_guard<std::mutex> lock(mutex_);
    written_.emplace_back(before, after);
  }

  const std::vector<Piece> pieces_;
  mutable std::mutex mutex_;
  std::condition_variable playedChanged_;
  std::vector<std::pair<Clock::time_point, Clock::time_point>> written_;
  bool played_ = false;
};

}  // namespace quellor::test

#endif
