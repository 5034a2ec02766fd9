// Log contents with known stamps, and the count of a range as a plain walk
// over every record gives it: the reference the indexed paths are held to.
#ifndef QUELLOR_TESTS_LOGS_LOGREADING_H
#define QUELLOR_TESTS_LOGS_LOGREADING_H

#include <cstdio>
#include <string>

#include "DeviceHistory.h"

namespace logtest {

// count records numbered from start, one a second from the day's midnight
// plus start seconds, so that numbers and stamps rise together.
inline std::string NumberedRecords(const char* day, int start, int count) {
  std::string text;
  for (int i = start; i < start + count; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %02d:%02d:%02d,{%d}\n", day, i / 3600, i / 60 % 60,
                  i % 60, i);
    text += line;
  }
  return text;
}

// Records of [from, to], read one by one from the first file that holds one.
inline int CountByReading(CDeviceHistory& log, const DBDateTime& from, const DBDateTime& to) {
  Cursor c = log.FindFirst(from.c_str(), to.c_str());
  int count = 0;
  while (c.IsValid() && !c.IsEndFileList()) {
    CFileTool* reader = log.GetReadFileTool(c);
    if (reader != nullptr) count += reader->GetRecordCount(c, from, to);
    if (!c.IsValid()) break;
    c.NextFile();
  }
  return count;
}

}  // namespace logtest

#endif
