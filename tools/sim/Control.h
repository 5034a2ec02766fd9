// The simulators' control language: one command a line, one answer a line
// ("ok", "ok <detail>" or "error: <why>"). The programs read it from standard
// input and from an optional FIFO; tests may call the Apply functions directly.
//
// Both simulators:
//   line | battery | lowbatt            power state
//   normal | silent | truncate | corrupt | noise | taillost   replies (normal = no fault)
//   charge PERCENT                       battery charge now
//   rates DISCHARGE RECHARGE             percent per second
//   baud N                               the UPS's line speed
//   mismatch silent|garbage              what the host hears at another speed
//   pace on|off                          replies at the real line speed
//   delay MS                             pause before each reply
//   gap MS                               each reply in two halves, MS apart
//   unplug | plug                        cable pulled / plugged in (pty stays)
//   close | open                         the pty vanishes / a new one appears
//                                        ("open" answers "ok <path>")
//   status                               one line of state
//   quit
// Kelvane only:
//   alarm NAME on|off                    force an ST5 flag (names: KelvaneAlarmName)
//   alarms                               overload and temperature on
//   clear                                every forced flag off
//   condition N                          ST1 battery condition
//   refuse CMD | accept CMD              answer that set command with ^0 / ^1
//   override CMD [DATA]                  answer that query with DATA
//   restore                              drop every override
// Q1 only:
//   bit N 0|1|auto                       force status bit bN
//   model plain|orvik|qjn
//   echo on|off                          echo unknown commands
#ifndef QUELLOR_TOOLS_SIM_CONTROL_H
#define QUELLOR_TOOLS_SIM_CONTROL_H

#include <string>
#include <vector>

namespace quellor::sim {

class KelvaneSim;
class Q1Sim;

std::string ApplyKelvaneControl(KelvaneSim& sim, const std::string& line, bool* quit);
std::string ApplyQ1Control(Q1Sim& sim, const std::string& line, bool* quit);

// Collects whole lines from a non-blocking descriptor.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  int Fd() const { return fd_; }
  // Reads what is there; returns the complete lines (without CR/LF).
  std::vector<std::string> ReadLines();
  bool AtEnd() const { return atEnd_; }

 private:
  int fd_;
  bool atEnd_ = false;
  std::string partial_;
};

}  // namespace quellor::sim

#endif  // QUELLOR_TOOLS_SIM_CONTROL_H
