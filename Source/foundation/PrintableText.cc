#include <cstdio>
#include <string>

#include "HBT.h"

namespace hbt {

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence that starts at text[0], 0 when there
// is none. Overlong forms, surrogates and code points past U+10FFFF are not
// valid.
std::size_t Utf8Length(const unsigned char* text, std::size_t available) {
  const unsigned char lead = text[0];
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (available < length || text[1] < low || text[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(text[i])) return 0;
  }
  return length;
}

// The code point of a valid UTF-8 sequence of 2 to 4 bytes.
unsigned long CodePoint(const unsigned char* text, std::size_t length) {
  unsigned long point = text[0] & (0xFFu >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (text[i] & 0x3Fu);
  return point;
}

// Characters that are invisible on their own yet act on the line: C1
// controls, the line and paragraph separators, the bidirectional controls
// (which can reorder what a reader sees) and the zero-width characters
// (which can make two different texts look alike).
bool IsInvisibleControl(const unsigned char* text, std::size_t length) {
  const unsigned long point = CodePoint(text, length);
  return (point >= 0x80 && point <= 0x9F) || point == 0x061C || (point >= 0x200B && point <= 0x200F) ||
         (point >= 0x2028 && point <= 0x202E) || point == 0x2060 ||
         (point >= 0x2066 && point <= 0x2069) || point == 0xFEFF;
}

void AppendEscaped(std::string& out, const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i]);
    out += escaped;
  }
}

}  // namespace

tstring PrintableText(const char* text, std::size_t length) {
  std::string out;
  if (text == nullptr) return out;
  out.reserve(length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < length) {
    const unsigned char byte = bytes[i];
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const std::size_t sequence = byte >= 0x80 ? Utf8Length(bytes + i, length - i) : 0;
    if (sequence == 0) {
      AppendEscaped(out, bytes + i, 1);
      ++i;
    } else if (IsInvisibleControl(bytes + i, sequence)) {
      AppendEscaped(out, bytes + i, sequence);
      i += sequence;
    } else {
      out.append(text + i, sequence);
      i += sequence;
    }
  }
  return out;
}

}  // namespace hbt
