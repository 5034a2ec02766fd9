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

// Only inside a catch block: takes what was thrown (the suite's exception
// pointers are deleted, anything else is described as far as it can be) and
// says in a few words why a UPS command did not go out.
std::string DescribeCommandFailure();

namespace hbt {
class CAbstractDeviceObject;
}
// Whether the device (may be null) answers now. One that cannot even say
// whether it answers does not: for a UPS command, a silent UPS.
bool DeviceAnswers(hbt::CAbstractDeviceObject* device);

// A warning the administrator must see even with the trace off: traced at
// its level and, in daemon mode, written to syslog at warning priority.
void ReportWarningToLog(CQLRException& report);

#endif
