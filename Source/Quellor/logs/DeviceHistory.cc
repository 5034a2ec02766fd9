/*
 * Answers a column query over a time range. FindFirst places a cursor on the range's first record,
 * and then each file in the cursor's list is read line by line through its reader. Reading stops
 * at a blank line, at a record past to, or at the file's end, and each record in the range adds
 * one brace-encoded pair of stamp and chosen field to out.
 */
#include "DeviceHistory.h"

#include <string_view>
#include <vector>

#include "APICmdCruncher.h"

namespace {

// Splits a record line at "," and its line feed, keeping empty fields.
void SplitRecord(std::string_view line, std::vector<std::string_view>& fields) {
  // Each comma or line feed closes a field, so "a,,b\n" gives "a", "", "b"; text after the last
  // separator is not kept as a field.
  fields.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ',' || line[i] == '\n') {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
}

}  // namespace

CDeviceHistory::CDeviceHistory(const char* dbPath, const char* prefix, unsigned maxLogSizeMB,
                               unsigned maxDays, unsigned maxFiles)
    : CDatabase(dbPath, prefix, maxLogSizeMB, maxDays, maxFiles) {}

int CDeviceHistory::Query(int column, const char* from, const char* to, std::string& out) {
  DBDateTime fromBound("");
  DBDateTime toBound("");
  // The bounds are checked before out is cleared, so code 1 leaves out exactly as the caller
  // passed it.
  if (!fromBound.Init(from) || !toBound.Init(to) || fromBound > toBound) return 1;
  out.clear();
  std::vector<std::string_view> fields;
  Cursor c = FindFirst(from, to);
  for (; c.IsValid() && !c.IsEndFileList(); c.NextFile()) {
    CFileTool* reader = GetReadFileTool(c);
    if (reader == nullptr) continue;
    std::string_view line;
    // The line view ends with its line feed, so adding its size moves pos to the start of the next
    // record.
    for (long pos = c.GetPos(); reader->PeekLine(pos, line); pos += static_cast<long>(line.size())) {
      SplitRecord(line, fields);
      // A line of separators only, such as ",,\n", ends the walk of this file like a record past
      // the range.
      if (fields.empty() || line.find_first_not_of(",\n") == std::string_view::npos) break;
      std::string stamp(fields[0]);
      DBDateTime when("");
      if (!when.Init(stamp.c_str())) return 2;
      if (when < fromBound || when > toBound) break;
      // Checked only for records in the range: a record beyond it may have
      // other columns (the logged variables changed) without harming this range.
      if (column < 0 || static_cast<std::size_t>(column) >= fields.size()) return 3;
      std::string value(fields[static_cast<std::size_t>(column)]);
      out += '{';
      out += CAPICmdCruncher::Format(stamp.c_str());
      out += CAPICmdCruncher::Format(value.c_str());
      out += '}';
    }
  }
  // With no record in the range, out is still empty here and becomes "{}".
  out = "{" + out + "}";
  return 0;
}
