/*
 * Turns a pager number and message into modem writes and their time budget. MakeDialString forms
 * the whole command and DialBudgetMs prices it. SplitDialString cuts the command into writes that
 * fit a modem's command buffer, each with the pause its commas need.
 */
#include "PagingDialString.h"

#include <algorithm>

namespace {

const char kDialCommand[] = "ATDT";
// A continuation goes on dialling on the line the ";" kept off hook.
const char kContinueCommand[] = "ATD";
const std::size_t kLongestSingleWrite = 45;
const std::size_t kSegmentLength = 40;
const unsigned kDialBaseCommas = 3;

std::uint64_t CountCommas(const std::string& text) {
  return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), ','));
}

}  // namespace

std::string MakeDialString(const std::string& number, const std::string& message) {
  std::string dial = kDialCommand + number;
  if (!message.empty()) dial += "," + message;
  return dial + "\r";
}

std::uint64_t DialBudgetMs(const std::string& dialString, const SPagingTimes& times) {
  const std::uint64_t commas = CountCommas(dialString);
  // Counts everything that is not a comma, including the command letters and the CR.
  // "ATDT555,911\r" has 1 comma and 11 others, giving 3000 x 4 + 100 x 11 = 13,100 ms.
  const std::uint64_t others = dialString.size() - commas;
  return times.CommaMs * (kDialBaseCommas + commas) + times.CharacterMs * others;
}

std::vector<SDialSegment> SplitDialString(const std::string& dialString,
                                         const SPagingTimes& times) {
  std::vector<SDialSegment> segments;
  std::string rest = dialString;
  std::string prefix;
  // A 50-character string gives "first 40;\r", then "ATD" with the last 10 characters, CR
  // included. A string of 45 characters goes out whole.
  while (rest.size() > kLongestSingleWrite) {
    std::string cut = rest.substr(0, kSegmentLength);
    rest.erase(0, kSegmentLength);
    segments.push_back({prefix + cut + ";\r", times.CommaMs * CountCommas(cut)});
    prefix = kContinueCommand;
  }
  // The final segment carries the string's own CR and gets no pause.
  segments.push_back({prefix + rest, 0});
  return segments;
}
