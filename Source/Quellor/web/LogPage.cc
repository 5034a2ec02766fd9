#include "LogPage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "DeviceHistory.h"
#include "ServerVariables.h"

namespace weblog {
namespace {

const char kStartOfTime[] = "1970/01/01 00:00:00";

// A page count as an int, without the undefined conversion of a huge one.
int PageCount(double records, double perPage) {
  double pages = std::ceil(records / perPage);
  if (!(pages > 0)) return 0;
  if (pages > INT_MAX) return INT_MAX;
  return static_cast<int>(pages);
}

// One level of the brace encoding: "{230}" shows as 230.
std::string Unbraced(const std::string& field) {
  if (field.size() > 1 && field.front() == '{' && field.back() == '}') {
    return field.substr(1, field.size() - 2);
  }
  return field;
}

std::string Formatted(const struct tm& when, const char* format) {
  char text[64];
  std::size_t length = std::strftime(text, sizeof text, format, &when);
  return std::string(text, length);
}

std::string ScheduleDay(const SSchedule& entry) {
  if (entry.type == 0) return Formatted(entry.when, "%m/%d/%Y");
  if (entry.when.tm_wday == 7) return "Every Weekday";
  if (entry.when.tm_wday == 8) return "Every Day";
  // strftime reads the weekday as an index; keep a damaged one in bounds.
  struct tm when = entry.when;
  if (when.tm_wday < 0 || when.tm_wday > 6) when.tm_wday = 0;
  return Formatted(when, "Every %A");
}

}  // namespace

bool MakeBeginBound(const char* text, DBDateTime& bound) {
  if (text == nullptr || *text == '\0') return bound.Init(kStartOfTime);
  return bound.InitFromMMDDYYYY(text);
}

bool MakeEndBound(const char* text, DBDateTime& bound) {
  if (text == nullptr || *text == '\0') return bound.InitNow();
  return bound.InitFromMMDDYYYY(text);
}

std::string PageNumberText(double first, double perPage, double count) {
  if (!std::isfinite(perPage) || !(perPage > 0) || !std::isfinite(first) || !std::isfinite(count)) {
    return "0/0";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%d/%d", PageCount(first, perPage), PageCount(count, perPage));
  return text;
}

void WalkLogPage(CDeviceHistory& log, const DBDateTime& begin, const DBDateTime& end, int first,
                 int perPage, int last,
                 const std::function<void(const std::list<std::string>& fields)>& row) {
  // Long long: first + perPage must not overflow for any ints a page sends.
  const long long pageEnd = static_cast<long long>(first) + perPage;
  // The walk ends after record pageEnd - 1 (after the first record at
  // least), so only records wanted to stop are ever written.
  const long long wanted = std::max<long long>(first, 1);
  const long long stop = std::min<long long>(last, std::max<long long>(pageEnd - 1, 1));
  if (wanted > stop) return;
  Cursor c = log.FindFirst(begin.c_str(), end.c_str());
  long long n = 1;
  std::list<std::string> fields;
  for (; c.IsValid() && !c.IsEndFileList(); c.NextFile()) {
    CFileTool* reader = log.GetReadFileTool(c);
    if (reader == nullptr) continue;
    for (;;) {
      // The records before the page are counted, not read: a page deep in
      // a long log costs no more than the first one.
      if (n < wanted) n += log.SkipRecordsInRange(c, begin, end, wanted - n);
      if (reader->GetFields(c, fields, ",\n") <= 0) break;
      const std::string& text = fields.front();
      if (text.empty() || !DBDateTime::IsValidText(text.data(), text.size())) break;
      const DBDateTime stamp(text.c_str());
      if (stamp < begin || stamp > end) break;
      if (first <= n && n <= last) row(fields);
      if (n + 2 > pageEnd) return;
      ++n;
    }
  }
}

std::vector<std::string> RecordCells(const std::list<std::string>& fields) {
  std::vector<std::string> cells;
  bool stamp = true;
  for (const std::string& raw : fields) {
    const std::string field = Unbraced(raw);
    if (!stamp) {
      cells.push_back(field);
      continue;
    }
    stamp = false;
    if (field.size() >= DBDateTime::kDateLength) {
      cells.push_back(field.substr(5, 2) + "/" + field.substr(8, 2) + "/" + field.substr(0, 4));
    } else {
      cells.push_back("");
    }
    const std::size_t blank = field.find(' ');
    cells.push_back(blank == std::string::npos || blank + 1 >= field.size() ? ""
                                                                            : field.substr(blank));
  }
  return cells;
}

std::vector<std::string> ScheduleLineValues(int index, const SSchedule& entry) {
  return {std::to_string(index),
          ScheduleDay(entry),
          Formatted(entry.when, "%H:%M"),
          entry.action == 0 ? "Shutdown" : "Restart",
          std::to_string(entry.restartDelay),
          ScheduleUnitsText(entry.restartDelayUnits),
          entry.os ? "true" : "false",
          std::to_string(entry.osDelay),
          entry.action == 0 ? std::string()
                            : std::to_string(entry.restartDelay) + " " +
                                  ScheduleUnitsText(entry.restartDelayUnits)};
}

}  // namespace weblog

std::string ScheduleUnitsText(int units) {
  switch (units) {
    case 0:
      return "Hours";
    case 1:
      return "Minutes";
    case 2:
      return "Seconds";
    default:
      return "ERROR";
  }
}
