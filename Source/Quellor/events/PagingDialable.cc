/*
 * Filters configured pager text down to the characters a dial command may hold, and traces a
 * warning with the count dropped.
 */
#include "PagingDialable.h"

#include <cstring>

#include "HBT.h"

bool IsDialableCharacter(char c) {
  if (c >= '0' && c <= '9') return true;
  // strchr would match the terminating NUL if given '\0', so that byte is excluded first.
  // Lowercase w is accepted as well as W.
  return c != '\0' && std::strchr("*#,Ww -()", c) != nullptr;
}

std::string KeepDialable(const std::string& text, const char* settingName) {
  std::string kept;
  for (char c : text) {
    if (IsDialableCharacter(c)) kept += c;
  }
  if (kept.size() != text.size()) {
    hbt::CDebug::Trace(hbt::levelWarn,
                       "Paging: %s: %u characters a modem must not be sent were left out; "
                       "dialling \"%s\"\n",
                       settingName, static_cast<unsigned>(text.size() - kept.size()),
                       kept.c_str());
  }
  return kept;
}
