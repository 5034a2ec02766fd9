// Splitting request lines and the brace encoding of results.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "APICmdCruncher.h"

namespace {

// Only the space character counts as a blank: tabs are part of the text.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// A null pointer becomes an empty view, so every public entry point that goes through this helper
// reads null text as empty text.
std::string_view View(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

// Numbers whose text reaches this length travel as the word "Overflow".
constexpr std::size_t kNumberTextLimit = 31;

// Counts how many characters at the end of the text equal c. When every character is c, or the
// text is empty, the whole size is returned. For example, "ab}}" has its last other character at
// index 1, giving 4 - 1 - 1 = 2.
std::size_t CountTrailing(std::string_view text, char c) {
  const std::size_t last = text.find_last_not_of(c);
  return last == std::string_view::npos ? text.size() : text.size() - 1 - last;
}

}  // namespace

// Each item is put through FormatText, the pieces are joined, and the join is wrapped once more.
// For example, {"a", "b"} gives "{a}{b}", which is not one delimited group, so the result is
// "{{a}{b}}". A single item "a" gives "{a}", which already counts as delimited, so it stays "{a}"
// and looks like a plain text. An empty sequence gives "{}".
template <typename Sequence>
std::string CAPICmdCruncher::FormatTexts(const Sequence& items) {
  std::string joined;
  for (const std::string& item : items) joined += FormatText(item);
  return FormatText(joined);
}

// Every value is first brace-encoded by the matching Format overload, so FormatTexts keeps each
// one as it is. For example, [1, 2] becomes "{1}{2}" and then "{{1}{2}}".
template <typename Sequence>
std::string CAPICmdCruncher::FormatNumbers(const Sequence& values) {
  std::list<std::string> encoded;
  for (auto value : values) encoded.push_back(Format(value));
  return FormatTexts(encoded);
}

// Fills the name table for every command value from 0 up to kApiCommandCount - 1.
CAPICmdCruncher::CAPICmdCruncher() {
  for (int value = 0; value < kApiCommandCount; ++value) {
    const ApiCommand command = static_cast<ApiCommand>(value);
    m_CmdNames[command] = GetApiCommandName(command);
  }
}

CAPICmdCruncher::~CAPICmdCruncher() = default;

// Lowercases only the ASCII letters A to Z, then searches the table linearly. A stored name
// containing uppercase letters can never match. A null or unmatched name yields cmdUnknown.
ApiCommand CAPICmdCruncher::GetCmdId(const char* name) const {
  std::string lowered(View(name));
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& entry : m_CmdNames) {
    if (entry.second == lowered) return entry.first;
  }
  return cmdUnknown;
}

// Every '(' makes the text read since the last delimiter the name, so in "f(a(b))" the name ends
// up as "a". Every ')' or ',' closes an argument; arguments that are empty or hold only blanks are
// dropped. Text after the last delimiter is discarded. A line without '(' leaves the name empty
// and returns false. For example, "GetValue( Temp , 2)" gives the name "GetValue" and the
// arguments "Temp" and "2".
bool CAPICmdCruncher::ParseCommand(const char* line, std::string& name,
                                   std::list<std::string>& args) {
  args.clear();
  name.clear();
  std::string pending;
  for (const char c : View(line)) {
    switch (c) {
      case '(':
        name = pending;
        pending.clear();
        break;
      case ')':
      case ',': {
        const std::string_view arg = TrimBlanks(pending);
        if (!arg.empty()) args.emplace_back(arg);
        pending.clear();
        break;
      }
      default:
        pending += c;
        break;
    }
  }
  name = std::string(TrimBlanks(name));
  return !name.empty();
}

// The reply is "=" and the numeric code, followed by the encoded results when there are any. For
// example, a code value of 0 with results a and b gives "=0,{{a}{b}}".
std::string CAPICmdCruncher::BuildResultText(WebApiError code,
                                             const std::list<std::string>* results) {
  std::string text = "=" + std::to_string(static_cast<int>(code));
  if (results && !results->empty()) {
    text += ',';
    text += FormatList(*results);
  }
  return text;
}

bool CAPICmdCruncher::IsDelimited(const char* text) { return IsDelimitedText(View(text)); }

// True only when the text holds a '{' and the brace count stays unbalanced up to the character
// before the last one. This means the first character must open a group that closes no earlier
// than the end. The last character itself is never examined. For example, "{{a}{b}}" is true,
// while "{a}{b}" balances at index 2 and is false.
bool CAPICmdCruncher::IsDelimitedText(std::string_view text) {
  if (text.find('{') == std::string_view::npos) return false;
  long opened = 0;
  long closed = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '{') ++opened;
    if (text[i] == '}') ++closed;
    if (opened == closed) return false;
  }
  return true;
}

// Spaces at either end are trimmed first, so " {a} " is returned as "{a}", not wrapped again.
std::string CAPICmdCruncher::FormatText(std::string_view text) {
  const std::string_view trimmed = TrimBlanks(text);
  if (IsDelimitedText(trimmed)) return std::string(trimmed);
  std::string item;
  item.reserve(trimmed.size() + 2);
  item += '{';
  item += trimmed;
  item += '}';
  return item;
}

std::string CAPICmdCruncher::Format(const char* text) { return FormatText(View(text)); }

std::string CAPICmdCruncher::Format(int value) {
  // A 32-bit int never reaches the overflow length; the test stays for the
  // day int grows.
  std::string text = std::to_string(value);
  if (text.size() >= kNumberTextLimit) text = "Overflow";
  return FormatText(text);
}

std::string CAPICmdCruncher::Format(double value) {
  // Measure first: the largest double prints as over 300 digits, so the
  // text is never written into a fixed buffer. Infinities are beyond every
  // limit, however short their printed form.
  const int length = std::snprintf(nullptr, 0, "%2.0f", value);
  if (std::isinf(value) || length < 0 ||
      static_cast<std::size_t>(length) >= kNumberTextLimit) {
    return FormatText("Overflow");
  }
  // Size 32 is enough because the measured length is below 31 here.
  char buffer[kNumberTextLimit + 1];
  std::snprintf(buffer, sizeof buffer, "%2.0f", value);
  return FormatText(buffer);
}

std::string CAPICmdCruncher::FormatList(const std::list<std::string>& items) {
  return FormatTexts(items);
}

std::string CAPICmdCruncher::FormatList(const std::vector<std::string>& items) {
  return FormatTexts(items);
}

std::string CAPICmdCruncher::FormatList(const std::vector<int>& values) {
  return FormatNumbers(values);
}

std::string CAPICmdCruncher::FormatList(const std::list<int>& values) {
  return FormatNumbers(values);
}

std::string CAPICmdCruncher::FormatList(const std::vector<double>& values) {
  return FormatNumbers(values);
}

// Adds exactly one brace pair, and only when depth is positive, the text has at least 2 * depth
// characters, and fewer than depth braces open it and fewer than depth braces close it. For
// example, with depth 3, "{{a}{b}}" becomes "{{{a}{b}}}". "{a}" is shorter than 6 characters and
// is returned unchanged.
std::string CAPICmdCruncher::SetOuterNesting(const char* text, int depth) {
  const std::string_view view = View(text);
  if (depth <= 0) return std::string(view);
  const std::size_t n = static_cast<std::size_t>(depth);
  if (view.size() < 2 * n) return std::string(view);
  if (view.find_first_not_of('{') >= n) return std::string(view);
  if (CountTrailing(view, '}') >= n) return std::string(view);
  return "{" + std::string(view) + "}";
}
