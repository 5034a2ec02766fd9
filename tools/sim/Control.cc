/*
 * Turns one control line into an action on a simulator and returns the one-line answer.
 * ApplyKelvaneControl and ApplyQ1Control each split the line into words and try the commands both
 * simulators share in ApplyCommon first. Only when ApplyCommon declines do they try their own
 * commands, and anything left over becomes "unknown command". LineReader gathers bytes from a
 * descriptor into lines across calls, keeping an unfinished line in partial_ until a CR, an LF or
 * the end of input arrives.
 */
#include "Control.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <sstream>

#include "KelvaneSim.h"
#include "Q1Sim.h"

namespace quellor::sim {
namespace {

// Longest control line kept; ReadLines drops characters past this length instead of starting a new
// line with them.
constexpr size_t kMaxControlLine = 4096;

// Splits on runs of whitespace, so leading, trailing or repeated blanks give no empty words, and
// an all-blank line gives an empty vector.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool ParseNumber(const std::string& text, double* out) {
  char* end = nullptr;
  // strtod only sets errno on a range error, so errno is cleared first; a stale value left by an
  // earlier call would otherwise reject a good number.
  errno = 0;
  double value = std::strtod(text.c_str(), &end);
  // For "" strtod leaves end on the terminating '\0', so the end test alone would accept it; hence
  // the explicit empty check. Trailing text such as "5x" stops end early and is rejected.
  if (text.empty() || *end != '\0' || errno != 0) return false;
  *out = value;
  return true;
}

// Case-sensitive: only the exact words "on" and "off" are accepted.
bool ParseOnOff(const std::string& text, bool* out) {
  if (text == "on") {
    *out = true;
    return true;
  }
  if (text == "off") {
    *out = false;
    return true;
  }
  return false;
}

const std::string kOk = "ok";

std::string Error(const std::string& why) { return "error: " + why; }

// Commands both simulators share. Returns false when the command is not one
// of them.
template <typename Sim>
bool ApplyCommon(Sim& sim, const std::vector<std::string>& w, bool* quit, std::string* answer) {
  // Callers must pass a non-empty w, since w[0] is read unchecked; both Apply functions return
  // "empty command" before getting here.
  const std::string& cmd = w[0];
  PowerState power;
  ReplyFault fault;
  double number = 0;
  bool flag = false;
  // A power-state word with extra words falls through every branch to the final false, and the
  // caller then answers "unknown command".
  if (ParsePowerState(cmd, &power) && w.size() == 1) {
    sim.SetPowerState(power);
    *answer = kOk;
  } else if ((cmd == "normal" || (ParseReplyFault(cmd, &fault) && cmd != "none")) && w.size() == 1) {
    sim.SetReplyFault(cmd == "normal" ? ReplyFault::kNone : fault);
    *answer = kOk;
  } else if (cmd == "charge") {
    if (w.size() != 2 || !ParseNumber(w[1], &number) || number < 0 || number > 100) {
      *answer = Error("usage: charge PERCENT (0 to 100)");
    } else {
      sim.SetBatteryCharge(number);
      *answer = kOk;
    }
  } else if (cmd == "rates") {
    double recharge = 0;
    if (w.size() != 3 || !ParseNumber(w[1], &number) || !ParseNumber(w[2], &recharge) ||
        number < 0 || recharge < 0) {
      *answer = Error("usage: rates DISCHARGE RECHARGE (percent per second)");
    } else {
      sim.SetChargeRates(number, recharge);
      *answer = kOk;
    }
  } else if (cmd == "baud") {
    // The 1e7 cap keeps the value in unsigned range before the cast, and the cast truncates: "baud
    // 9600.7" is checked and set as 9600. SpeedOfBaud returning 0 rejects rates it does not know.
    if (w.size() != 2 || !ParseNumber(w[1], &number) || number < 1 || number > 1e7 ||
        SpeedOfBaud(static_cast<unsigned>(number)) == 0) {
      *answer = Error("usage: baud RATE (a standard serial rate)");
    } else {
      sim.SetBaud(static_cast<unsigned>(number));
      *answer = kOk;
    }
  } else if (cmd == "mismatch") {
    if (w.size() != 2 || (w[1] != "silent" && w[1] != "garbage")) {
      *answer = Error("usage: mismatch silent|garbage");
    } else {
      sim.SetMismatchPolicy(w[1] == "silent" ? MismatchPolicy::kSilent : MismatchPolicy::kGarbage);
      *answer = kOk;
    }
  } else if (cmd == "pace") {
    if (w.size() != 2 || !ParseOnOff(w[1], &flag)) {
      *answer = Error("usage: pace on|off");
    } else {
      sim.SetPacing(flag);
      *answer = kOk;
    }
  } else if (cmd == "delay") {
    if (w.size() != 2 || !ParseNumber(w[1], &number) || number < 0 || number > 60000) {
      *answer = Error("usage: delay MILLISECONDS (0 to 60000)");
    } else {
      // The cast drops the fraction, so "delay 2.9" gives a 2 ms delay.
      sim.SetReplyDelay(std::chrono::milliseconds(static_cast<long>(number)));
      *answer = kOk;
    }
  } else if (cmd == "gap") {
    if (w.size() != 2 || !ParseNumber(w[1], &number) || number < 0 || number > 60000) {
      *answer = Error("usage: gap MILLISECONDS (0 to 60000)");
    } else {
      sim.SetChunkGap(std::chrono::milliseconds(static_cast<long>(number)));
      *answer = kOk;
    }
  } else if (cmd == "unplug" && w.size() == 1) {
    sim.SetCableConnected(false);
    *answer = kOk;
  } else if (cmd == "plug" && w.size() == 1) {
    sim.SetCableConnected(true);
    *answer = kOk;
  } else if (cmd == "close" && w.size() == 1) {
    sim.ClosePort();
    *answer = kOk;
  } else if (cmd == "open" && w.size() == 1) {
    // ReopenPort can throw; its message becomes the error answer instead of leaving the control
    // loop.
    try {
      *answer = "ok " + sim.ReopenPort();
    } catch (const std::exception& e) {
      *answer = Error(e.what());
    }
  } else if (cmd == "status" && w.size() == 1) {
    *answer = "ok " + sim.Status() + " baud=" + std::to_string(sim.Baud()) +
              " cable=" + (sim.CableConnected() ? "in" : "out") + " pty=" +
              (sim.PortOpen() ? sim.SlavePath() : std::string("closed"));
  } else if (cmd == "quit" && w.size() == 1) {
    *quit = true;
    *answer = kOk;
  } else {
    // *answer is left untouched so the caller can try its own commands.
    return false;
  }
  return true;
}

}  // namespace

// Kelvane commands are tried only after ApplyCommon declines, so a shared command name always
// takes the shared meaning.
std::string ApplyKelvaneControl(KelvaneSim& sim, const std::string& line, bool* quit) {
  auto w = Words(line);
  if (w.empty()) return Error("empty command");
  std::string answer;
  if (ApplyCommon(sim, w, quit, &answer)) return answer;
  const std::string& cmd = w[0];
  KelvaneAlarm alarm;
  bool on = false;
  double number = 0;
  if (cmd == "alarm") {
    if (w.size() != 3 || !ParseKelvaneAlarm(w[1], &alarm) || !ParseOnOff(w[2], &on))
      return Error("usage: alarm NAME on|off");
    sim.SetAlarm(alarm, on);
    return kOk;
  }
  if (cmd == "alarms" && w.size() == 1) {
    // Forces only these two flags; other forced flags keep their state.
    sim.SetAlarm(KelvaneAlarm::kOverload, true);
    sim.SetAlarm(KelvaneAlarm::kTemperature, true);
    return kOk;
  }
  if (cmd == "clear" && w.size() == 1) {
    // Walks every alarm by integer value 0 to kKelvaneAlarmCount-1, clearing only the forced
    // flags.
    for (int i = 0; i < kKelvaneAlarmCount; ++i) sim.SetAlarm(static_cast<KelvaneAlarm>(i), false);
    return kOk;
  }
  if (cmd == "condition") {
    if (w.size() != 2 || !ParseNumber(w[1], &number) || number < 0 || number > 99)
      return Error("usage: condition N (0 to 99)");
    // The cast truncates, so "condition 1.8" stores 1.
    sim.SetBatteryCondition(static_cast<int>(number));
    return kOk;
  }
  // The command name is not checked; any word is stored in the refused set or removed from it.
  if ((cmd == "refuse" || cmd == "accept") && w.size() == 2) {
    sim.RefuseSet(w[1], cmd == "refuse");
    return kOk;
  }
  if (cmd == "override" && (w.size() == 2 || w.size() == 3)) {
    // With no DATA word the query is overridden with empty data.
    sim.OverrideQuery(w[1], w.size() == 3 ? w[2] : "");
    return kOk;
  }
  if (cmd == "restore" && w.size() == 1) {
    sim.ClearOverrides();
    return kOk;
  }
  // The whole original line is echoed, not just the first word.
  return Error("unknown command: " + line);
}

std::string ApplyQ1Control(Q1Sim& sim, const std::string& line, bool* quit) {
  auto w = Words(line);
  if (w.empty()) return Error("empty command");
  std::string answer;
  if (ApplyCommon(sim, w, quit, &answer)) return answer;
  const std::string& cmd = w[0];
  bool on = false;
  if (cmd == "bit") {
    // The bit number must be one character from '0' to '7', so "07" or "8" is rejected.
    if (w.size() != 3 || w[1].size() != 1 || w[1][0] < '0' || w[1][0] > '7' ||
        (w[2] != "0" && w[2] != "1" && w[2] != "auto"))
      return Error("usage: bit 0-7 0|1|auto");
    std::optional<bool> value;
    // "auto" leaves value empty, which is passed to ForceStatusBit in place of a forced 0 or 1.
    if (w[2] != "auto") value = w[2] == "1";
    sim.ForceStatusBit(w[1][0] - '0', value);
    // Answers with the resulting bits so the caller sees the effect at once.
    return "ok " + sim.StatusBits();
  }
  if (cmd == "model") {
    Q1Model model;
    if (w.size() != 2 || !ParseQ1Model(w[1], &model)) return Error("usage: model plain|orvik|qjn");
    sim.SetModel(model);
    return kOk;
  }
  if (cmd == "echo") {
    if (w.size() != 2 || !ParseOnOff(w[1], &on)) return Error("usage: echo on|off");
    sim.SetEchoUnknown(on);
    return kOk;
  }
  return Error("unknown command: " + line);
}

// Keeps reading until the descriptor has nothing more (EAGAIN), reaches end of file or fails, so
// one call drains everything available.
std::vector<std::string> LineReader::ReadLines() {
  std::vector<std::string> lines;
  char buf[512];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n == 0) {
      atEnd_ = true;
      break;
    }
    if (n < 0) {
      // An interrupted read is retried, not treated as end of input.
      if (errno == EINTR) continue;
      // EAGAIN or EWOULDBLOCK only means the data is drained for now; any other error is treated
      // like end of file.
      if (errno != EAGAIN && errno != EWOULDBLOCK) atEnd_ = true;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      // CR and LF both end a line; "ab\r\n" gives the single line "ab" because the empty partial
      // after CR is not pushed, and blank lines are dropped the same way.
      if (c == '\n' || c == '\r') {
        if (!partial_.empty()) lines.push_back(partial_);
        partial_.clear();
      } else if (partial_.size() < kMaxControlLine) {
        partial_ += c;
      }
    }
  }
  // At end of input an unterminated last line is delivered rather than lost.
  if (atEnd_ && !partial_.empty()) {
    lines.push_back(partial_);
    partial_.clear();
  }
  return lines;
}

}  // namespace quellor::sim
