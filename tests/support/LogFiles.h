// The daemon's log directories ("DataLog", "EventLog") as a test reads them,
// under the scratch directory that serves as the daemon's program directory.
#ifndef QUELLOR_TESTS_SUPPORT_LOGFILES_H
#define QUELLOR_TESTS_SUPPORT_LOGFILES_H

#include <string>
#include <vector>

#include "support/ScratchDir.h"

namespace quellor {
namespace test {

// File names in the log directory, sorted (oldest first); none when the
// directory is missing.
std::vector<std::string> LogFiles(const ScratchDir& dir, const std::string& logDir);
// One file's lines.
std::vector<std::string> LogLines(const ScratchDir& dir, const std::string& logDir,
                                  const std::string& file);
// Every line of the event log's files, oldest file first, each ended by a
// line feed.
std::string EventLogText(const ScratchDir& dir);

}  // namespace test
}  // namespace quellor

#endif
