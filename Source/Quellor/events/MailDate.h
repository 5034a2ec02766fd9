// The "Date:" header value of the notices: the local time in the fixed
// 24-character form of the C library's asctime, e.g.
// "Sun Dec 13 21:58:27 2026" (day of the month padded with a blank), with
// English names whatever the locale and without asctime's line end.
#ifndef QUELLOR_EVENTS_MAILDATE_H
#define QUELLOR_EVENTS_MAILDATE_H

#include <ctime>
#include <string>

// The local time of when. A time the system cannot convert gives the form
// of the epoch in UTC rather than nothing, so the header is never empty.
std::string FormatMailDate(std::time_t when);

#endif
