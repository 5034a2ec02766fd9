// How the actions report what went wrong: code 0xc002000a with one text
// saying where, shown to the user (and sent to syslog in daemon mode).
#ifndef QUELLOR_EVENTS_ACTIONFAILURE_H
#define QUELLOR_EVENTS_ACTIONFAILURE_H

#include <functional>
#include <string>

void ReportActionFailure(const std::string& where);

class CQLRException;
// For what decides whether the server keeps its power: shown to the user
// and written to syslog in every mode, not only as a daemon.
void ReportToUserAndLog(CQLRException& report);

// Runs work; whatever it throws is deleted (when it is one of the suite's
// exception pointers) and reported as failing at where. For the parts of an
// action that must not stop the parts after them.
void RunReportingFailure(const char* where, const std::function<void()>& work);

#endif
