// What the log and schedule pages show, apart from the writing: range
// bounds from the pages' dates, the page-number text, the walk over one page
// of log records, the cells of a record's row and the values of a schedule
// line.
#ifndef QUELLOR_WEB_LOGPAGE_H
#define QUELLOR_WEB_LOGPAGE_H

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "DBDateTime.h"
#include "ScheduleTable.h"

class CDeviceHistory;

namespace weblog {

// A page's begin date (month/day/year): empty is the start of 1970;
// anything else must be an exact MM/DD/YYYY date (a date-only bound).
bool MakeBeginBound(const char* text, DBDateTime& bound);
// A page's end date: empty is now; a date-only bound takes in its whole day.
bool MakeEndBound(const char* text, DBDateTime& bound);

// "page/pages": page = ceil(first / perPage), pages = ceil(count / perPage),
// a negative number shown as 0. A records-per-page that is not a positive
// finite number has no pages: "0/0".
std::string PageNumberText(double first, double perPage, double count);

// Walks the records of [begin, end] in log order, numbered from 1, and
// calls row for each one numbered first to last, stopping once record
// first + perPage - 1 was passed. A record whose stamp is not valid or lies
// outside the range ends the walk through its file.
void WalkLogPage(CDeviceHistory& log, const DBDateTime& begin, const DBDateTime& end, int first,
                 int perPage, int last,
                 const std::function<void(const std::list<std::string>& fields)>& row);

// The cell texts of a record: the stamp as its date (MM/DD/YYYY) and its
// time (the blank before it included), then every other field, each with
// one level of braces removed.
std::vector<std::string> RecordCells(const std::list<std::string>& fields);

// The values of a schedule line: $0 index, $1 date or repetition, $2 time,
// $3 action; then every other stored field: $4 restart delay, $5 its unit,
// $6 "true" when the OS is shut down first, $7 the seconds it is given;
// $8 the restart delay with its unit ("5 Minutes"), empty for an entry
// that does not restart.
std::vector<std::string> ScheduleLineValues(int index, const SSchedule& entry);

}  // namespace weblog

#endif
