/*
 * Keeps a mutex-guarded, bounded list of log entries that the simulator thread appends through Add
 * or Note and that tests copy out, filter or wait on. Add trims the oldest half once the list is
 * full, stores the entry, wakes every WaitFor waiter through the condition variable, and then
 * hands the entry to the sink outside the lock. Escape and FormatEntry turn each entry into one
 * printable line for the programs' output.
 */
#include "SimLog.h"

#include <cstdio>
#include <utility>

namespace quellor::sim {

// A simulator left running for days must not grow without bound; tests never
// come near this.
static constexpr size_t kMaxEntries = 200000;

// Example: the bytes 'Q', 0x07 and CR come out as Q\x07\r. A literal backslash is doubled, so it
// cannot be read as the start of an escape.
std::string Escape(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c > 126) {
      // The form \xNN is four characters plus the terminator, which fits in eight.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Requests and replies print their raw bytes. Notes fall out of the switch and print their text,
// followed by the escaped bytes in brackets only when bytes are attached.
std::string FormatEntry(const LogEntry& entry) {
  switch (entry.direction) {
    case Direction::kFromHost: return "host> " + Escape(entry.bytes);
    case Direction::kToHost: return "ups > " + Escape(entry.bytes);
    case Direction::kNote: break;
  }
  return "note  " + entry.data + (entry.bytes.empty() ? "" : " [" + Escape(entry.bytes) + "]");
}

void SimLog::Add(LogEntry entry) {
  // The sink is copied under the lock and called after the lock is released, so a slow sink never
  // holds up other threads using the log.
  Sink sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Example: at 200000 entries the first 100000 are erased before the push, leaving 100001.
    // Indices obtained before a trim then name later entries.
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin(), entries_.begin() + kMaxEntries / 2);
    entries_.push_back(entry);
    sink = sink_;
  }
  changed_.notify_all();
  if (sink) sink(entry);
}

void SimLog::Note(const std::string& text) {
  LogEntry entry;
  entry.when = std::chrono::steady_clock::now();
  entry.direction = Direction::kNote;
  entry.data = text;
  Add(std::move(entry));
}

void SimLog::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}

std::vector<LogEntry> SimLog::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

std::vector<LogEntry> SimLog::Requests(const std::string& command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LogEntry> out;
  for (const auto& e : entries_)
    if (e.direction == Direction::kFromHost && (command.empty() || e.command == command))
      out.push_back(e);
  return out;
}

size_t SimLog::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void SimLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

// Each wake-up resumes the scan at next, so every entry is tested once. After the deadline,
// entries that arrived during the last wait are still checked before -1 is returned.
long SimLog::WaitFor(const std::function<bool(const LogEntry&)>& pred,
                     std::chrono::milliseconds timeout, size_t from) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mutex_);
  size_t next = from;
  for (;;) {
    for (; next < entries_.size(); ++next)
      if (pred(entries_[next])) return static_cast<long>(next);
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      for (; next < entries_.size(); ++next)
        if (pred(entries_[next])) return static_cast<long>(next);
      return -1;
    }
  }
}

bool SimLog::WaitForRequest(const std::string& command, std::chrono::milliseconds timeout,
                            size_t from) const {
  return WaitFor(
             [&](const LogEntry& e) {
               return e.direction == Direction::kFromHost && e.command == command;
             },
             timeout, from) >= 0;
}

}  // namespace quellor::sim
