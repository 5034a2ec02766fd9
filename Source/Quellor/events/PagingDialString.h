// The dial command of a numeric page and the time the modem is given for
// it.
//
// The modem is configured with a comma pause of 3 s (S8=3), so the wait for
// a dial string is 3 s per comma, plus 9 s for the modem to dial and the
// pager service to answer, plus 100 ms for every other character. Strings
// longer than a modem's command buffer go out in segments: while more than
// 45 characters remain, the first 40 go out followed by ";" (back to
// command mode, line held) and CR, and the sender pauses 3 s for each comma
// in that segment. Every segment after the first is a command of its own, so
// it gets "ATD" in front to go on dialling on the held line.
#ifndef QUELLOR_EVENTS_PAGINGDIALSTRING_H
#define QUELLOR_EVENTS_PAGINGDIALSTRING_H

#include <cstdint>
#include <string>
#include <vector>

// The pauses of the modem dialogue, in milliseconds. The defaults are the
// ones the configuration string sets the modem up for; tests shorten them.
struct SPagingTimes {
  unsigned CommandPauseMs = 25;    // before each command
  unsigned ResponseWaitMs = 500;   // before reading, and the silence that ends a reply
  unsigned CommaMs = 3000;         // one comma of a dial string (S8=3)
  unsigned CharacterMs = 100;      // any other character of a dial string
};

// "ATDT", the number, then "," and the message when the message is not
// empty, then CR.
std::string MakeDialString(const std::string& number, const std::string& message);

// CommaMs x (3 + commas) + CharacterMs x (other characters, "ATDT" and the
// CR included). With the defaults, "ATDT555,911\r" gives 13,100 ms.
std::uint64_t DialBudgetMs(const std::string& dialString, const SPagingTimes& times);

struct SDialSegment {
  std::string Text;           // exactly what is written to the modem
  std::uint64_t PauseAfterMs; // the wait after writing it
};

// The writes of a dial string, in order. A string of 45 characters or
// fewer is one segment with no pause.
std::vector<SDialSegment> SplitDialString(const std::string& dialString,
                                         const SPagingTimes& times);

#endif
