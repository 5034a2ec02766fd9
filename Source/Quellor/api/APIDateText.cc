// Dates in the command API: MM/DD/YYYY, month first.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "APICmdCruncher.h"

namespace {

// Reads a short field the way atoi does: leading white space, an optional
// sign, digits up to the first non-digit; no digits read as 0.
int ReadField(const char* field, std::size_t length) {
  std::size_t at = 0;
  while (at < length && std::isspace(static_cast<unsigned char>(field[at]))) ++at;
  bool negative = false;
  if (at < length && (field[at] == '+' || field[at] == '-')) negative = field[at++] == '-';
  int value = 0;
  while (at < length && field[at] >= '0' && field[at] <= '9') value = value * 10 + (field[at++] - '0');
  return negative ? -value : value;
}

}  // namespace

std::string CAPICmdCruncher::Format(hbt::Date date) {
  // Three ints can never fill this, whatever their values.
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.nMonth, date.nDay, date.nYear);
  return FormatText(text);
}

bool CAPICmdCruncher::BuildDateStruct(const char* text, hbt::Date& date) {
  if (!text || std::strlen(text) != 10 || text[2] != '/' || text[5] != '/') return false;
  date.nMonth = ReadField(text, 2);
  date.nDay = ReadField(text + 3, 2);
  date.nYear = ReadField(text + 6, 4);
  return date.nMonth >= 1 && date.nMonth <= 12 && date.nDay >= 1 && date.nDay <= 31;
}
