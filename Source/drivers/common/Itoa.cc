/*
 * Writes an int's decimal text into a caller-supplied buffer.
 */
#include "Itoa.h"

#include <cstdio>

namespace hbt {

char* _my_itoa(int value, char* buffer) {
  std::snprintf(buffer, kItoaBufferSize, "%d", value);
  return buffer;
}

}  // namespace hbt
