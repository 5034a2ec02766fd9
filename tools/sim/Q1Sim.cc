/*
 * Simulates a Q1-style UPS in three variants ("plain", "orvik", "qjn") that differ in which
 * queries they answer and how replies are laid out. Bytes come in through OnBytes and are cut into
 * carriage-return-terminated lines. Handle logs each line, Respond answers it or applies it as an
 * action, and Faulted can damage the reply before it is sent. Advance moves the charge and the
 * test, shutdown and restore timers forward to the current time, and it runs before any state is
 * read or changed. The public methods each take mutex_, while OnBytes, OnTick and OnLineMismatch
 * do not take it here.
 */
#include "Q1Sim.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace quellor::sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A charge at or below 20 % counts as low: it sets status bit 6, the low-battery power state, and
// the end of a TL test.
constexpr double kLowMark = 20.0;
// A line of more than 64 characters without a carriage return is discarded whole.
constexpr size_t kMaxLine = 64;
constexpr auto kPartialLineTimeout = std::chrono::seconds(1);
constexpr auto kQuickTest = std::chrono::seconds(10);
constexpr auto kTestUntilLowMax = std::chrono::seconds(60);

// snprintf cuts the result at 255 characters.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// Cuts the text or pads it with spaces to exactly width characters: Fit("ACME", 6) gives "ACME  ".
std::string Fit(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// An empty string counts as not all digits, so a bare "T" is never taken as a numbered test.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isdigit(c) != 0;
  });
}

// Rounds to the nearest millisecond: 0.5 minutes gives 30000 ms, and 0.3 minutes gives 18000 ms.
milliseconds Minutes(double minutes) {
  return milliseconds(static_cast<long long>(minutes * 60000.0 + 0.5));
}

// "S.5", "S05", "S.3R0002", "S10R9999"
bool ParseShutdown(const std::string& command, Q1Shutdown* out) {
  // The delay is the two characters after 'S': ".d" means tenths of a minute and two digits mean
  // whole minutes. So "S.5" gives 0.5, "S05" gives 5, and "S5" is rejected as too short. A
  // restoreMinutes of -1 means no restore time was given.
  if (command.size() < 3 || command[0] != 'S') return false;
  std::string delay = command.substr(1, 2);
  if (delay[0] == '.' && std::isdigit(static_cast<unsigned char>(delay[1])))
    out->delayMinutes = (delay[1] - '0') / 10.0;
  else if (AllDigits(delay))
    out->delayMinutes = std::stoi(delay);
  else
    return false;
  std::string rest = command.substr(3);
  if (rest.empty()) {
    out->restoreMinutes = -1;
    return true;
  }
  // Anything after the delay must be 'R' followed by exactly four digits, otherwise the whole
  // command is not a shutdown: "S.3R0002" gives a restore of 2 minutes, while "S.3R2" is rejected.
  if (rest.size() != 5 || rest[0] != 'R' || !AllDigits(rest.substr(1))) return false;
  out->restoreMinutes = std::stoi(rest.substr(1));
  return true;
}

}  // namespace

const char* Q1ModelName(Q1Model model) {
  switch (model) {
    case Q1Model::kPlain: return "plain";
    case Q1Model::kOrvik: return "orvik";
    case Q1Model::kQjn: return "qjn";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

bool ParseQ1Model(const std::string& text, Q1Model* out) {
  for (Q1Model m : {Q1Model::kPlain, Q1Model::kOrvik, Q1Model::kQjn}) {
    // The names must match exactly, including case.
    if (text == Q1ModelName(m)) {
      *out = m;
      return true;
    }
  }
  return false;
}

Q1Sim::Q1Sim(Options options)
    : Simulator(options),
      model_(options.model),
      echoUnknown_(options.echoUnknown),
      lastAdvance_(Clock::now()) {}

Q1Sim::~Q1Sim() { Stop(); }

// ---- setters and getters -------------------------------------------------

void Q1Sim::SetPowerState(PowerState state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Advance(Clock::now());
    // Low battery is not a separate flag: it also sets onBattery_, and lowness is read from the
    // charge.
    onBattery_ = state != PowerState::kOnLine;
    // The states are what a test asks for, so the charge is moved to match.
    if (state == PowerState::kOnBattery && charge_ <= kLowMark) charge_ = 50.0;
    if (state == PowerState::kLowBattery) charge_ = std::min(charge_, 15.0);
  }
  log_.Note(std::string("power: ") + PowerStateName(state));
}

PowerState Q1Sim::GetPowerState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!onBattery_) return PowerState::kOnLine;
  return charge_ <= kLowMark ? PowerState::kLowBattery : PowerState::kOnBattery;
}

void Q1Sim::SetReplyFault(ReplyFault fault) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
  }
  log_.Note(std::string("replies: ") + ReplyFaultName(fault));
}

ReplyFault Q1Sim::GetReplyFault() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fault_;
}

void Q1Sim::SetModel(Q1Model model) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    model_ = model;
  }
  log_.Note(std::string("model: ") + Q1ModelName(model));
}

Q1Model Q1Sim::Model() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_;
}

void Q1Sim::SetEchoUnknown(bool echo) {
  std::lock_guard<std::mutex> lock(mutex_);
  echoUnknown_ = echo;
}

void Q1Sim::ForceStatusBit(int bit, std::optional<bool> value) {
  // Bits outside 0..7 are ignored; nullopt hands the bit back to the model.
  if (bit < 0 || bit > 7) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forced_[static_cast<size_t>(bit)] = value;
  }
  log_.Note("status bit b" + std::to_string(bit) +
            (value ? (*value ? " forced on" : " forced off") : " follows the model"));
}

std::string Q1Sim::StatusBits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return BitsLocked();
}

void Q1Sim::SetBatteryCharge(double percent) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Advance runs first so that the time before this call is applied to the old charge, not to the
  // new value; SetChargeRates does the same for the old rates.
  Advance(Clock::now());
  charge_ = std::clamp(percent, 0.0, 100.0);
}

double Q1Sim::BatteryCharge() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return charge_;
}

void Q1Sim::SetChargeRates(double dischargePerSecond, double rechargePerSecond) {
  std::lock_guard<std::mutex> lock(mutex_);
  Advance(Clock::now());
  dischargeRate_ = std::max(0.0, dischargePerSecond);
  rechargeRate_ = std::max(0.0, rechargePerSecond);
}

void Q1Sim::SetIdentity(const std::string& manufacturer, const std::string& model,
                        const std::string& version) {
  std::lock_guard<std::mutex> lock(mutex_);
  manufacturer_ = manufacturer;
  modelName_ = model;
  version_ = version;
}

void Q1Sim::SetRating(double volts, int amperes, double batteryVolts, double hertz) {
  std::lock_guard<std::mutex> lock(mutex_);
  ratedVolts_ = volts;
  ratedAmps_ = amperes;
  ratedBatteryVolts_ = batteryVolts;
  ratedHertz_ = hertz;
}

std::string Q1Sim::ReplyTo(const std::string& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto now = Clock::now();
  Advance(now);
  // Actions are answered without being applied. Unknown commands also come back as "" through
  // value_or, so the two cases look alike to the caller.
  return Respond(command, now, false).value_or("");
}

bool Q1Sim::BeeperOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return beeper_;
}

bool Q1Sim::OutputOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outputOn_;
}

bool Q1Sim::TestRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return testEnds_.has_value();
}

bool Q1Sim::ShutdownPending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shutdownAt_.has_value();
}

std::optional<Q1Shutdown> Q1Sim::LastShutdown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastShutdown_;
}

std::string Q1Sim::Status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The fields are read directly, not through GetPowerState, because std::mutex is not recursive
  // and a second lock here would deadlock; BitsLocked exists for the same reason.
  const char* power = !onBattery_ ? "line" : charge_ <= kLowMark ? "lowbatt" : "battery";
  return Format("power=%s charge=%.1f%% output=%s replies=%s model=%s bits=%s", power, charge_,
                outputOn_ ? "on" : "off", ReplyFaultName(fault_), Q1ModelName(model_),
                BitsLocked().c_str());
}

// ---- the model -----------------------------------------------------------

bool Q1Sim::Bit(int bit) const {
  // A forced value overrides the model. Bits 3 to 5 are always false unless forced. The caller
  // must pass 0..7.
  if (forced_[static_cast<size_t>(bit)]) return *forced_[static_cast<size_t>(bit)];
  switch (bit) {
    case 7: return onBattery_;
    case 6: return onBattery_ && charge_ <= kLowMark;
    case 2: return testEnds_.has_value();
    case 1: return shutdownAt_.has_value();
    case 0: return beeper_;
    default: return false;
  }
}

std::string Q1Sim::BitsLocked() const {
  std::string bits;
  // Bit 7 comes first: on battery at 15 % with the beeper on, the result is "11000001".
  for (int bit = 7; bit >= 0; --bit) bits += Bit(bit) ? '1' : '0';
  return bits;
}

// Time that stands still or goes backwards changes nothing. A test drains the battery even on
// line. The charge is updated before the timers are checked, so a charge of 21 draining 0.5 %/s
// over 4 s reaches 19 and ends a TL test in the same step.
void Q1Sim::Advance(Clock::time_point now) {
  if (now <= lastAdvance_) return;
  double dt = std::chrono::duration<double>(now - lastAdvance_).count();
  lastAdvance_ = now;
  bool testing = testEnds_.has_value();
  if (onBattery_ || testing)
    charge_ = std::max(0.0, charge_ - dischargeRate_ * dt);
  else
    charge_ = std::min(100.0, charge_ + rechargeRate_ * dt);
  // Once the battery is empty the output stays off until the utility returns, because the restore
  // step below requires being on line.
  if (onBattery_ && charge_ <= 0.0 && outputOn_) {
    outputOn_ = false;
    log_.Note("battery exhausted: output off");
  }
  if (testEnds_ && (*testEnds_ <= now || (testUntilLow_ && charge_ <= kLowMark))) {
    testEnds_.reset();
    testUntilLow_ = false;
    log_.Note("battery test over");
  }
  if (shutdownAt_ && *shutdownAt_ <= now) {
    shutdownAt_.reset();
    outputOn_ = false;
    // A restore time is counted from the moment of shutdown. Without one, a shutdown taken on line
    // waits for a utility failure and its return, while one taken on battery waits only for the
    // line.
    if (pendingRestoreMinutes_ >= 0)
      restoreAt_ = now + Minutes(pendingRestoreMinutes_);
    else
      needUtilityCycle_ = !onBattery_;
    log_.Note("shutdown: output off");
  }
  // Any step on battery clears the wait, so the next step on line can restore the output.
  if (onBattery_) needUtilityCycle_ = false;
  // With a restore time the output comes back once it has passed and the
  // utility is there; without one, when the utility returns after a failure.
  if (!outputOn_ && !shutdownAt_ && !onBattery_ && !needUtilityCycle_ &&
      (!restoreAt_ || *restoreAt_ <= now)) {
    restoreAt_.reset();
    outputOn_ = true;
    log_.Note("output on");
  }
}

std::string Q1Sim::StatusReply() const {
  // Frequency 60 Hz and temperature 25 are fixed. The battery voltage runs linearly from 21 to 26
  // V with the charge on battery or during a test (50 % gives 23.5 V); on line it reads 27.3 V, or
  // 27.4 V from a 99.5 % charge upward.
  double input = onBattery_ ? 0.0 : 120.3;
  double output = outputOn_ ? 120.3 : 0.0;
  int load = outputOn_ ? 35 : 0;
  double battery = onBattery_ || testEnds_ ? 21.0 + 5.0 * charge_ / 100.0
                                           : (charge_ < 99.5 ? 27.3 : 27.4);
  // For example, plain on line: "(120.3 120.3 120.3 035 60.0 27.4 25.0 00000000\r"; qjn gives the
  // same fields with no spaces.
  const char* format = model_ == Q1Model::kQjn ? "(%05.1f%05.1f%05.1f%03d%04.1f%04.1f%04.1f%s\r"
                                               : "(%05.1f %05.1f %05.1f %03d %04.1f %04.1f %04.1f %s\r";
  return Format(format, input, input, output, load, 60.0, battery, 25.0, BitsLocked().c_str());
}

std::optional<std::string> Q1Sim::Respond(const std::string& command, Clock::time_point now,
                                          bool apply) {
  bool orvik = model_ == Q1Model::kOrvik;
  if (command == "Q1") return StatusReply();
  if (command == "F")
    return Format("#%05.1f %03d %05.2f %04.1f\r", ratedVolts_, ratedAmps_, ratedBatteryVolts_,
                  ratedHertz_);
  if (command == "I" && orvik)
    return "#" + Fit(manufacturer_, 15) + " " + Fit(modelName_, 10) + " " + Fit(version_, 10) + "\r";
  if (command == "D" && orvik) {
    // D rounds the charge (49.6 gives 50) and reports the beeper as hex 01 or 00; on line its
    // battery voltage is 27.4 V even during a test.
    double battery = onBattery_ ? 21.0 + 5.0 * charge_ / 100.0 : 27.4;
    return Format("#%05.1f %05.1f %03d %04.1f %04.1f %03d %04.1f %02X\r", onBattery_ ? 0.0 : 120.3,
                  outputOn_ ? 120.3 : 0.0, outputOn_ ? 35 : 0, 60.0, battery,
                  static_cast<int>(charge_ + 0.5), 25.0, beeper_ ? 1 : 0);
  }
  // "T05" is a 5-minute test, while "T5" and "T5x" are not tests at all.
  bool numberedTest = command.size() == 3 && command[0] == 'T' && AllDigits(command.substr(1));
  Q1Shutdown shutdown;
  bool isShutdown = ParseShutdown(command, &shutdown);
  bool action = command == "Q" || command == "T" || command == "TL" || numberedTest ||
                command == "CT" || command == "C" || isShutdown;
  // nullopt marks an unknown command, which Handle may echo back.
  if (!action) return std::nullopt;
  // A dry run: the command is recognised but nothing is changed.
  if (!apply) return std::string();

  if (command == "Q") {
    beeper_ = !beeper_;
    return std::string();
  }
  if (command == "T" || command == "TL" || numberedTest) {
    // A new test replaces a running one. TL stops after at most 60 s or at the low mark, whichever
    // comes first.
    testUntilLow_ = command == "TL";
    auto length = command == "T" ? milliseconds(kQuickTest)
                  : command == "TL" ? milliseconds(kTestUntilLowMax)
                                    : Minutes(std::stoi(command.substr(1)));
    testEnds_ = now + length;
    return std::string();
  }
  if (command == "CT") {
    testEnds_.reset();
    testUntilLow_ = false;
    return std::string();
  }
  if (command == "C") {
    // This clears every wait as well, so on line the next Advance switches an output that is
    // already off back on.
    shutdownAt_.reset();
    restoreAt_.reset();
    pendingRestoreMinutes_ = -1;
    needUtilityCycle_ = false;
    return std::string();
  }
  // What is left is a shutdown.
  lastShutdown_ = shutdown;
  // A new shutdown replaces a pending one, along with any earlier restore time.
  pendingRestoreMinutes_ = shutdown.restoreMinutes;
  shutdownAt_ = now + Minutes(shutdown.delayMinutes);
  restoreAt_.reset();
  return std::string();
}

std::string Q1Sim::Faulted(std::string reply) const {
  switch (fault_) {
    case ReplyFault::kNone:
    case ReplyFault::kSilent:
      // For kSilent, Handle has already dropped the reply before this point.
      return reply;
    case ReplyFault::kTruncated:
      // Keeps the first (size-1)/2 bytes and then a carriage return: a 47-byte reply becomes 23
      // bytes plus the carriage return.
      return reply.substr(0, (reply.size() - 1) / 2) + "\r";
    case ReplyFault::kCorrupted:
      // Only bytes between the first and the last are changed, so the leading '(' or '#' and the
      // trailing carriage return survive.
      for (size_t i = 1; i + 1 < reply.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(reply[i]))) reply[i] = '#';
      return reply;
    case ReplyFault::kTailLost:
      // The status bits or the frame's end lost on the line, its last byte
      // (a carriage return for Q1) still arriving.
      if (reply.size() > 5 + 1) reply.erase(reply.size() - 1 - 5, 5);
      return reply;
    case ReplyFault::kNoise: {
      std::string noisy;
      for (size_t i = 0; i < reply.size(); ++i) {
        noisy += reply[i];
        // Inserts a 0xFF byte after every ninth byte of the reply.
        if (i % 9 == 8) noisy += '\xFF';
      }
      return noisy;
    }
  }
  return reply;
}

void Q1Sim::Handle(const std::string& line, Clock::time_point now) {
  // Puts back the carriage return that OnBytes removed, so the log shows the bytes as they
  // arrived.
  std::string raw = line + "\r";
  // A bare carriage return is logged but gets no reply.
  if (line.empty()) {
    LogRequest(raw, "", "");
    return;
  }
  Q1Shutdown shutdown;
  bool isShutdown = ParseShutdown(line, &shutdown);
  // A shutdown is logged as command "S" with the rest as its data: "S.3R0002" gives "S" and
  // ".3R0002".
  std::string command = isShutdown ? "S" : line;
  std::string data = isShutdown ? line.substr(1) : "";
  LogRequest(raw, command, data);
  if (isShutdown) {
    // A delay under a minute is logged in seconds, so 0.3 minutes appears as "18 s".
    std::string when = shutdown.delayMinutes < 1
                           ? Format("%d s", static_cast<int>(shutdown.delayMinutes * 60 + 0.5))
                           : Format("%d min", static_cast<int>(shutdown.delayMinutes));
    log_.Note("shutdown in " + when +
              (shutdown.restoreMinutes < 0 ? std::string(", restore with the utility")
                                           : Format(", restore after %d min", shutdown.restoreMinutes)));
  }
  // Respond runs before the silence check, so a command still takes effect while the UPS sends
  // nothing.
  auto reply = Respond(line, now, true);
  if (fault_ == ReplyFault::kSilent) return;
  if (!reply) {
    // Only plain printable commands come back; a reply of our own that the
    // host's line echoed must not start an endless exchange.
    bool printable = std::all_of(line.begin(), line.end(),
                                 [](unsigned char c) { return c >= 32 && c <= 126; });
    // Lines that start with '(' or '#' have the shape of a reply and are never echoed.
    if (echoUnknown_ && printable && line[0] != '(' && line[0] != '#') Send(line + "\r");
    return;
  }
  // Actions reply with an empty string, so nothing is sent for them.
  if (!reply->empty()) Send(Faulted(*reply));
}

void Q1Sim::OnBytes(const std::string& bytes, Clock::time_point now) {
  lastByteAt_ = now;
  // Advance runs before any line is handled, so the replies reflect the time at which this chunk
  // arrived.
  Advance(now);
  // A line feed is ignored wherever it appears, so CRLF works like CR; the bytes after a carriage
  // return start a new line.
  for (char c : bytes) {
    if (c == '\r') {
      std::string line;
      line.swap(line_);
      Handle(line, now);
    } else if (c != '\n') {
      line_ += c;
      // The dropped text is logged as a note; the bytes that follow, up to the next carriage
      // return, form a new line.
      if (line_.size() > kMaxLine) {
        LogEntry entry;
        entry.when = now;
        entry.direction = Direction::kNote;
        entry.bytes = line_;
        entry.data = "line too long, dropped";
        log_.Add(std::move(entry));
        line_.clear();
      }
    }
  }
}

// A partial line is discarded when the line settings do not match.
void Q1Sim::OnLineMismatch() { line_.clear(); }

void Q1Sim::OnTick(Clock::time_point now) {
  Advance(now);
  // A partial line that has received no byte for more than 1 s is dropped on the next tick.
  if (!line_.empty() && now - lastByteAt_ > kPartialLineTimeout) {
    LogEntry entry;
    entry.when = now;
    entry.direction = Direction::kNote;
    entry.bytes = line_;
    entry.data = "incomplete command dropped";
    log_.Add(std::move(entry));
    line_.clear();
  }
}

}  // namespace quellor::sim
