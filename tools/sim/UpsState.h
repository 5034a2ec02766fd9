// States both simulated UPSes can be switched between.
#ifndef QUELLOR_TOOLS_SIM_UPSSTATE_H
#define QUELLOR_TOOLS_SIM_UPSSTATE_H

#include <string>

namespace quellor::sim {

enum class PowerState {
  kOnLine,      // utility present, battery charging or floating
  kOnBattery,   // utility gone, battery discharging
  kLowBattery,  // on battery with the charge at the low mark or below
};

// What happens to replies, whatever the request.
enum class ReplyFault {
  kNone,
  kSilent,     // requests are logged but never answered
  kTruncated,  // the reply stops well short of its end
  kCorrupted,  // the reply's framing is wrong (Kelvane: wrong marker; Q1: no digits)
  kNoise,      // line noise (bytes outside printable ASCII) mixed into the reply
  kTailLost,   // a few bytes lost just before the reply's last byte, which arrives
};

const char* PowerStateName(PowerState state);
const char* ReplyFaultName(ReplyFault fault);
// "line"/"battery"/"lowbatt" and "none"/"silent"/"truncate"/"corrupt"/"noise"/"taillost".
bool ParsePowerState(const std::string& text, PowerState* out);
bool ParseReplyFault(const std::string& text, ReplyFault* out);

}  // namespace quellor::sim

#endif  // QUELLOR_TOOLS_SIM_UPSSTATE_H
