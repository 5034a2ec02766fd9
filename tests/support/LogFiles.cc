/*
 * Lists and reads the daemon's log files through the scratch directory's path and Read.
 * EventLogText joins the lines of every event log file, in file-name order.
 */
#include "support/LogFiles.h"

#include <dirent.h>

#include <algorithm>
#include <sstream>

namespace quellor {
namespace test {

std::vector<std::string> LogFiles(const ScratchDir& dir, const std::string& logDir) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(dir.File(logDir).c_str());
  if (listing == nullptr) return names;
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  // readdir returns names in no set order, so sorting makes the order depend on the names alone.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> LogLines(const ScratchDir& dir, const std::string& logDir,
                                  const std::string& file) {
  std::vector<std::string> lines;
  // An unreadable file reads as "" and so yields no lines. getline drops each line feed, yet still
  // returns a last line that lacks one.
  std::istringstream in(dir.Read(logDir + "/" + file));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string EventLogText(const ScratchDir& dir) {
  std::string all;
  for (const std::string& file : LogFiles(dir, "EventLog")) {
    // The line feed is added back to every line, so text from a file without a final one still
    // ends in one.
    for (const std::string& line : LogLines(dir, "EventLog", file)) all += line + "\n";
  }
  return all;
}

}  // namespace test
}  // namespace quellor
