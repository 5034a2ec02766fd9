// Decimal text of an int, shared by the driver plug-ins.
#ifndef QUELLOR_DRIVERS_COMMON_ITOA_H
#define QUELLOR_DRIVERS_COMMON_ITOA_H

namespace hbt {

// The smallest buffer _my_itoa may be given: room for any int with its sign
// and the terminating zero.
constexpr int kItoaBufferSize = 12;

// Writes the decimal text ("%d") of value into buffer, which must hold at
// least kItoaBufferSize characters, and returns buffer.
char* _my_itoa(int value, char* buffer);

}  // namespace hbt

#endif
