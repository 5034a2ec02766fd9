// The last stop for exceptions that a page function or form let through.
// Call these only from inside a catch block: they rethrow the exception in
// flight to take ownership of it (the suite throws pointers), report it to
// the trace with the function's name, and answer for the function.
#ifndef QUELLOR_WEB_ESCAPEGUARD_H
#define QUELLOR_WEB_ESCAPEGUARD_H

#include "webkit.h"

namespace webguard {

// Writes "Error: <name>, internal error!" into the page; returns -1.
int PageFunctionFailed(webs_t wp, const char* name);
// Adds "Error:  Internal Error" to what the form wrote and answers the
// request unless the form already did.
void FormFailed(webs_t wp, const char* name);
// Takes over and reports the exception in flight; for handlers that go on.
void ReportCurrentException(const char* where);

}  // namespace webguard

#endif
