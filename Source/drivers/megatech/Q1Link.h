// Bytes to and from a MegaTech UPS over the suite's link.
//
// A reply ends at its carriage return: it is read as its bytes arrive, and
// whatever is already waiting when the carriage return comes is kept with
// it. A reply that stops short ends when the line has been quiet for a
// second (before the first byte: the first wait of 100 ms and a second).
// It is cut at kMaxReplyBytes and at kReplyDeadlineMs, so a UPS (or a noisy
// line) that never stops talking cannot hold the caller. Link failures are thrown by the link as
// CCommunicationsExceptionObject pointers; a write the link does not take
// whole throws one too.
#ifndef QUELLOR_DRIVERS_MEGATECH_Q1LINK_H
#define QUELLOR_DRIVERS_MEGATECH_Q1LINK_H

#include <string>

#include "AbstractCommunications.h"

namespace q1 {

constexpr unsigned kMaxReplyBytes = 128;
constexpr unsigned kFirstWaitMs = 100;
constexpr unsigned kQuietMs = 1000;
constexpr unsigned kReplyDeadlineMs = 3000;

void WriteAll(hbt::CAbstractCommunicationsObject& link, const std::string& bytes);
std::string ReadReply(hbt::CAbstractCommunicationsObject& link);

// The reply as a trace shows it: bytes outside printable ASCII other than
// the carriage return become '.', so noise cannot garble the trace.
std::string Printable(const std::string& reply);

}  // namespace q1

#endif
