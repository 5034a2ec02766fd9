#include <cstdarg>
#include <cstdio>

#include "HBT.h"

namespace hbt {

int sprintf(char* buffer, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length =
      std::vsnprintf(buffer, size > 0 ? static_cast<std::size_t>(size) : 0, format, args);
  va_end(args);
  // The terminating zero needs room too, so a text of exactly size
  // characters has already lost its last one.
  if (length >= size) {
    CDebug::Output("sprintf overrun, buffer = %d, size = %d\n", size, length);
  }
  return length;
}

}  // namespace hbt
