// The template printer that lists, options and table rows are written with.
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include "ASPHandler.h"

namespace {

// Far beyond any value list a page builds; keeps the number from overflowing.
constexpr std::size_t kMaxValueNumber = 1000000;

// Reads the digits at pos into a value index and leaves pos after them. Once the index reaches
// kMaxValueNumber, further digits are still consumed but no longer added.
std::size_t ReadValueNumber(const char*& pos) {
  std::size_t n = 0;
  while (std::isdigit(static_cast<unsigned char>(*pos))) {
    if (n < kMaxValueNumber) n = n * 10 + static_cast<std::size_t>(*pos - '0');
    ++pos;
  }
  return n;
}

}  // namespace

// pos must be on a delimiter. SkipToken and WriteToken step past it and stop on the next one, or
// on the terminating zero; WriteToken also appends the text it passes to out.
void CASPHandler::SkipToken(const char*& pos) {
  char delimiter = *pos;
  if (delimiter == '\0') return;
  ++pos;
  while (*pos != '\0' && *pos != delimiter) ++pos;
}

void CASPHandler::WriteToken(const char*& pos, std::string& out) {
  char delimiter = *pos;
  if (delimiter == '\0') return;
  ++pos;
  while (*pos != '\0' && *pos != delimiter) out += *pos++;
}

void CASPHandler::ParseOutput(webs_t wp, const char* tmpl, const char* const* values, int count) {
  if (tmpl == nullptr) return;
  std::string out;
  const char* pos = tmpl;
  while (*pos != '\0') {
    if (*pos != '$') {
      out += *pos++;
      continue;
    }
    if (pos[1] == '$') {
      out += '$';
      pos += 2;
      continue;
    }
    ++pos;
    std::size_t n = ReadValueNumber(pos);
    // An index past count, or a null entry, prints as empty text.
    const char* value = "";
    if (values != nullptr && count > 0 && n < static_cast<std::size_t>(count) &&
        values[n] != nullptr) {
      value = values[n];
    }
    // For "$2?on?off?" with values[2] "true", WriteToken appends "on" and stops on the next '?'.
    // SkipToken then passes "off", and the final step passes the closing '?'.
    if (*pos == '?') {
      // "$N?when true?otherwise?": both texts are the page's markup.
      if (std::string(value) == "true") {
        WriteToken(pos, out);
        SkipToken(pos);
      } else {
        SkipToken(pos);
        WriteToken(pos, out);
      }
      if (*pos != '\0') ++pos;
    } else {
      // Plain values are HTML-escaped; conditional texts are not.
      out += webkit::HtmlEscape(value);
    }
  }
  websWriteBlock(wp, out.data(), out.size());
}

void CASPHandler::ParseOutput(webs_t wp, const char* tmpl, const std::vector<std::string>& values) {
  std::vector<const char*> texts;
  texts.reserve(values.size());
  // The pointers stay valid because values outlives the call.
  for (const std::string& value : values) texts.push_back(value.c_str());
  ParseOutput(wp, tmpl, texts.data(), static_cast<int>(texts.size()));
}
