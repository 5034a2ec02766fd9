// Time stamp of a log record, held as its text "YYYY/MM/DD hh:mm:ss" in
// local time, or any leading part of it (a date-only value is the usual
// range bound), or empty after construction from an invalid text.
//
// Values order by comparing their texts over the length of the shorter one,
// so a date-only value equals every stamp of its day and an empty value
// equals everything. Every range test of the logs uses this order.
#ifndef QUELLOR_LOGS_DBDATETIME_H
#define QUELLOR_LOGS_DBDATETIME_H

#include <ctime>
#include <string>

class DBDateTime {
 public:
  static constexpr std::size_t kStampLength = 19;
  static constexpr std::size_t kDateLength = 10;

  // The current local time.
  DBDateTime();
  // Empty when the text is not a valid stamp or leading part of one.
  DBDateTime(const char* text);
  DBDateTime(const DBDateTime& other);

  // Takes the text when it is a valid stamp or a leading part of one; on
  // false the old text stays. Parts cut short by the end are not tested,
  // and the day is not tested against the month.
  bool Init(const char* text);
  bool InitNow();
  // "MM/DD/YYYY" becomes the date-only value "YYYY/MM/DD".
  bool InitFromMMDDYYYY(const char* text);

  // The current local time moved back by whole calendar days, keeping the
  // time of day; right across daylight-saving changes. When the date cannot
  // be computed (before 1970, overflow) the result is the current time;
  // callers that must know use ComputeDaysAgo.
  static DBDateTime SetToDaysAgo(int days);
  // As SetToDaysAgo, but false (and out untouched) when there is no such date.
  static bool ComputeDaysAgo(long long days, DBDateTime& out);

  DBDateTime& operator=(const char* text);
  DBDateTime& operator=(const DBDateTime& other);

  // The 10-character date, or empty when the text is shorter.
  std::string GetDateStr() const;
  const char* c_str() const { return m_strText.c_str(); }
  operator const char*() const { return m_strText.c_str(); }
  const std::string& Text() const { return m_strText; }
  bool IsEmpty() const { return m_strText.empty(); }

  // Negative, zero or positive as in the prefix order described above.
  int Compare(const DBDateTime& other) const;
  static int ComparePrefix(const char* a, std::size_t lengthA, const char* b,
                           std::size_t lengthB);

  friend bool operator==(const DBDateTime& a, const DBDateTime& b) { return a.Compare(b) == 0; }
  friend bool operator!=(const DBDateTime& a, const DBDateTime& b) { return a.Compare(b) != 0; }
  friend bool operator<(const DBDateTime& a, const DBDateTime& b) { return a.Compare(b) < 0; }
  friend bool operator>(const DBDateTime& a, const DBDateTime& b) { return a.Compare(b) > 0; }
  friend bool operator<=(const DBDateTime& a, const DBDateTime& b) { return a.Compare(b) <= 0; }
  friend bool operator>=(const DBDateTime& a, const DBDateTime& b) { return a.Compare(b) >= 0; }

  // True when the first `length` characters form a valid stamp or leading
  // part of one (the test Init applies).
  static bool IsValidText(const char* text, std::size_t length);

  // Where "now" comes from; tests replace it to step the clock. Null
  // restores the system clock.
  using TimeSource = std::time_t (*)();
  static void SetTimeSource(TimeSource source);
  static std::time_t Now();

 private:
  std::string m_strText;
};

#endif
