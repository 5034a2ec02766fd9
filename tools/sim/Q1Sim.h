// A simulated UPS speaking the MegaTech "Q1" command set: requests are short
// ASCII commands ended by a carriage return, replies fixed-layout text lines.
//
//   Q1   "(MMM.M NNN.N PPP.P QQQ RR.R SS.S TT.T b7b6b5b4b3b2b1b0" CR: input,
//        input fault and output volts, load %, frequency, battery volts,
//        temperature, status bits; 47 bytes. The QJN model sends the same
//        without the seven blanks: 40 bytes.
//   F    "#MMM.M QQQ SS.SS RR.R" CR: rated volts, rated amperes, battery
//        volts, frequency.
//   I    "#" manufacturer(15) " " model(10) " " version(10) CR: 39 bytes
//        (Orvik model only).
//   D    "#" input V, output V, load %, Hz, battery V, capacity %, degrees C,
//        flags in hex (bit 0 beeper) CR (Orvik model only).
//   T, TL, T<nn>   10-second test, test until battery low, test for nn minutes
//   CT   cancel test;  Q  toggle beeper;  C  cancel shutdown
//   S<n> / S<n>R<mmmm>   shut down in n minutes (n = .2 to .9 or 01 to 99),
//        come back mmmm minutes later
// Commands the unit does not know are echoed back (as many Q1 units do) unless
// echoing is switched off. A lone carriage return is ignored.
//
// Status bits: b7 utility fail, b6 battery low, b5 bypass/boost, b4 UPS
// failed, b3 standby type, b2 test in progress, b1 shutdown active, b0 beeper
// on. They follow the model and can be forced on or off one by one.
#ifndef QUELLOR_TOOLS_SIM_Q1SIM_H
#define QUELLOR_TOOLS_SIM_Q1SIM_H

#include <array>
#include <optional>
#include <string>

#include "Simulator.h"
#include "UpsState.h"

namespace quellor::sim {

enum class Q1Model {
  kPlain,  // Q1 (47 bytes) and F; I and D unknown
  kOrvik,  // Q1 (47 bytes), F, I and D
  kQjn,    // Q1 without blanks (40 bytes) and F; I and D unknown
};
const char* Q1ModelName(Q1Model model);               // "plain", "orvik", "qjn"
bool ParseQ1Model(const std::string& text, Q1Model* out);

// A shutdown command as the UPS understood it.
struct Q1Shutdown {
  double delayMinutes = 0;  // 0.5 for ".5"
  int restoreMinutes = -1;  // -1 when the command had no R part
};

class Q1Sim : public Simulator {
 public:
  struct Options : Simulator::Options {
    Options() { baud = 2400; }
    Q1Model model = Q1Model::kOrvik;
    bool echoUnknown = true;
  };

  explicit Q1Sim(Options options = Options());
  ~Q1Sim() override;

  void SetPowerState(PowerState state);
  PowerState GetPowerState() const;
  void SetReplyFault(ReplyFault fault);
  ReplyFault GetReplyFault() const;
  void SetModel(Q1Model model);
  Q1Model Model() const;
  void SetEchoUnknown(bool echo);

  // bit 0..7; nullopt gives the bit back to the model.
  void ForceStatusBit(int bit, std::optional<bool> value);
  // The eight status digits the UPS would send now, b7 first.
  std::string StatusBits() const;

  void SetBatteryCharge(double percent);
  double BatteryCharge() const;
  void SetChargeRates(double dischargePerSecond, double rechargePerSecond);
  void SetIdentity(const std::string& manufacturer, const std::string& model,
                   const std::string& version);
  void SetRating(double volts, int amperes, double batteryVolts, double hertz);

  // The reply (CR included, faults not applied) the UPS would give to a
  // command now; empty for commands that get none.
  std::string ReplyTo(const std::string& command);

  bool BeeperOn() const;
  bool OutputOn() const;
  bool TestRunning() const;
  bool ShutdownPending() const;
  std::optional<Q1Shutdown> LastShutdown() const;

  std::string Status() const;

 protected:
  void OnBytes(const std::string& bytes, Clock::time_point now) override;
  void OnLineMismatch() override;
  void OnTick(Clock::time_point now) override;

 private:
  void Advance(Clock::time_point now);
  void Handle(const std::string& line, Clock::time_point now);
  // The reply, or nullopt for an unknown command; applies commands' effects
  // only when apply is true.
  std::optional<std::string> Respond(const std::string& command, Clock::time_point now, bool apply);
  bool Bit(int bit) const;
  std::string BitsLocked() const;
  std::string Faulted(std::string reply) const;
  std::string StatusReply() const;

  Q1Model model_;
  bool echoUnknown_;
  ReplyFault fault_ = ReplyFault::kNone;
  std::string line_;
  Clock::time_point lastByteAt_{};

  Clock::time_point lastAdvance_;
  bool onBattery_ = false;
  double charge_ = 100.0;
  double dischargeRate_ = 0.5;
  double rechargeRate_ = 0.2;
  std::array<std::optional<bool>, 8> forced_{};
  bool beeper_ = true;
  bool outputOn_ = true;
  std::optional<Clock::time_point> testEnds_;
  bool testUntilLow_ = false;
  std::optional<Clock::time_point> shutdownAt_;
  std::optional<Clock::time_point> restoreAt_;
  int pendingRestoreMinutes_ = -1;
  bool needUtilityCycle_ = false;
  std::optional<Q1Shutdown> lastShutdown_;
  std::string manufacturer_ = "ORVIK";
  std::string modelName_ = "OR-1000";
  std::string version_ = "2.30";
  double ratedVolts_ = 120.0;
  int ratedAmps_ = 12;
  double ratedBatteryVolts_ = 24.0;
  double ratedHertz_ = 60.0;
};

}  // namespace quellor::sim

#endif  // QUELLOR_TOOLS_SIM_Q1SIM_H
