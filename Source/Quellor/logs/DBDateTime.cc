/*
 * Checks and holds a record stamp as text. IsValidText walks the characters once, checking
 * separators at fixed positions and digits elsewhere, and tests a part's range only when its last
 * digit is present. Init takes a text only after that check. InitNow, InitFromMMDDYYYY and
 * ComputeDaysAgo each build a full or date-only text and then hand it to Init. The clock is read
 * through a replaceable function pointer.
 */
#include "DBDateTime.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Null means std::time is used.
DBDateTime::TimeSource g_timeSource = nullptr;

// Position of the last digit of each part and the range it must lie in.
struct PartRule {
  std::size_t lastDigit;
  std::size_t firstDigit;
  int min;
  int max;
};

// A part is tested only at its last digit, so a text cut inside a part passes: "19" is accepted,
// while "1969" fails at its fourth digit.
constexpr PartRule kParts[] = {
    {3, 0, 1970, 9999}, {6, 5, 1, 12}, {9, 8, 1, 31},
    {12, 11, 0, 23},    {15, 14, 0, 59}, {18, 17, 0, 59},
};

char SeparatorAt(std::size_t pos) {
  switch (pos) {
    case 4:
    case 7:
      return '/';
    case 10:
      return ' ';
    case 13:
    case 16:
      return ':';
    default:
      return 0;
  }
}

bool FormatStamp(const std::tm& t, std::string& out) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900,
                        t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  // A result that fills or overflows the buffer counts as a failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) return false;
  out.assign(text, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

DBDateTime::DBDateTime() { InitNow(); }

DBDateTime::DBDateTime(const char* text) { Init(text); }

// When the other value is empty, Init refuses the empty text and this one keeps the empty text
// from construction.
DBDateTime::DBDateTime(const DBDateTime& other) { Init(other.m_strText.c_str()); }

bool DBDateTime::IsValidText(const char* text, std::size_t length) {
  if (text == nullptr || length == 0 || length > kStampLength) return false;
  for (std::size_t pos = 0; pos < length; ++pos) {
    char separator = SeparatorAt(pos);
    if (separator != 0) {
      if (text[pos] != separator) return false;
      continue;
    }
    if (text[pos] < '0' || text[pos] > '9') return false;
    for (const PartRule& rule : kParts) {
      if (rule.lastDigit != pos) continue;
      int value = 0;
      // The value is read from the digits already checked, from firstDigit through this position.
      for (std::size_t i = rule.firstDigit; i <= pos; ++i) value = value * 10 + (text[i] - '0');
      if (value < rule.min || value > rule.max) return false;
    }
  }
  return true;
}

bool DBDateTime::Init(const char* text) {
  if (text == nullptr) return false;
  std::size_t length = std::strlen(text);
  if (!IsValidText(text, length)) return false;
  m_strText.assign(text, length);
  return true;
}

void DBDateTime::SetTimeSource(TimeSource source) { g_timeSource = source; }

std::time_t DBDateTime::Now() { return g_timeSource ? g_timeSource() : std::time(nullptr); }

bool DBDateTime::InitNow() {
  std::time_t now = Now();
  std::tm local{};
  // localtime_r is used rather than localtime, which returns a shared static buffer.
  if (localtime_r(&now, &local) == nullptr) return false;
  char mdy[32];
  // A 10-character "MM/DD/YYYY" with its slashes in place is required before fixed offsets are
  // sliced from it.
  if (std::strftime(mdy, sizeof mdy, "%m/%d/%Y", &local) != 10 || mdy[2] != '/' || mdy[5] != '/')
    return false;
  char hms[32];
  if (std::strftime(hms, sizeof hms, "%H:%M:%S", &local) == 0) return false;
  // The year, month and day are reordered into "YYYY/MM/DD", and the time is appended after a
  // blank.
  std::string text(mdy + 6, 4);
  text += '/';
  text.append(mdy, 2);
  text += '/';
  text.append(mdy + 3, 2);
  text += ' ';
  text += hms;
  return Init(text.c_str());
}

bool DBDateTime::InitFromMMDDYYYY(const char* text) {
  // Only the length is checked here; Init checks the separators and the digits after the
  // reordering.
  if (text == nullptr || std::strlen(text) != 10) return false;
  std::string ymd(text + 6, 4);
  ymd += '/';
  ymd.append(text, 2);
  ymd += '/';
  ymd.append(text + 3, 2);
  return Init(ymd.c_str());
}

bool DBDateTime::ComputeDaysAgo(long long days, DBDateTime& out) {
  // This bound keeps the cast to int, and the subtraction from tm_mday, from overflowing.
  if (days < INT_MIN / 2 || days > INT_MAX / 2) return false;
  std::time_t now = Now();
  std::tm today{};
  if (localtime_r(&now, &today) == nullptr) return false;
  // The calendar step is taken at noon with the daylight-saving flag left to
  // mktime, so a change of offset between the two days cannot move the date;
  // the time of day is then today's own.
  std::tm day{};
  day.tm_year = today.tm_year;
  day.tm_mon = today.tm_mon;
  day.tm_mday = today.tm_mday - static_cast<int>(days);
  day.tm_hour = 12;
  day.tm_isdst = -1;
  // mktime normalises the day count, so a day of 0 or a negative one moves back across months and
  // years.
  if (std::mktime(&day) == static_cast<std::time_t>(-1)) return false;
  day.tm_hour = today.tm_hour;
  day.tm_min = today.tm_min;
  day.tm_sec = today.tm_sec;
  std::string text;
  if (!FormatStamp(day, text)) return false;
  // A year past 9999 formats to more than 19 characters, and a year before 1970 fails the range
  // check; either way the value stays empty.
  DBDateTime result(text.c_str());
  if (result.IsEmpty()) return false;
  out = result;
  return true;
}

DBDateTime DBDateTime::SetToDaysAgo(int days) {
  DBDateTime result;
  // On failure, result keeps the current time it was constructed with.
  ComputeDaysAgo(days, result);
  return result;
}

DBDateTime& DBDateTime::operator=(const char* text) {
  // An invalid text leaves the old value unchanged.
  Init(text);
  return *this;
}

DBDateTime& DBDateTime::operator=(const DBDateTime& other) {
  // Assigning an empty value leaves this one unchanged, because Init refuses the empty text.
  if (this != &other) Init(other.m_strText.c_str());
  return *this;
}

std::string DBDateTime::GetDateStr() const {
  if (m_strText.size() < kDateLength) return std::string();
  return m_strText.substr(0, kDateLength);
}

int DBDateTime::ComparePrefix(const char* a, std::size_t lengthA, const char* b,
                              std::size_t lengthB) {
  std::size_t n = lengthA < lengthB ? lengthA : lengthB;
  // When either text is empty the result is 0, so an empty value equals everything.
  return n == 0 ? 0 : std::memcmp(a, b, n);
}

int DBDateTime::Compare(const DBDateTime& other) const {
  return ComparePrefix(m_strText.data(), m_strText.size(), other.m_strText.data(),
                       other.m_strText.size());
}
