// The texts of the MegaTech shutdown and restart commands, without the
// carriage return. The delay is only what the wire form can carry: a value
// outside gives no text, and the caller refuses the command.
//
// QJN series: the delay is whole minutes, 1 to 99, sent as "S%02d".
// Other units: the delay is seconds, 0 to 5940; up to 54 s it is sent in
// tenths of a minute ("S.%1d"), above in whole minutes ("S%02d"), each
// rounded up: a UPS that switches off earlier than it was asked to could
// cut the power of a server still halting.
// A shutdown adds "R9999" on other units, so that the UPS stays off until
// told otherwise; a restart adds "R%04d" with its minutes, 0 to 9999.
#ifndef QUELLOR_DRIVERS_MEGATECH_Q1COMMANDS_H
#define QUELLOR_DRIVERS_MEGATECH_Q1COMMANDS_H

#include <optional>
#include <string>

namespace q1 {

constexpr int kMaxQjnDelayMinutes = 99;
constexpr int kMaxDelaySeconds = kMaxQjnDelayMinutes * 60;
constexpr int kMaxRestartMinutes = 9999;

std::optional<std::string> ShutdownCommand(bool qjnSeries, int delay);
std::optional<std::string> RestartCommand(bool qjnSeries, int delay, int restartMinutes);

// The delay in seconds that the unit counts down when a delayed shutdown or
// restart asks for seconds: the next step of the wire form at or above it
// (QJN series: whole minutes, at least one), or the longest the form can
// carry when seconds is beyond it. Negative seconds stay as they are, for
// the command to refuse.
int CountedDelaySeconds(bool qjnSeries, int seconds);

// The QJN series' delay in minutes for a delay given in seconds: whole
// minutes rounded up, 1 to 99. Negative seconds give 0, which no command
// accepts.
int QjnMinutesFromSeconds(int seconds);

}  // namespace q1

#endif
