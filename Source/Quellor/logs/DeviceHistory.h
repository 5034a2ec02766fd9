// The class of the service's two history logs (data log and event log): a
// CDatabase with a query of one column over a time range.
#ifndef QUELLOR_LOGS_DEVICEHISTORY_H
#define QUELLOR_LOGS_DEVICEHISTORY_H

#include <string>

#include "Database.h"

class CDeviceHistory : public CDatabase {
 public:
  CDeviceHistory(const char* dbPath, const char* prefix, unsigned maxLogSizeMB, unsigned maxDays,
                 unsigned maxFiles);

  // The records of [from, to] as the brace-encoded list
  // {{{stamp}{value}}{{stamp}{value}}...} ("{}" for none), value being field
  // `column` of each record (0 the stamp, k the k-th field after it).
  //  0: success;
  //  1: from or to is not a valid stamp, or from lies after to (out unchanged);
  //  2: a record in the range has a first field that is not a valid stamp;
  //  3: a record in the range has no field number `column`.
  // With 2 and 3, out holds the pairs gathered so far, without the outer braces.
  int Query(int column, const char* from, const char* to, std::string& out);
};

#endif
