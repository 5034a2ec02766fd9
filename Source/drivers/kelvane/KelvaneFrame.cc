/*
 * Checks whether a body can go out in one frame and builds the frame around it. BuildFrame
 * measures the body with strlen and writes no separator, so it needs a non-null body and should
 * only get one that IsValidFrameBody accepts.
 */
#include "KelvaneFrame.h"

#include <cstdio>
#include <cstring>

namespace hbt {
namespace kelvane {

bool IsValidFrameBody(const char* body) {
  if (body == nullptr) return false;
  const std::size_t length = std::strlen(body);
  if (length == 0 || length > kMaxFrameBody) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    if (!IsPrintable(c) || c == '^') return false;
  }
  return true;
}

tstring BuildFrame(const char* prefix, const char* body) {
  const std::size_t length = std::strlen(body);
  char digits[24];
  // Pads to three digits at least, so a 7-character body gives "007" and a 999-character body
  // gives "999".
  std::snprintf(digits, sizeof digits, "%03zu", length);
  tstring frame(prefix);
  frame += digits;
  frame.append(body, length);
  return frame;
}

}  // namespace kelvane
}  // namespace hbt
