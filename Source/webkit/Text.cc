// Text forms of request input: URL decoding, the canonical path, form
// fields, and HTML escaping of outside text.
#include <string>
#include <vector>

#include "Internal.h"

namespace webkit {
namespace {

// Gives the value of one hex digit in either case, or -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool UrlDecode(const std::string& in, bool plusIsSpace, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Two characters must follow the '%': "%4" at the end fails, while "%41" decodes to one
      // byte.
      if (i + 2 >= in.size()) return false;
      int hi = HexValue(in[i + 1]);
      int lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      c = ' ';
    }
    // A NUL, whether literal or decoded from "%00", fails the whole input.
    if (c == '\0') return false;
    out.push_back(c);
  }
  return true;
}

// Decoding happens exactly once, here; every later user (access limits,
// handler choice, file lookup) sees the same text.
bool CanonicalPath(const std::string& raw, std::string& out) {
  std::string decoded;
  if (raw.empty() || raw[0] != '/' || !UrlDecode(raw, false, decoded)) return false;
  if (decoded.empty() || decoded[0] != '/') return false;
  std::vector<std::string> segments;
  std::size_t start = 1;
  // Runs while start is at most the size, so a final segment with no slash after it is still
  // taken.
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string seg = decoded.substr(start, end - start);
    // Checked after decoding, so "%2E%2E" is refused just as ".." is, while empty and "." segments
    // are dropped.
    if (seg == "..") return false;
    if (!seg.empty() && seg != ".") segments.push_back(seg);
    start = end + 1;
  }
  // Example: "/a//./b/" gives segments a and b and ends with a slash, so out is "/a/b/"; "/" has
  // no segments and stays "/".
  bool trailing = decoded.back() == '/' ||
                  (decoded.size() >= 2 && decoded.compare(decoded.size() - 2, 2, "/.") == 0);
  out = "/";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  if (trailing && !segments.empty()) out += '/';
  return true;
}

bool ParseUrlEncoded(const std::string& text,
                     std::vector<std::pair<std::string, std::string>>& fields) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    // Empty items, as between "&&", are skipped. An item without '=' gets an empty value, and one
    // with an empty name is dropped. On a bad escape, fields keeps the pairs added before it.
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    std::string name, value;
    if (!UrlDecode(item.substr(0, eq), true, name)) return false;
    if (eq != std::string::npos && !UrlDecode(item.substr(eq + 1), true, value)) return false;
    if (!name.empty()) fields.emplace_back(name, value);
  }
  return true;
}

std::string HtmlEscape(const std::string& text) {
  std::string out;
  // Reserves room for the text plus an eighth more for entities.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

bool PrefixCovers(const std::string& prefix, const std::string& path) {
  if (prefix.empty()) return true;
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  // Example: prefix "/cgi" covers "/cgi" and "/cgi/x" but not "/cgi-bin", while a prefix ending in
  // '/' covers any path that starts with it.
  if (prefix.back() == '/' || path.size() == prefix.size()) return true;
  return path[prefix.size()] == '/';
}

}  // namespace webkit
