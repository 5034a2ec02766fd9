/*
 * Turns a message-source text into the texts of one language, keyed by 32-bit codes, and lays
 * those out as a binary table. ParseMessageSource hands the lines to Parser, which reads
 * Keyword=value statements, names lists and text blocks ended by a lone "." line. Each MessageId,
 * and also the end of the source, closes the message before it through FinishMessage, which builds
 * the code from severity, facility and id and stores the text. BuildMessageTable then groups codes
 * that follow one another into runs. It writes a little-endian header of the run count and each
 * run's lowest code, highest code and entry offset, followed by length-prefixed, NUL-padded texts.
 */
#include "MessageCompiler.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace qlrmc {
namespace {

// Keys are upper-cased so lookups ignore case.
typedef std::map<std::string, std::uint32_t> NameTable;  // upper-cased name -> value

// Strips only spaces and tabs; an all-blank string becomes empty.
std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Accepts decimal or 0x-prefixed hex with no sign: "0x1F" gives 31, while "", "0x" and
// "4294967296" fail, the last as soon as a digit takes the value past 32 bits.
bool ParseNumber(const std::string& text, std::uint32_t* value) {
  std::string t = Trim(text);
  int base = 10;
  std::size_t i = 0;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i == t.size()) return false;
  std::uint64_t number = 0;
  for (; i < t.size(); ++i) {
    int digit;
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (std::isdigit(c)) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(c)) {
      digit = std::tolower(c) - 'a' + 10;
    } else {
      return false;
    }
    number = number * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    if (number > 0xffffffffu) return false;
  }
  *value = static_cast<std::uint32_t>(number);
  return true;
}

// CR is stripped so CRLF sources parse the same; getline yields no extra empty line after a final
// newline.
std::vector<std::string> SplitLines(const std::string& source) {
  std::vector<std::string> lines;
  std::istringstream in(source);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Name=number[:symbol] items of a parenthesised list.
bool ParseNameList(const std::string& list, NameTable* table, std::vector<std::string>* order) {
  std::string flat;
  // Parentheses become spaces, so a list that ParseLine joined from several lines reads as one run
  // of items.
  for (char c : list) flat += (c == '(' || c == ')') ? ' ' : c;
  // "Name = 1 : SYM" and "Name=1:SYM" mean the same.
  std::string joined;
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if (flat[i] == ' ' || flat[i] == '\t') {
      std::size_t next = flat.find_first_not_of(" \t", i);
      char before = joined.empty() ? ' ' : joined.back();
      // Whitespace next to '=' or ':' is dropped, making each item one token: "(Low = 1 : SYM
      // High=2)" becomes "Low=1:SYM High=2".
      if (before == '=' || before == ':' || (next != std::string::npos && (flat[next] == '=' || flat[next] == ':'))) {
        continue;
      }
    }
    joined += flat[i];
  }
  // A list replaces the defaults rather than adding to them.
  table->clear();
  order->clear();
  std::istringstream items(joined);
  std::string item;
  while (items >> item) {
    std::size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    std::string number = item.substr(equals + 1);
    // Anything after ':' is discarded; only the number is kept.
    number = number.substr(0, number.find(':'));
    std::uint32_t value;
    if (!ParseNumber(number, &value)) return false;
    std::string name = item.substr(0, equals);
    (*table)[Upper(name)] = value;
    order->push_back(name);
  }
  return !table->empty();
}

class Parser {
 public:
  Parser(const std::string& language, MessageTexts* texts) : m_wanted(language), m_texts(texts) {
    // Defaults used when the source declares no names lists.
    m_severities = {{"SUCCESS", 0}, {"INFORMATIONAL", 1}, {"WARNING", 2}, {"ERROR", 3}};
    m_facilities = {{"SYSTEM", 0xff}, {"APPLICATION", 0xfff}};
    m_languages = {{"ENGLISH", 0x409}};
    m_languageOrder = {"English"};
  }

  bool Parse(const std::string& source, std::string* error) {
    std::vector<std::string> lines = SplitLines(source);
    for (m_line = 0; m_line < lines.size(); ++m_line) {
      if (!ParseLine(lines, error)) return false;
    }
    // The last message has no following MessageId to close it, so it is finished here.
    if (m_inText) return Fail("a text block lacks its closing \".\" line", error);
    return FinishMessage(error);
  }

 private:
  bool Fail(const std::string& what, std::string* error) {
    *error = "line " + std::to_string(m_line + 1) + ": " + what;
    return false;
  }

  bool ParseLine(const std::vector<std::string>& lines, std::string* error) {
    const std::string& line = lines[m_line];
    if (m_inText) {
      // Inside a text only a line of exactly "." ends it, untrimmed; lines of other languages are
      // read and dropped, kept ones get CRLF appended.
      if (line == ".") {
        m_inText = false;
      } else if (m_keepText) {
        m_text += line;
        m_text += "\r\n";
      }
      return true;
    }
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';') return true;
    std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos) return Fail("expected Keyword=value", error);
    std::string keyword = Upper(Trim(trimmed.substr(0, equals)));
    std::string value = Trim(trimmed.substr(equals + 1));
    if (!value.empty() && value[0] == '(') {
      // A value opening with "(" takes further lines until one holds ")"; m_line moves along so
      // the outer loop resumes after the list.
      while (value.find(')') == std::string::npos) {
        if (++m_line == lines.size()) return Fail("a list lacks its \")\"", error);
        value += ' ';
        value += lines[m_line];
      }
    }
    return Statement(keyword, value, error);
  }

  bool Statement(const std::string& keyword, const std::string& value, std::string* error) {
    if (keyword == "MESSAGEIDTYPEDEF" || keyword == "OUTPUTBASE" || keyword == "SYMBOLICNAME") {
      return true;
    }
    if (keyword == "SEVERITYNAMES" || keyword == "FACILITYNAMES" || keyword == "LANGUAGENAMES") {
      // After the first MessageId, m_messageOpen stays true to the end, so all names lists must
      // come first.
      if (m_messageOpen) return Fail(keyword + " after the first message", error);
      std::vector<std::string> order;
      NameTable* table = keyword == "SEVERITYNAMES"   ? &m_severities
                         : keyword == "FACILITYNAMES" ? &m_facilities
                                                      : &m_languages;
      if (!ParseNameList(value, table, &order)) return Fail("bad name list", error);
      if (table == &m_languages) m_languageOrder = order;
      return true;
    }
    if (keyword == "MESSAGEID") {
      // Closing the previous message first means its errors are reported at this MessageId line.
      if (!FinishMessage(error)) return false;
      if (!ParseNumber(value, &m_id) || m_id > 0xffff) return Fail("bad MessageId", error);
      m_messageOpen = true;
      // Reset per message: each message must give its own Severity and Facility.
      m_severity = m_facility = -1;
      m_haveText = false;
      return true;
    }
    if (!m_messageOpen) return Fail(keyword + " before the first MessageId", error);
    // The limits keep values inside their bit fields of the code: 2 bits for severity, 12 for
    // facility.
    if (keyword == "SEVERITY") return Lookup(m_severities, value, 3, &m_severity, "severity", error);
    if (keyword == "FACILITY") return Lookup(m_facilities, value, 0xfff, &m_facility, "facility", error);
    if (keyword == "LANGUAGE") return BeginText(value, error);
    return Fail("unknown keyword " + keyword, error);
  }

  bool Lookup(const NameTable& table, const std::string& name, std::uint32_t limit, long* result,
              const char* what, std::string* error) {
    auto found = table.find(Upper(name));
    if (found == table.end() || found->second > limit) {
      return Fail(std::string("unknown ") + what + " " + name, error);
    }
    *result = found->second;
    return true;
  }

  bool BeginText(const std::string& language, std::string* error) {
    if (m_languages.find(Upper(language)) == m_languages.end()) {
      return Fail("unknown language " + language, error);
    }
    // With no language asked for, the first declared one is used; a names list is never empty, so
    // front() exists.
    std::string wanted = m_wanted.empty() ? m_languageOrder.front() : m_wanted;
    m_inText = true;
    m_keepText = Upper(language) == Upper(wanted);
    if (m_keepText) {
      if (m_haveText) return Fail("a second text in language " + language, error);
      m_haveText = true;
      m_text.clear();
      // Remembered so a duplicate code is reported at this text's line.
      m_textLine = m_line;
    }
    return true;
  }

  bool FinishMessage(std::string* error) {
    if (!m_messageOpen) return true;
    m_messageOpen = false;
    if (m_severity < 0 || m_facility < 0) return Fail("the message before lacks Severity or Facility", error);
    if (!m_haveText) return Fail("the message before has no text in the language wanted", error);
    // Severity in bits 30-31, facility from bit 16, id in the low 16 bits: severity 2, facility
    // 0xff and id 5 give 0x80ff0005.
    std::uint32_t code = static_cast<std::uint32_t>(m_severity) << 30 |
                         static_cast<std::uint32_t>(m_facility) << 16 | m_id;
    // Two messages with the same code fail rather than one replacing the other.
    if (!m_texts->emplace(code, m_text).second) {
      m_line = m_textLine;
      return Fail("a second message with the same code", error);
    }
    return true;
  }

  std::string m_wanted;
  MessageTexts* m_texts;
  NameTable m_severities, m_facilities, m_languages;
  std::vector<std::string> m_languageOrder;

  std::size_t m_line = 0;
  bool m_messageOpen = false;
  std::uint32_t m_id = 0;
  // -1 means not yet given for the open message.
  long m_severity = -1;
  long m_facility = -1;
  bool m_inText = false;
  // m_keepText says whether the open text block is in the wanted language; m_haveText whether the
  // open message already has such a text.
  bool m_keepText = false;
  bool m_haveText = false;
  std::string m_text;
  std::size_t m_textLine = 0;
};

// Little-endian: PutU32 of 0x80ff0005 appends the bytes 05 00 ff 80.
void PutU16(std::string* out, std::uint32_t value) {
  out->push_back(static_cast<char>(value & 0xff));
  out->push_back(static_cast<char>((value >> 8) & 0xff));
}

void PutU32(std::string* out, std::uint32_t value) {
  PutU16(out, value & 0xffff);
  PutU16(out, value >> 16);
}

// Inclusive bounds of codes that follow each other without a gap.
struct Run {
  std::uint32_t lowest;
  std::uint32_t highest;
};

std::vector<Run> ConsecutiveRuns(const MessageTexts& texts) {
  std::vector<Run> runs;
  for (const auto& entry : texts) {
    // A run grows only when the next code is exactly one higher: codes 1, 2, 3, 7 give runs 1-3
    // and 7-7. The 0xffffffff test keeps +1 from wrapping to 0.
    if (!runs.empty() && runs.back().highest != 0xffffffffu && runs.back().highest + 1 == entry.first) {
      runs.back().highest = entry.first;
    } else {
      runs.push_back(Run{entry.first, entry.first});
    }
  }
  return runs;
}

}  // namespace

bool ParseMessageSource(const std::string& source, const std::string& language,
                        MessageTexts* texts, std::string* error) {
  // Cleared first; after a failure, messages finished before the error remain in texts.
  texts->clear();
  Parser parser(language, texts);
  return parser.Parse(source, error);
}

bool BuildMessageTable(const MessageTexts& texts, std::string* table, std::string* error) {
  std::vector<Run> runs = ConsecutiveRuns(texts);
  std::string entries;
  std::string head;
  PutU32(&head, static_cast<std::uint32_t>(runs.size()));
  // Offsets count from the table's start: entries begin after the 4-byte run count and 12 bytes
  // per run.
  std::uint32_t firstEntry = static_cast<std::uint32_t>(4 + 12 * runs.size());
  auto text = texts.begin();
  for (const Run& run : runs) {
    PutU32(&head, run.lowest);
    PutU32(&head, run.highest);
    PutU32(&head, firstEntry + static_cast<std::uint32_t>(entries.size()));
    // A 64-bit counter lets a run ending at 0xffffffff terminate; the text iterator advances in
    // step, since the runs cover every entry in iteration order.
    for (std::uint64_t code = run.lowest; code <= run.highest; ++code, ++text) {
      // Text plus one NUL, rounded up to a multiple of 4: "abc" takes 4 bytes and an 11-character
      // text 12, giving entry lengths 8 and 16.
      std::size_t padded = (text->second.size() + 1 + 3) & ~static_cast<std::size_t>(3);
      // The entry length is stored in 16 bits.
      if (4 + padded > 0xffff) {
        *error = "the text of a message is too long";
        return false;
      }
      // Each entry: 16-bit total length, a 16-bit zero, then the text and its NUL padding.
      PutU16(&entries, static_cast<std::uint32_t>(4 + padded));
      PutU16(&entries, 0);
      entries += text->second;
      entries.append(padded - text->second.size(), '\0');
    }
  }
  *table = head + entries;
  return true;
}

}  // namespace qlrmc
