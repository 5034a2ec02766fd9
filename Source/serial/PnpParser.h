// Parser of the serial Plug and Play identification string that a device
// sends when its port comes up (plain form, or the 6-bit form in which
// every character arrives 0x20 lower).
#ifndef QUELLOR_SERIAL_PNPPARSER_H
#define QUELLOR_SERIAL_PNPPARSER_H

#include <cstddef>

#include "SerialCommunications.h"

namespace hbt {
namespace serial {

// Zeroes the record, then fills what the first identification in the bytes
// carries. Never reads past length. Returns false when no begin mark with
// its nine fixed bytes was found (the record then stays zero).
bool ParsePnpData(const BYTE* data, std::size_t length, SPNPData& record);

}  // namespace serial
}  // namespace hbt

#endif
