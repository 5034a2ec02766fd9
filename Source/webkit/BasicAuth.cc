// The Basic credentials of an Authorization header (RFC 7617).
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "webkit.h"

namespace webkit {
namespace {

// Splits the value of a Basic Authorization header into user name and password. ParseBasicAuth
// checks the scheme word without regard to case, trims blanks around the token, decodes it with a
// strict base64 decoder, and splits the result at the first colon. Base64Value gives one
// character's six-bit value, or -1 for anything outside the alphabet, padding included.
int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict base64: whole groups of four, '=' only as padding at the end.
bool DecodeBase64(const std::string& in, std::string& out) {
  // An empty token or one not made of whole groups of four is refused before any decoding.
  if (in.empty() || in.size() % 4 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(in[i + k]);
      // '=' counts as padding only in the last group and at its third or fourth place: "QQ=="
      // decodes to the single byte 'A'.
      if (c == '=' && last && k >= 2) {
        ++padding;
        v[k] = 0;
        continue;
      }
      // A data character after '=' in the same group, as in "QQ=Q", is refused.
      if (padding > 0) return false;   // data after padding
      v[k] = Base64Value(c);
      if (v[k] < 0) return false;
    }
    const unsigned bits = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                          (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out += static_cast<char>((bits >> 16) & 0xff);
    // One '=' leaves two bytes of the group and two leave one.
    if (padding < 2) out += static_cast<char>((bits >> 8) & 0xff);
    if (padding < 1) out += static_cast<char>(bits & 0xff);
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool ParseBasicAuth(const char* header, std::string& user, std::string& password) {
  user.clear();
  password.clear();
  if (header == nullptr) return false;
  static const char kScheme[] = "basic";
  const std::size_t schemeLength = sizeof kScheme - 1;
  // The five letters must be followed by a space or tab, so "Basicxyz" and a bare "Basic" are both
  // refused.
  if (::strncasecmp(header, kScheme, schemeLength) != 0 || !IsBlank(header[schemeLength])) {
    return false;
  }
  std::string token(header + schemeLength);
  const std::size_t start = token.find_first_not_of(" \t");
  const std::size_t end = token.find_last_not_of(" \t");
  // A token made only of blanks leaves nothing to decode.
  if (start == std::string::npos) return false;
  token = token.substr(start, end - start + 1);
  std::string decoded;
  if (!DecodeBase64(token, decoded)) return false;
  // A NUL would let a C-string comparison ignore what follows it.
  if (decoded.find('\0') != std::string::npos) return false;
  // Only the first colon splits, so "a:b:c" gives user "a" and password "b:c"; an empty user name
  // is accepted.
  const std::size_t colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  user = decoded.substr(0, colon);
  password = decoded.substr(colon + 1);
  return true;
}

}  // namespace webkit
