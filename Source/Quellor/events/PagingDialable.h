// What of a configured pager number or page message may reach the modem.
//
// Both are written into the modem's dial command, so a ";" or a CR in the
// settings file would end the dial and have the modem run whatever follows
// as commands of its own. Only what a numeric page needs is kept: the
// digits, "*" and "#", "," (pause), "W" (wait for the dial tone), and the
// blanks, "-", "(" and ")" people write numbers with, which modems skip.
#ifndef QUELLOR_EVENTS_PAGINGDIALABLE_H
#define QUELLOR_EVENTS_PAGINGDIALABLE_H

#include <string>

bool IsDialableCharacter(char c);

// text without the characters that are not dialable. When anything was
// dropped, a warning naming the setting and the count dropped is traced
// with the kept text.
std::string KeepDialable(const std::string& text, const char* settingName);

#endif
