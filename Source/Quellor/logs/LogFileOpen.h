// Opening a log file without trusting what lies at its name: the log
// folder may be writable by others than the daemon, and a symbolic link
// planted there must never make the daemon truncate or write the file it
// points at.
#ifndef QUELLOR_LOGS_LOGFILEOPEN_H
#define QUELLOR_LOGS_LOGFILEOPEN_H

#include <cstdio>
#include <string>

// std::fopen with the modes "r", "w" and "a", each with or without "+"
// (any "b" or "e" is accepted and the file is always closed on exec), that
// refuses a symbolic link at the name (errno ELOOP) instead of following it.
// A new file gets 0666 less the umask, as with fopen. Null on failure, with
// errno set.
FILE* OpenLogFile(const std::string& name, const std::string& mode);

#endif
