// The message codes of the SNMP trap sender (texts in the "messages" file).
#ifndef QUELLOR_EVENTS_SNMPCODES_H
#define QUELLOR_EVENTS_SNMPCODES_H

namespace qlr {

// A value of the wrong type, a full buffer, an unexpected tag.
constexpr int kSNMPEncodingError = static_cast<int>(0xc002000cu);
// The trap agent's socket cannot be set up.
constexpr int kSNMPAgentFailed = static_cast<int>(0xc002000du);

}  // namespace qlr

#endif
