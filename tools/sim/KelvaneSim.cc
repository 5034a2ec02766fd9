/*
 * Models a Kelvane UPS answering framed queries and sets on a serial line. All state sits behind
 * mutex_; public setters lock it, and several call Advance first so time already elapsed is
 * charged under the old settings before they change. Incoming bytes go through OnBytes to reader_,
 * and each frame is answered by Handle, which uses QueryDataLocked or ApplySet, then Faulted, then
 * trailer_. Advance is the single place where time moves charge, the seconds on battery and the
 * self-test, shutdown and startup timers; OnTick calls it between bytes and drops a partial frame
 * that has sat too long.
 */
#include "KelvaneSim.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "KelvaneFixtures.h"

namespace quellor::sim {
namespace {

namespace fx = kelvane_fixture;
using std::chrono::seconds;

// Indexed by the KelvaneAlarm integer value, both for name lookup and for the flag order in the
// ST5 reply.
constexpr const char* kAlarmNames[kKelvaneAlarmCount] = {
    "temperature",    "input-bad",    "output-bad",      "overload",
    "bypass-bad",     "output-off",   "ups-shutdown",    "charger-failure",
    "system-off",     "fan-failure",  "fuse-failure",    "general-failure",
    "awaiting-power", "shutdown-pending", "shutdown-imminent",
};

// On battery, a charge at or below this percent counts as low battery and as ST1 status 1.
constexpr double kLowMark = 20.0;
constexpr auto kPartialFrameTimeout = std::chrono::seconds(1);
constexpr auto kImminentWindow = std::chrono::seconds(30);
constexpr auto kRestartPause = std::chrono::seconds(10);
constexpr size_t kMaxName = 64;

// Output is limited to 255 characters by the fixed buffer.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// A whole decimal integer, optionally negative; nothing else accepted.
bool ParseInteger(const std::string& text, long* out) {
  // At most nine characters, so the largest magnitude (999999999) fits in long without overflow.
  if (text.empty() || text.size() > 9) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  long value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  *out = text[0] == '-' ? -value : value;
  return true;
}

}  // namespace

const char* KelvaneAlarmName(KelvaneAlarm alarm) {
  return kAlarmNames[static_cast<int>(alarm)];
}

bool ParseKelvaneAlarm(const std::string& text, KelvaneAlarm* out) {
  for (int i = 0; i < kKelvaneAlarmCount; ++i) {
    if (text == kAlarmNames[i]) {
      *out = static_cast<KelvaneAlarm>(i);
      return true;
    }
  }
  return false;
}

KelvaneSim::KelvaneSim(Options options)
    : Simulator(options),
      trailer_(options.trailer),
      lastAdvance_(Clock::now()),
      ap1_(fx::kAp1),
      ap2_(fx::kAp2),
      name_(fx::kUid),
      nominal_(SplitFields(fx::kNom)) {}

KelvaneSim::~KelvaneSim() { Stop(); }

// ---- setters -------------------------------------------------------------

void KelvaneSim::SetPowerState(PowerState state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Advance(Clock::now());
    // Only a change from line to battery counts one more line bad and restarts the
    // seconds-on-battery count.
    if (state != PowerState::kOnLine && !onBattery_) {
      ++lineBads_;
      secondsOnBattery_ = 0;
    }
    onBattery_ = state != PowerState::kOnLine;
    // The states are what a test asks for, so the charge is moved to match.
    if (state == PowerState::kOnBattery && charge_ <= kLowMark) charge_ = 50.0;
    if (state == PowerState::kLowBattery) charge_ = std::min(charge_, 15.0);
  }
  log_.Note(std::string("power: ") + PowerStateName(state));
}

PowerState KelvaneSim::GetPowerState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!onBattery_) return PowerState::kOnLine;
  return LowBattery() ? PowerState::kLowBattery : PowerState::kOnBattery;
}

void KelvaneSim::SetReplyFault(ReplyFault fault) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
  }
  log_.Note(std::string("replies: ") + ReplyFaultName(fault));
}

ReplyFault KelvaneSim::GetReplyFault() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fault_;
}

void KelvaneSim::SetAlarm(KelvaneAlarm alarm, bool on) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A forced flag is only added on top of the computed one, so forcing a computed flag off
    // leaves it reporting on.
    forced_[static_cast<size_t>(alarm)] = on;
  }
  log_.Note(std::string("alarm ") + KelvaneAlarmName(alarm) + (on ? " on" : " off"));
}

bool KelvaneSim::AlarmActive(KelvaneAlarm alarm) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Flag(alarm);
}

void KelvaneSim::SetBatteryCharge(double percent) {
  std::lock_guard<std::mutex> lock(mutex_);
  Advance(Clock::now());
  // Advancing first charges elapsed time at the old level before the new one replaces it.
  charge_ = std::clamp(percent, 0.0, 100.0);
}

double KelvaneSim::BatteryCharge() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return charge_;
}

void KelvaneSim::SetBatteryCondition(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  batteryCondition_ = code;
}

void KelvaneSim::SetChargeRates(double dischargePerSecond, double rechargePerSecond) {
  std::lock_guard<std::mutex> lock(mutex_);
  Advance(Clock::now());
  dischargeRate_ = std::max(0.0, dischargePerSecond);
  rechargeRate_ = std::max(0.0, rechargePerSecond);
}

void KelvaneSim::SetSupportedCodes(const std::string& ap1, const std::string& ap2) {
  std::lock_guard<std::mutex> lock(mutex_);
  ap1_ = ap1;
  ap2_ = ap2;
}

void KelvaneSim::OverrideQuery(const std::string& command, const std::string& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty string is a valid override: the query then answers with empty data.
  overrides_[command] = data;
}

void KelvaneSim::ClearOverrides() {
  std::lock_guard<std::mutex> lock(mutex_);
  overrides_.clear();
}

void KelvaneSim::RefuseSet(const std::string& command, bool refuse) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (refuse)
    refused_.insert(command);
  else
    refused_.erase(command);
}

void KelvaneSim::SetTrailer(const std::string& trailer) {
  std::lock_guard<std::mutex> lock(mutex_);
  trailer_ = trailer;
}

// ---- getters -------------------------------------------------------------

std::optional<std::string> KelvaneSim::QueryData(const std::string& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  Advance(Clock::now());
  return QueryDataLocked(command);
}

std::string KelvaneSim::Name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}

std::string KelvaneSim::NominalField(int position) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Out-of-range positions give an empty string rather than failing.
  if (position < 0 || static_cast<size_t>(position) >= nominal_.size()) return {};
  return nominal_[static_cast<size_t>(position)];
}

std::string KelvaneSim::ShutdownType() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shutdownType_;
}

std::string KelvaneSim::AutoRestart() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return autoRestart_;
}

int KelvaneSim::TestResult() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return testResult_;
}

bool KelvaneSim::OutputOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return outputOn_;
}

bool KelvaneSim::ShutdownPending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shutdownAt_.has_value();
}

std::string KelvaneSim::Status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string alarms;
  for (int i = 0; i < kKelvaneAlarmCount; ++i) {
    if (!Flag(static_cast<KelvaneAlarm>(i))) continue;
    if (!alarms.empty()) alarms += ',';
    alarms += kAlarmNames[i];
  }
  // Mirrors GetPowerState, read without taking the lock again since it is already held.
  const char* power = !onBattery_ ? "line" : LowBattery() ? "lowbatt" : "battery";
  return Format("power=%s charge=%.1f%% output=%s replies=%s test=%d", power, charge_,
                outputOn_ ? "on" : "off", ReplyFaultName(fault_), testResult_) +
         " name=" + name_ + " alarms=" + (alarms.empty() ? "none" : alarms);
}

// ---- the model -----------------------------------------------------------

bool KelvaneSim::LowBattery() const { return onBattery_ && charge_ <= kLowMark; }

bool KelvaneSim::Flag(KelvaneAlarm alarm) const {
  if (forced_[static_cast<size_t>(alarm)]) return true;
  switch (alarm) {
    case KelvaneAlarm::kInputBad: return onBattery_;
    case KelvaneAlarm::kOutputOff: return !outputOn_;
    case KelvaneAlarm::kUpsShutdown: return shutDownByCommand_ && !outputOn_;
    case KelvaneAlarm::kAwaitingPower: return !outputOn_ && onBattery_;
    case KelvaneAlarm::kShutdownPending: return shutdownAt_.has_value();
    case KelvaneAlarm::kShutdownImminent:
      // Imminent means due within 30 seconds of lastAdvance_, not of the wall clock.
      return shutdownAt_.has_value() && *shutdownAt_ - lastAdvance_ <= kImminentWindow;
    default: return false;
  }
}

void KelvaneSim::Advance(Clock::time_point now) {
  // Time that does not move forward changes nothing, so repeated calls with the same now are
  // harmless.
  if (now <= lastAdvance_) return;
  double dt = std::chrono::duration<double>(now - lastAdvance_).count();
  lastAdvance_ = now;
  if (onBattery_) {
    charge_ = std::max(0.0, charge_ - dischargeRate_ * dt);
    secondsOnBattery_ += dt;
    // Output drops when the charge reaches 0 and stays off until the utility returns.
    if (charge_ <= 0.0 && outputOn_) {
      outputOn_ = false;
      log_.Note("battery exhausted: output off");
    }
  } else {
    charge_ = std::min(100.0, charge_ + rechargeRate_ * dt);
    secondsOnBattery_ = 0;
    // The unit restarts by itself when the utility comes back after the
    // battery ran out, unless auto restart was disabled.
    if (!outputOn_ && !shutDownByCommand_ && autoRestart_ != "2") {
      outputOn_ = true;
      log_.Note("utility back: output on");
    }
  }
  if (testEnds_ && *testEnds_ <= now) {
    testEnds_.reset();
    testResult_ = 1;
    log_.Note("self-test passed");
  }
  if (shutdownAt_ && *shutdownAt_ <= now) {
    shutdownAt_.reset();
    outputOn_ = false;
    shutDownByCommand_ = true;
    log_.Note("shutdown: output off");
    // Only a RWD shutdown schedules a startup, kRestartPause after output goes off.
    if (restartAfterShutdown_) startupAt_ = now + kRestartPause;
    restartAfterShutdown_ = false;
  }
  // A startup that falls due on battery waits for the utility.
  if (startupAt_ && *startupAt_ <= now && !onBattery_) {
    startupAt_.reset();
    if (!outputOn_) log_.Note("startup: output on");
    outputOn_ = true;
    shutDownByCommand_ = false;
  }
}

std::optional<std::string> KelvaneSim::QueryDataLocked(const std::string& command) const {
  auto overridden = overrides_.find(command);
  // Overrides win over every built-in reply, including AP1 and AP2.
  if (overridden != overrides_.end()) return overridden->second;

  if (command == "AP1") return ap1_;
  if (command == "AP2") return ap2_;
  if (command == "ST1") {
    // Worked example on battery at charge 15: status 1, chargeState 3, minutes int(15*0.45+0.5)=7,
    // volts 210+int(7.5)=217, amps -12, charge field 15.
    int status = !onBattery_ ? 0 : charge_ <= 0.0 ? 2 : charge_ <= kLowMark ? 1 : 0;
    bool charging = charge_ < 99.5;
    int chargeState = onBattery_ ? 3 : charging ? 1 : 0;
    int minutes = static_cast<int>(charge_ * 0.45 + 0.5);
    int voltsX10 = onBattery_ ? 210 + static_cast<int>(50.0 * charge_ / 100.0)
                              : charging ? 273 : 276;
    int amps = onBattery_ ? -12 : charging ? 2 : 0;
    return Format(fx::kSt1Format, batteryCondition_, status, chargeState,
                  static_cast<int>(secondsOnBattery_), minutes,
                  static_cast<int>(charge_ + 0.5), voltsX10, amps, 25);
  }
  if (command == "ST2") return Format(onBattery_ ? fx::kSt2OnBattery : fx::kSt2OnLine, lineBads_);
  if (command == "ST3") {
    // With output off every output reading is zero; only the source field is kept.
    if (!outputOn_) return Format(fx::kSt3Format, onBattery_ ? 1 : 0, 0, 0, 0, 0);
    return Format(fx::kSt3Format, onBattery_ ? 1 : 0, fx::kOutputVoltsX10, fx::kOutputAmpsX10,
                  fx::kOutputWatts, fx::kOutputLoad);
  }
  if (command == "ST4") return std::string(fx::kSt4);
  if (command == "ST5") {
    std::vector<std::string> flags;
    for (int i = 0; i < kKelvaneAlarmCount; ++i)
      flags.push_back(Flag(static_cast<KelvaneAlarm>(i)) ? "1" : "0");
    return JoinFields(flags);
  }
  if (command == "STR") return Format(fx::kStrFormat, testResult_);
  if (command == "NOM") return JoinFields(nominal_);
  if (command == "UBR") return std::to_string(BaudLocked());
  if (command == "UID") return name_;
  if (command == "VER") return std::string(fx::kVer);
  if (command == "MOD") return std::string(fx::kMod);
  if (command == "SDA") return shutdownType_;
  if (command == "ATR") return autoRestart_;
  // An unknown query gives no data, which Handle answers with "^0".
  return std::nullopt;
}

bool KelvaneSim::ApplySet(const std::string& command, const std::string& data,
                          Clock::time_point now) {
  // A refused command gets "^0" before its data is even checked.
  if (refused_.count(command)) return false;
  long n = 0;
  if (command == "UID") {
    // A comma would split the name into two fields of the UID reply.
    if (data.size() > kMaxName || data.find(',') != std::string::npos) return false;
    name_ = data;
    return true;
  }
  if (command == "SDA" || command == "ATR") {
    if (data != "1" && data != "2") return false;
    (command == "SDA" ? shutdownType_ : autoRestart_) = data;
    return true;
  }
  if (command == "NOM") {
    auto fields = SplitFields(data);
    // Fewer fields than nominal_ are allowed, and empty fields keep the old value: "130,,,,"
    // changes only the first.
    if (fields.size() > nominal_.size()) return false;
    for (size_t i = 0; i < fields.size(); ++i)
      if (!fields[i].empty()) nominal_[i] = fields[i];
    return true;
  }
  if (command == "STD") {
    // -1 cancels a pending startup; 0 or more schedules it that many seconds from now.
    if (!ParseInteger(data, &n) || n < -1) return false;
    if (n == -1)
      startupAt_.reset();
    else
      startupAt_ = now + seconds(n);
    return true;
  }
  if (command == "PSD" || command == "RWD") {
    if (!ParseInteger(data, &n) || n < -1) return false;
    if (n == -1) {
      shutdownAt_.reset();
      restartAfterShutdown_ = false;
    } else {
      shutdownAt_ = now + seconds(n);
      // PSD and RWD share one timer, so a later command replaces an earlier one.
      restartAfterShutdown_ = command == "RWD";
    }
    return true;
  }
  if (command == "TST") {
    // Seconds each test type runs before Advance marks it passed.
    static const std::map<std::string, int> kTestSeconds = {{"1", 10}, {"2", 20}, {"3", 60}};
    if (data == "-1") {
      testEnds_.reset();
      // Cancelling a running test sets its result back to 0 ("none").
      if (testResult_ == 2) testResult_ = 0;
      return true;
    }
    auto test = kTestSeconds.find(data);
    if (test == kTestSeconds.end()) return false;
    testResult_ = 2;
    testEnds_ = now + seconds(test->second);
    return true;
  }
  return false;
}

std::string KelvaneSim::Faulted(std::string reply) const {
  switch (fault_) {
    case ReplyFault::kNone:
    case ReplyFault::kSilent:
      return reply;
    case ReplyFault::kTruncated:
      // Keeps the first half, at least one byte: "^D00242" becomes "^D0". The trailer is appended
      // afterwards, so it is never cut.
      return reply.substr(0, std::max<size_t>(1, reply.size() / 2));
    case ReplyFault::kCorrupted:
      // Flips the second byte, e.g. "^D..." to "^E..." and "^1" to "^0".
      if (reply.size() > 1) reply[1] = reply[1] == 'D' ? 'E' : reply[1] == '1' ? '0' : 'X';
      return reply;
    case ReplyFault::kTailLost:
      // The status bits or the frame's end lost on the line, its last byte
      // (a carriage return for Q1) still arriving.
      if (reply.size() > 3 + 1) reply.erase(reply.size() - 1 - 3, 3);
      return reply;
    case ReplyFault::kNoise: {
      // Starts with a newline and adds two extra bytes after every seventh byte of the reply.
      std::string noisy = "\n";
      for (size_t i = 0; i < reply.size(); ++i) {
        noisy += reply[i];
        if (i % 7 == 6) noisy += "\xFF\x01";
      }
      return noisy;
    }
  }
  return reply;
}

void KelvaneSim::Handle(const KelvaneRequest& request, Clock::time_point now) {
  bool query = request.kind == 'P';
  LogRequest(request.raw, query ? request.body : request.Command(),
             query ? std::string() : request.Data());
  std::string reply;
  if (query) {
    auto data = QueryDataLocked(request.body);
    // A query nobody answers gets "^0", just like a refused set.
    reply = data ? KelvaneDataReply(*data) : "^0";
  } else {
    reply = ApplySet(request.Command(), request.Data(), now) ? "^1" : "^0";
  }
  // A silent reply still applies the set; only the answer is withheld.
  if (fault_ == ReplyFault::kSilent) return;
  Send(Faulted(reply) + trailer_);
}

void KelvaneSim::OnBytes(const std::string& bytes, Clock::time_point now) {
  // Recorded for OnTick, which times out a partial frame from the last byte received.
  lastByteAt_ = now;
  Advance(now);
  auto result = reader_.Feed(bytes);
  for (const auto& noise : result.noise) {
    LogEntry entry;
    entry.when = now;
    entry.direction = Direction::kNote;
    entry.bytes = noise;
    entry.data = "bytes outside any frame";
    log_.Add(std::move(entry));
  }
  // Frames are handled in arrival order, all with the same now.
  for (const auto& request : result.requests) Handle(request, now);
}

// The half-received frame is dropped so that garbled bytes heard at a mismatched speed do not join
// the next frame.
void KelvaneSim::OnLineMismatch() { reader_.TakePartial(); }

void KelvaneSim::OnTick(Clock::time_point now) {
  Advance(now);
  // A partial frame is dropped only after a full kPartialFrameTimeout with no bytes at all.
  if (reader_.HasPartial() && now - lastByteAt_ > kPartialFrameTimeout) {
    LogEntry entry;
    entry.when = now;
    entry.direction = Direction::kNote;
    entry.bytes = reader_.TakePartial();
    entry.data = "incomplete frame dropped";
    log_.Add(std::move(entry));
  }
}

}  // namespace quellor::sim
