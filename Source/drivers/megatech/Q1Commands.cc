/*
 * Turns a delay into the wire text of the shutdown and restart commands, and gives callers that
 * ask in seconds the seconds or QJN minutes the unit will count; every rounding goes up.
 */
#include "Q1Commands.h"

#include <algorithm>
#include <cstdio>

namespace q1 {

namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[32];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The longest delay in tenths of a minute: "S.9".
constexpr int kLongestTenthsSeconds = 54;

// For value >= 0; any int, the largest included, without overflow.
int CeilDiv(int value, int step) { return value / step + (value % step != 0 ? 1 : 0); }

// The "S..." part, or nothing when the delay cannot be sent.
std::optional<std::string> DelayPart(bool qjnSeries, int delay) {
  if (qjnSeries) {
    if (delay < 1 || delay > kMaxQjnDelayMinutes) return std::nullopt;
    return Format("S%02d", delay);
  }
  if (delay < 0 || delay > kMaxDelaySeconds) return std::nullopt;
  // Six seconds per tenth of a minute, rounded up: 20 s gives CeilDiv(20, 6) = 4, "S.4", which the
  // unit counts as 24 s; 54 s gives "S.9".
  if (delay <= kLongestTenthsSeconds) return Format("S.%1d", CeilDiv(delay, 6));
  // 55 s gives CeilDiv(55, 60) = 1, "S01"; 5940 s gives "S99".
  return Format("S%02d", CeilDiv(delay, 60));
}

}  // namespace

std::optional<std::string> ShutdownCommand(bool qjnSeries, int delay) {
  std::optional<std::string> text = DelayPart(qjnSeries, delay);
  // A QJN shutdown carries no "R" part.
  if (text && !qjnSeries) *text += "R9999";
  return text;
}

std::optional<std::string> RestartCommand(bool qjnSeries, int delay, int restartMinutes) {
  if (restartMinutes < 0 || restartMinutes > kMaxRestartMinutes) return std::nullopt;
  std::optional<std::string> text = DelayPart(qjnSeries, delay);
  if (text) *text += Format("R%04d", restartMinutes);
  return text;
}

int CountedDelaySeconds(bool qjnSeries, int seconds) {
  if (seconds < 0) return seconds;
  if (qjnSeries) return QjnMinutesFromSeconds(seconds) * 60;
  if (seconds <= kLongestTenthsSeconds) return CeilDiv(seconds, 6) * 6;
  // Beyond the wire form the result is capped: 6000 s gives 100 minutes, clamped to 99, which is
  // 5940 s.
  return std::min(CeilDiv(seconds, 60), kMaxQjnDelayMinutes) * 60;
}

int QjnMinutesFromSeconds(int seconds) {
  if (seconds < 0) return 0;
  // Clamping to 1 sends even 0 s as "S01", since a QJN unit takes no zero delay.
  return std::clamp(CeilDiv(seconds, 60), 1, kMaxQjnDelayMinutes);
}

}  // namespace q1
