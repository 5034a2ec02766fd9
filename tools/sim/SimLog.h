// What went over a simulated line, for tests to inspect and for the programs
// to print. Every host request, every UPS reply and every notable event (bytes
// at a wrong baud rate, a partial frame thrown away, a state switch) becomes
// one entry. Thread-safe: the simulator thread appends, tests read and wait.
#ifndef QUELLOR_TOOLS_SIM_SIMLOG_H
#define QUELLOR_TOOLS_SIM_SIMLOG_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quellor::sim {

enum class Direction {
  kFromHost,  // a request the UPS understood (command and data are set)
  kToHost,    // bytes the UPS sent
  kNote,      // anything else worth knowing: noise, wrong baud, state changes
};

struct LogEntry {
  std::chrono::steady_clock::time_point when;
  Direction direction = Direction::kNote;
  std::string bytes;    // raw bytes as they crossed the line (empty for notes)
  std::string command;  // request: "ST1", "PSD", "Q1", "S"...; empty otherwise
  std::string data;     // request: its data ("300", ".5R0003"); note: the text
};

// One printable line: "host> ^S006PSD300", "ups > ^1\r", "note  ...".
// Bytes outside 32..126 are shown as \r, \n or \xNN.
std::string FormatEntry(const LogEntry& entry);
std::string Escape(const std::string& bytes);

class SimLog {
 public:
  using Sink = std::function<void(const LogEntry&)>;

  void Add(LogEntry entry);
  void Note(const std::string& text);

  // Called (on the appending thread, outside the log's lock) for every entry.
  void SetSink(Sink sink);

  std::vector<LogEntry> Entries() const;
  // The requests only (Direction::kFromHost), optionally of one command.
  std::vector<LogEntry> Requests(const std::string& command = "") const;
  size_t Size() const;
  void Clear();

  // Waits until an entry at index >= from satisfies pred; returns its index,
  // or -1 after the timeout.
  long WaitFor(const std::function<bool(const LogEntry&)>& pred,
               std::chrono::milliseconds timeout, size_t from = 0) const;
  // Shorthand: waits for a request of that command.
  bool WaitForRequest(const std::string& command, std::chrono::milliseconds timeout,
                      size_t from = 0) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<LogEntry> entries_;
  Sink sink_;
};

}  // namespace quellor::sim

#endif  // QUELLOR_TOOLS_SIM_SIMLOG_H
