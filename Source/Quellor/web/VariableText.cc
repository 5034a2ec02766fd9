/*
 * Turns a device variable's value into page markup, using a printf-style format given by the page
 * when that format holds exactly one conversion that fits the value's kind. SplitFormat divides
 * such a format into literal text before, the conversion, and literal text after. Apply formats
 * the value with the conversion alone, escapes only that result and wraps it in the literals;
 * otherwise it uses a fixed conversion. ValueMarkup picks the kind and the fallback from the
 * variable's type and appends its US English unit.
 */
#include "VariableText.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "webkit.h"

namespace webvalue {
namespace {

const char kUnknownType[] = "Warning: aspPrintUPSVariable, unknown data type.";
constexpr int kMaxDigits = 3;

bool FitsKind(char conversion, ValueKind kind) {
  switch (kind) {
    case ValueKind::kInteger:
      return std::strchr("diouxX", conversion) != nullptr;
    case ValueKind::kReal:
      return std::strchr("fFeEgGaA", conversion) != nullptr;
    case ValueKind::kText:
      return conversion == 's';
  }
  return false;
}

// Steps over up to kMaxDigits digits; false when more follow.
bool SkipDigits(const char*& p) {
  int digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (++digits > kMaxDigits) return false;
    ++p;
  }
  return true;
}

// The conversion starting at p (just after its '%'); p is left after it.
bool ReadConversion(const char*& p, ValueKind kind, std::string& conversion) {
  // Accepts flags, then a width and a precision of at most three digits each, then the conversion
  // letter; length modifiers and '*' are refused. "%08.2f" passes for a real, "%1000d" does not.
  const char* start = p;
  while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
  if (!SkipDigits(p)) return false;
  if (*p == '.') {
    ++p;
    if (!SkipDigits(p)) return false;
  }
  if (*p == '\0' || !FitsKind(*p, kind)) return false;
  ++p;
  conversion = "%" + std::string(start, p);
  return true;
}

// snprintf of one value, as long as the result is.
template <typename T>
std::string FormatOne(const std::string& conversion, T value) {
  // A first call with no buffer returns the length needed, so the result is never cut off. An
  // error or an empty result gives empty text.
  int length = std::snprintf(nullptr, 0, conversion.c_str(), value);
  if (length <= 0) return "";
  std::vector<char> text(static_cast<std::size_t>(length) + 1);
  std::snprintf(text.data(), text.size(), conversion.c_str(), value);
  return std::string(text.data(), static_cast<std::size_t>(length));
}

template <typename T>
std::string Apply(const char* format, ValueKind kind, const char* fallback, T value) {
  FormatParts parts;
  if (format != nullptr && SplitFormat(format, kind, parts)) {
    return parts.before + webkit::HtmlEscape(FormatOne(parts.conversion, value)) + parts.after;
  }
  return webkit::HtmlEscape(FormatOne(fallback, value));
}

std::string DateText(const hbt::Date& date) {
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.nMonth, date.nDay, date.nYear);
  return text;
}

}  // namespace

bool SplitFormat(const char* format, ValueKind kind, FormatParts& parts) {
  parts = FormatParts();
  std::string* literal = &parts.before;
  bool found = false;
  // For a real, "Load %5.1f %%" gives before "Load ", conversion "%5.1f" and after " %". "%%"
  // becomes a single '%' because the literals are never passed to snprintf. A second conversion,
  // or none, makes the split fail.
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      *literal += *p++;
      continue;
    }
    if (p[1] == '%') {
      *literal += '%';
      p += 2;
      continue;
    }
    if (found) return false;
    ++p;
    if (!ReadConversion(p, kind, parts.conversion)) return false;
    found = true;
    literal = &parts.after;
  }
  return found;
}

std::string ValueMarkup(const hbt::CDeviceVariableInformationObject& info,
                        const hbt::SDeviceVariableObject& value, const char* format,
                        bool& unknownType) {
  unknownType = false;
  std::string out;
  switch (info.Type) {
    case hbt::dvdtDate:
      out = DateText(value.dateValue);
      break;
    case hbt::dvdtString:
    case hbt::dvdtStringEnumerator:
      // An empty cell would collapse; a page that gives a format (a form
      // field's value, say) gets the text as it is.
      out = value.strValue.empty() && format == nullptr
                ? "&nbsp;"
                : Apply(format, ValueKind::kText, "%s", value.strValue.c_str());
      break;
    case hbt::dvdtInteger:
    case hbt::dvdtIntegerEnumerator:
      out = Apply(format, ValueKind::kInteger, "%d", value.nValue);
      break;
    case hbt::dvdtReal:
    case hbt::dvdtRealEnumerator:
      // Without a usable format a real is rounded to whole units: 12.6 prints "13".
      out = Apply(format, ValueKind::kReal, "%2.0f", value.rValue);
      break;
    default:
      unknownType = true;
      out = kUnknownType;
      break;
  }
  const char* unit = info.GetUnit(hbt::langUSEnglish);
  if (unit != nullptr && *unit != '\0') out += " " + webkit::HtmlEscape(unit);
  return out;
}

}  // namespace webvalue
