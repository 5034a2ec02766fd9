// Opening the trace file without trusting what may already lie at its path.
#ifndef QUELLOR_CORE_TRACEFILE_H
#define QUELLOR_CORE_TRACEFILE_H

#include <cstdio>
#include <string>

// Creates or truncates path for writing with mode 0600 (an existing file is
// set to 0600 too). A symbolic link at path is refused rather than
// followed, and so is anything but a regular file. The descriptor is closed
// on exec. Null on failure, with errno set.
FILE* OpenTraceFile(const std::string& path);

#endif
