// The texts of the MegaTech shutdown and restart commands, without the
// carriage return. The delay is only what the wire form can carry: a value
// outside gives no text, and the caller refuses the command.
//
// QJN series: the delay is whole minutes, 1 to 99, sent as "S%02d".
// Other units: the delay is seconds, 0 to 5999; below a minute it is sent in
// tenths of a minute ("S.%1d", seconds / 6), else in whole minutes
// ("S%02d", seconds / 60).
// A shutdown adds "R9999" on other units, so that the UPS stays off until
// told otherwise; a restart adds "R%04d" with its minutes, 0 to 9999.
#ifndef QUELLOR_DRIVERS_MEGATECH_Q1COMMANDS_H
#define QUELLOR_DRIVERS_MEGATECH_Q1COMMANDS_H

#include <optional>
#include <string>

namespace q1 {

constexpr int kMaxQjnDelayMinutes = 99;
constexpr int kMaxDelaySeconds = 5999;
constexpr int kMaxRestartMinutes = 9999;

std::optional<std::string> ShutdownCommand(bool qjnSeries, int delay);
std::optional<std::string> RestartCommand(bool qjnSeries, int delay, int restartMinutes);

// The QJN series' delay in minutes for a delay given in seconds: whole
// minutes, at least 1. Negative seconds give 0, which no command accepts.
int QjnMinutesFromSeconds(int seconds);

}  // namespace q1

#endif
