// Host frames of the maker's protocol: a two-character marker ("^P" for a
// query, "^S" for a set command), the body length in decimal with at least
// three digits, and the body. No terminator follows.
#ifndef HBT_KELVANE_KELVANEFRAME_H
#define HBT_KELVANE_KELVANEFRAME_H

#include <cstddef>

#include "DataType.h"

namespace hbt {
namespace kelvane {

// The reply header carries three length digits, so a body must fit in them.
inline constexpr std::size_t kMaxFrameBody = 999;

// True when body can travel in one frame: 1 to kMaxFrameBody printable
// ASCII characters, none of them "^" (which would start a frame of its own
// in the UPS's reader). A null body is not valid.
bool IsValidFrameBody(const char* body);

// prefix, the body length ("%03u") and the body.
tstring BuildFrame(const char* prefix, const char* body);

// Printable ASCII, the only bytes a reply may carry.
inline bool IsPrintable(unsigned char c) { return c >= 32 && c <= 126; }

}  // namespace kelvane
}  // namespace hbt

#endif
