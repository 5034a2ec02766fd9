/*
 * Builds the text of a notice between DATA and the end mark, and screens addresses, server names
 * and header values before they enter the dialogue. The two checks refuse bad input and report the
 * first rule broken through *why. SafeHeaderText repairs its input instead, by blanking control
 * characters. BuildMailText takes its four header fields as they are and normalizes only the body.
 */
#include "MailMessage.h"

namespace {

// Below 0x20 or DEL, so a tab counts as a control character too.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Appends one body line, dot-stuffed, with its CR LF.
void AppendBodyLine(std::string& text, const std::string& line) {
  if (!line.empty() && line[0] == '.') text += '.';
  text += line;
  text += "\r\n";
}

}  // namespace

bool IsSafeMailAddress(const std::string& address, std::string* why) {
  auto refuse = [why](const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  // Length is checked before the scan, so an over-long address reports that reason even if it also
  // holds a blank.
  if (address.size() > kMaxMailAddressLength) return refuse("longer than 254 characters");
  for (char ch : address) {
    unsigned char c = static_cast<unsigned char>(ch);
    // CR and LF are tested before the wider control test only to give them their own reason; the
    // control test would refuse them anyway.
    if (c == '\r' || c == '\n') return refuse("holds a line break");
    if (IsControl(c)) return refuse("holds a control character");
    if (c == ' ') return refuse("holds a blank");
    if (c == '<' || c == '>') return refuse("holds an angle bracket");
  }
  return true;
}

bool IsSafeServerName(const std::string& name, std::string* why) {
  auto refuse = [why](const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (name.empty()) return refuse("is empty");
  if (name.size() > 255) return refuse("longer than 255 characters");
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\r' || c == '\n') return refuse("holds a line break");
    if (IsControl(c)) return refuse("holds a control character");
    if (c == ' ') return refuse("holds a blank");
  }
  return true;
}

std::string SafeHeaderText(const std::string& text, bool* changed) {
  std::string safe = text;
  bool replaced = false;
  for (char& ch : safe) {
    if (IsControl(static_cast<unsigned char>(ch))) {
      ch = ' ';
      replaced = true;
    }
  }
  if (changed != nullptr) *changed = replaced;
  return safe;
}

std::string BuildMailText(const MailFields& fields) {
  std::string text;
  text.reserve(fields.Body.size() + 256);
  text += "To:" + fields.To + "\r\n";
  text += "From:" + fields.From + "\r\n";
  text += "Date:" + fields.Date + "\r\n";
  text += "Subject:" + fields.Subject + "\r\n";
  text += "\r\n";
  // An empty body ends the text at the empty line after the headers.
  if (fields.Body.empty()) return text;

  std::string line;
  const std::string& body = fields.Body;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\r' || c == '\n') {
      AppendBodyLine(text, line);
      line.clear();
      // A CR followed directly by LF counts as one break: "a\r\nb" gives lines a and b, while
      // "a\n\nb" gives a, an empty line, then b.
      if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A body that ends with a line break has no further (empty) line.
  char last = body.back();
  // The last line is flushed here only when the body did not end in a break, so "a\n" gives one
  // line, not two.
  if (last != '\r' && last != '\n') AppendBodyLine(text, line);
  return text;
}
