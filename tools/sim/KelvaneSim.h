// A simulated UPS speaking the maker's framed "Kelvane" protocol: a 1500 VA,
// 120 V single-phase unit with a 24 V battery.
//
// Queries answered ("^P" frames, "^D" replies; fields in reply order):
//   AP1, AP2   the protocol variable codes the UPS reports (all 84 by default)
//   ST1        battery: condition, status, charge state, seconds on battery,
//              minutes remaining, charge %, voltage x10, current, temperature
//   ST2        input: line bads, line count, then per line frequency x10,
//              voltage x10, current, power (one line; lines 2 and 3 empty)
//   ST3        output: source, frequency x10, line count, then per line
//              voltage x10, current x10, power, load %
//   ST4        bypass (11 fields)
//   ST5        15 alarm flags, see KelvaneAlarm
//   STR        test result, a second field
//   NOM        12 nominal ratings and settings
//   UBR UID VER MOD SDA ATR   one field each
// Set commands ("^S" frames, "^1" accepted, "^0" refused): UID name,
// SDA 1|2, ATR 1|2, NOM positional fields (empty = unchanged), STD seconds|-1,
// PSD seconds|-1, RWD seconds, TST 1|2|3|-1. Anything else is refused.
// Every reply is followed by the trailer (a carriage return by default).
//
// The values follow the power state and time: on battery the input reads 0,
// the charge falls (0.5 %/s by default) and with it the remaining minutes and
// the battery voltage; at 20 % the status turns Low; on line the charge comes
// back (0.2 %/s). PSD/STD/RWD and TST run their timers (shutdown pending,
// output off, test in progress then passed).
#ifndef QUELLOR_TOOLS_SIM_KELVANESIM_H
#define QUELLOR_TOOLS_SIM_KELVANESIM_H

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KelvaneFrame.h"
#include "Simulator.h"
#include "UpsState.h"

namespace quellor::sim {

// The ST5 flags, in field order.
enum class KelvaneAlarm {
  kTemperature,
  kInputBad,
  kOutputBad,
  kOverload,
  kBypassBad,
  kOutputOff,
  kUpsShutdown,
  kChargerFailure,
  kSystemOff,
  kFanFailure,
  kFuseFailure,
  kGeneralFailure,
  kAwaitingPower,
  kShutdownPending,
  kShutdownImminent,
};
constexpr int kKelvaneAlarmCount = 15;

// "temperature", "input-bad", ... "shutdown-imminent".
const char* KelvaneAlarmName(KelvaneAlarm alarm);
bool ParseKelvaneAlarm(const std::string& text, KelvaneAlarm* out);

class KelvaneSim : public Simulator {
 public:
  struct Options : Simulator::Options {
    Options() { baud = 9600; }
    std::string trailer = "\r";
  };

  explicit KelvaneSim(Options options = Options());
  ~KelvaneSim() override;

  void SetPowerState(PowerState state);
  PowerState GetPowerState() const;
  void SetReplyFault(ReplyFault fault);
  ReplyFault GetReplyFault() const;

  // Forces an ST5 flag on (the flags the model derives, such as input-bad on
  // battery, are on regardless).
  void SetAlarm(KelvaneAlarm alarm, bool on);
  // The ST5 flag as the UPS would report it now.
  bool AlarmActive(KelvaneAlarm alarm) const;

  void SetBatteryCharge(double percent);
  double BatteryCharge() const;
  // ST1 field 1: 0 good, 1 weak, 2 replace.
  void SetBatteryCondition(int code);
  // Percent per second; 0 freezes the charge.
  void SetChargeRates(double dischargePerSecond, double rechargePerSecond);

  // AP1 and AP2 data, e.g. "24,36" and "39": the UPS then reports only those.
  void SetSupportedCodes(const std::string& ap1, const std::string& ap2);
  // Answer this query with this data instead of the model's (empty command
  // list clears all). For replies no real UPS of this kind would give.
  void OverrideQuery(const std::string& command, const std::string& data);
  void ClearOverrides();
  // Refuse ("^0") this set command from now on, or accept it again.
  void RefuseSet(const std::string& command, bool refuse = true);
  void SetTrailer(const std::string& trailer);

  // The data (without framing) the UPS would answer to a query now; empty
  // optional for a query it does not know.
  std::optional<std::string> QueryData(const std::string& command);

  // What set commands left behind.
  std::string Name() const;
  std::string NominalField(int position) const;  // 0..11
  std::string ShutdownType() const;              // "1" output, "2" entire UPS
  std::string AutoRestart() const;               // "1" enabled, "2" disabled
  int TestResult() const;                        // STR field 1
  bool OutputOn() const;
  bool ShutdownPending() const;

  // One line describing the state, for the programs' "status" command.
  std::string Status() const;

 protected:
  void OnBytes(const std::string& bytes, Clock::time_point now) override;
  void OnLineMismatch() override;
  void OnTick(Clock::time_point now) override;

 private:
  void Advance(Clock::time_point now);
  void Handle(const KelvaneRequest& request, Clock::time_point now);
  std::optional<std::string> QueryDataLocked(const std::string& command) const;
  bool ApplySet(const std::string& command, const std::string& data, Clock::time_point now);
  std::string Faulted(std::string reply) const;
  bool Flag(KelvaneAlarm alarm) const;
  bool LowBattery() const;

  std::string trailer_;
  ReplyFault fault_ = ReplyFault::kNone;
  KelvaneFrameReader reader_;
  Clock::time_point lastByteAt_{};

  // The model.
  Clock::time_point lastAdvance_;
  bool onBattery_ = false;
  double charge_ = 100.0;
  double dischargeRate_ = 0.5;
  double rechargeRate_ = 0.2;
  double secondsOnBattery_ = 0.0;
  int lineBads_ = 0;
  int batteryCondition_ = 0;
  std::array<bool, kKelvaneAlarmCount> forced_{};
  std::string ap1_;
  std::string ap2_;
  std::map<std::string, std::string> overrides_;
  std::set<std::string> refused_;
  std::string name_;
  std::vector<std::string> nominal_;
  std::string shutdownType_ = "1";
  std::string autoRestart_ = "1";
  int testResult_ = 0;
  std::optional<Clock::time_point> testEnds_;
  std::optional<Clock::time_point> shutdownAt_;
  std::optional<Clock::time_point> startupAt_;
  bool restartAfterShutdown_ = false;
  bool outputOn_ = true;
  bool shutDownByCommand_ = false;
};

}  // namespace quellor::sim

#endif  // QUELLOR_TOOLS_SIM_KELVANESIM_H
