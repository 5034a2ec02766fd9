#include "Q1Replies.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace q1 {

namespace {

// Longer than any field of a real reply, short enough to refuse noise early.
constexpr std::size_t kMaxFieldLength = 32;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
unsigned HexValue(char c) {
  if (IsDigit(c)) return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}
bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7e; }

// The first count blank-separated fields after the reply's lead character;
// fields after them are ignored. False when the lead is wrong or fields are
// missing.
bool SplitFields(const char* data, std::size_t size, char lead, std::size_t count,
                 std::vector<std::string_view>* fields) {
  if (data == nullptr || size == 0 || data[0] != lead) return false;
  fields->clear();
  std::size_t pos = 1;
  while (fields->size() < count) {
    while (pos < size && IsBlank(data[pos])) ++pos;
    if (pos >= size) return false;
    const std::size_t start = pos;
    while (pos < size && !IsBlank(data[pos])) ++pos;
    fields->emplace_back(data + start, pos - start);
  }
  return true;
}

std::string_view WithoutSign(std::string_view field, bool* negative) {
  *negative = false;
  if (!field.empty() && (field[0] == '+' || field[0] == '-')) {
    *negative = field[0] == '-';
    field.remove_prefix(1);
  }
  return field;
}

// A plain decimal real: digits with at most one point, no exponent, no
// "inf" or "nan".
bool ParseReal(std::string_view field, double* out) {
  if (field.size() > kMaxFieldLength) return false;
  bool negative;
  const std::string_view body = WithoutSign(field, &negative);
  std::size_t digits = 0, points = 0;
  for (char c : body) {
    if (IsDigit(c)) {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  if (digits == 0 || points > 1) return false;
  double value = 0;
  const auto result = std::from_chars(body.data(), body.data() + body.size(), value,
                                      std::chars_format::fixed);
  if (result.ec != std::errc() || result.ptr != body.data() + body.size()) return false;
  if (!std::isfinite(value) || std::fabs(value) > kFieldLimit) return false;
  *out = negative ? -value : value;
  return true;
}

// A count (load, capacity, current): a non-negative whole number.
bool ParseCount(std::string_view field, int* out) {
  bool negative;
  const std::string_view body = WithoutSign(field, &negative);
  if (negative || body.empty() || body.size() > 10) return false;
  long long value = 0;
  for (char c : body) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  if (value > static_cast<long long>(kFieldLimit)) return false;
  *out = static_cast<int>(value);
  return true;
}

// Up to eight hexadecimal digits (the extra status flags).
bool ParseHex(std::string_view field, unsigned* out) {
  if (field.empty() || field.size() > 8) return false;
  unsigned value = 0;
  for (char c : field) {
    if (!IsHexDigit(c)) return false;
    value = (value << 4) | HexValue(c);
  }
  *out = value;
  return true;
}

// The status field: exactly eight digits "0" or "1", b7 first. Anything
// else is a damaged reply; read as a number it would land on the wrong bits.
bool ParseStatusBits(std::string_view field, unsigned* out) {
  if (field.size() != kStatusBitCount) return false;
  unsigned bits = 0;
  for (char c : field) {
    if (c != '0' && c != '1') return false;
    bits = (bits << 1) | static_cast<unsigned>(c - '0');
  }
  *out = bits;
  return true;
}

// A whole reply: the lead character, exactly count fields separated by
// single blanks, and the carriage return as the last byte and only there.
// A reply that lost or gained bytes anywhere fails one of these.
bool SplitWholeReply(const char* data, std::size_t size, char lead, std::size_t count,
                     std::vector<std::string_view>* fields) {
  if (data == nullptr || size < 2 || data[0] != lead || data[size - 1] != '\r') return false;
  const std::string_view body(data + 1, size - 2);
  fields->clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = body.find(' ', start);
    const std::string_view field = body.substr(start, blank == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : blank - start);
    if (field.empty()) return false;
    for (char c : field) {
      if (IsBlank(c)) return false;
    }
    fields->push_back(field);
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return fields->size() == count;
}

}  // namespace

bool LooksLikeStatus(const char* data, std::size_t size) {
  return data != nullptr && size > 0 && data[0] == '(' &&
         (size == kStatusLength || size == kQjnStatusLength);
}

bool ExpandQjnStatus(const char* data, std::size_t size, std::string* expanded) {
  if (data == nullptr || size != kQjnStatusLength) return false;
  // Blanks belong only where this step puts them.
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == ' ') return false;
  }
  std::string text(data, size);
  for (std::size_t offset : {6, 12, 18, 22, 27, 32, 37}) text.insert(offset, 1, ' ');
  *expanded = std::move(text);
  return true;
}

bool ParseStatus(const char* data, std::size_t size, Status* out) {
  std::vector<std::string_view> f;
  if (size != kStatusLength || !SplitWholeReply(data, size, '(', 8, &f)) return false;
  Status s;
  if (!ParseReal(f[0], &s.inputVoltage) || !ParseReal(f[1], &s.inputFaultVoltage) ||
      !ParseReal(f[2], &s.outputVoltage) || !ParseCount(f[3], &s.load) ||
      !ParseReal(f[4], &s.inputFrequency) || !ParseReal(f[5], &s.batteryVoltage) ||
      !ParseReal(f[6], &s.temperature) || !ParseStatusBits(f[7], &s.bits)) {
    return false;
  }
  *out = s;
  return true;
}

bool ParseRating(const char* data, std::size_t size, Rating* out) {
  std::vector<std::string_view> f;
  if (!SplitFields(data, size, '#', 4, &f)) return false;
  Rating r;
  if (!ParseReal(f[0], &r.voltage) || !ParseCount(f[1], &r.current) ||
      !ParseReal(f[2], &r.batteryVoltage) || !ParseReal(f[3], &r.frequency)) {
    return false;
  }
  *out = r;
  return true;
}

bool ParseIdentity(const char* data, std::size_t size, Identity* out) {
  if (data == nullptr || size != kIdentityLength || data[0] != '#' || data[16] != ' ' ||
      data[27] != ' ') {
    return false;
  }
  for (std::size_t i = 17; i < 38; ++i) {
    if (!IsPrintable(data[i])) return false;
  }
  out->model = TrimBlanks(std::string(data + 17, 10));
  out->version = TrimBlanks(std::string(data + 28, 10));
  return true;
}

bool ParseExtraStatus(const char* data, std::size_t size, ExtraStatus* out) {
  std::vector<std::string_view> f;
  if (!SplitWholeReply(data, size, '#', 8, &f)) return false;
  double real = 0;
  int integer = 0;
  int charge = 0;
  unsigned flags = 0;
  if (!ParseReal(f[0], &real) || !ParseReal(f[1], &real) || !ParseCount(f[2], &integer) ||
      !ParseReal(f[3], &real) || !ParseReal(f[4], &real) || !ParseCount(f[5], &charge) ||
      !ParseReal(f[6], &real) || !ParseHex(f[7], &flags)) {
    return false;
  }
  out->batteryCharge = charge;
  out->beeperOn = (flags & 0xFu) != 0;
  return true;
}

std::string TrimBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace q1
