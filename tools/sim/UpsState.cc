/*
 * Turns power states and reply faults into their short names and back; each parser tries every
 * enumerator against its name function, so one switch per enum fixes both the printed and the
 * accepted text.
 */
#include "UpsState.h"

namespace quellor::sim {

const char* PowerStateName(PowerState state) {
  switch (state) {
    case PowerState::kOnLine: return "line";
    case PowerState::kOnBattery: return "battery";
    case PowerState::kLowBattery: return "lowbatt";
  }
  // Reached only for a value no case names, such as one cast from an integer.
  return "?";
}

const char* ReplyFaultName(ReplyFault fault) {
  switch (fault) {
    case ReplyFault::kNone: return "none";
    case ReplyFault::kSilent: return "silent";
    case ReplyFault::kTruncated: return "truncate";
    case ReplyFault::kCorrupted: return "corrupt";
    case ReplyFault::kNoise: return "noise";
    case ReplyFault::kTailLost: return "taillost";
  }
  return "?";
}

// Matching is exact and case-sensitive ("Line" fails); on failure *out is left untouched.
bool ParsePowerState(const std::string& text, PowerState* out) {
  for (PowerState s : {PowerState::kOnLine, PowerState::kOnBattery, PowerState::kLowBattery}) {
    if (text == PowerStateName(s)) {
      *out = s;
      return true;
    }
  }
  return false;
}

bool ParseReplyFault(const std::string& text, ReplyFault* out) {
  // Every enumerator must be listed here, or its name would never parse.
  for (ReplyFault f : {ReplyFault::kNone, ReplyFault::kSilent, ReplyFault::kTruncated,
                       ReplyFault::kCorrupted, ReplyFault::kNoise, ReplyFault::kTailLost}) {
    if (text == ReplyFaultName(f)) {
      *out = f;
      return true;
    }
  }
  return false;
}

}  // namespace quellor::sim
