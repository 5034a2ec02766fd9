/*
 * Parses and rebuilds INI text line by line. SplitLines cuts the text at each LF into Lines that
 * record whether a line feed ended them. The lookups (FindSectionBody, FindReadEntry,
 * IsReadEntryOf) take the first header matching a section and the first matching key in its body,
 * ignoring case. WithEntry and WithoutSection rebuild the text through LineWriter and match lines
 * the same way, so a write lands where a later read looks. The Find functions report malformed
 * lines, headers and repeated sections or keys with line numbers counted from 1.
 */
#include "INILines.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <map>

namespace ini {
namespace {

// The reads take a value in one piece of at most this many characters,
// the line feed included.
constexpr std::size_t kValuePiece = 255;

// isspace on an unsigned char: a negative char would be undefined; "\r", "\t" and "\n" count as
// blanks too.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Compares byte by byte, each folded with tolower, so only single-byte letters match across case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Only carriage returns at the start are skipped; those at the end stay part of the line's text.
std::string_view SkipLeadingCarriageReturns(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == '\r') ++i;
  return line.substr(i);
}

// Collects the lines of a rewritten file.
class LineWriter {
 public:
  // Example: Add("a", false) then Add("b", true) gives "a\nb\n"; a line ending the file
  // unterminated stays so until another follows.
  void Add(std::string_view text, bool terminated) {
    // A line that is followed by another needs its line feed even when the
    // file's last line had none: else the two would run together.
    if (m_open) m_content += '\n';
    m_content += text;
    m_open = !terminated;
    if (terminated) m_content += '\n';
  }
  void Add(const Line& line) { Add(line.text, line.terminated); }
  std::string Take() { return std::move(m_content); }

 private:
  std::string m_content;
  // True while the last line added had no line feed.
  bool m_open = false;
};

std::string EntryText(std::string_view key, std::string_view value) {
  std::string text(key);
  text += '=';
  text += value;
  return text;
}

std::string HeaderText(std::string_view section) {
  std::string text = "[";
  text += section;
  text += ']';
  return text;
}

}  // namespace

// Example: "a\nb" gives {"a", terminated} and {"b", not terminated}; "a\n" gives one line; empty
// content gives no lines; "\n\n" gives two empty terminated lines.
std::vector<Line> SplitLines(std::string_view content) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(Line{content.substr(start), false});
      break;
    }
    lines.push_back(Line{content.substr(start, end - start), true});
    start = end + 1;
  }
  return lines;
}

// Leading blanks are allowed; the name is the text between "[" and the first "]", untrimmed, and
// text after "]" is ignored, so "  [Net] x" is a header of "net".
bool IsHeaderOf(std::string_view line, std::string_view section) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size() || line[i] != '[') return false;
  std::size_t close = line.find(']', i + 1);
  if (close == std::string_view::npos) return false;
  return EqualsIgnoringCase(line.substr(i + 1, close - i - 1), section);
}

// Only "[" in the first column ends a section; an indented header inside a body does not.
bool StartsNewSection(std::string_view line) { return !line.empty() && line[0] == '['; }

// Example: line "\rPort =8" and key "port": after the CR the text is "Port =8", i runs from 4 past
// the blank to "=" at 5, and valueAt is 1 + 5 + 1 = 7, the "8". Key "Por" fails there, since "t"
// is neither a blank nor "=".
bool IsReadEntryOf(std::string_view line, std::string_view key, std::size_t* valueAt) {
  std::string_view text = SkipLeadingCarriageReturns(line);
  if (!StartsWithIgnoringCase(text, key)) return false;
  std::size_t i = key.size();
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i == text.size() || text[i] != '=') return false;
  *valueAt = (line.size() - text.size()) + i + 1;
  return true;
}

// Only the first matching header counts; its body starts on the next line. npos when there is
// none.
std::size_t FindSectionBody(const std::vector<Line>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsHeaderOf(lines[i].text, section)) return i + 1;
  }
  return std::string_view::npos;
}

// Empty lines are skipped; the first line starting with "[" after leading carriage returns ends
// the search.
bool FindReadEntry(const std::vector<Line>& lines, std::string_view section,
                   std::string_view key, std::size_t* lineIndex, std::size_t* valueAt) {
  std::size_t i = FindSectionBody(lines, section);
  if (i == std::string_view::npos) return false;
  for (; i < lines.size(); ++i) {
    std::string_view text = SkipLeadingCarriageReturns(lines[i].text);
    if (text.empty()) continue;
    if (StartsNewSection(text)) return false;
    if (IsReadEntryOf(lines[i].text, key, valueAt)) {
      *lineIndex = i;
      return true;
    }
  }
  return false;
}

// Counts the lines of the first copy of the section that hold "=" after their first character,
// comments excluded; an indented entry counts though reads never find it.
std::size_t SectionEntryCount(std::string_view content, std::string_view section) {
  const std::vector<Line> lines = SplitLines(content);
  std::size_t count = 0;
  std::size_t i = FindSectionBody(lines, section);
  if (i == std::string_view::npos) return 0;
  for (; i < lines.size(); ++i) {
    std::string_view text = SkipLeadingCarriageReturns(lines[i].text);
    if (StartsNewSection(text)) break;
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos && equals > 0) ++count;
  }
  return count;
}

// The line feed is put back, so ExtractValue sees how the line ended; an "=" ending the file gives
// an empty rest and so the default.
std::string RestOfEntry(const Line& line, std::size_t valueAt) {
  std::string rest(line.text.substr(valueAt));
  if (line.terminated) rest += '\n';
  return rest;
}

// Example: rest "  on\r\n" drops "\n", then "\r", then the leading blanks, giving "on". A longer
// line keeps only its first 255 characters, so its line end falls outside the piece and stays
// unstripped.
bool ExtractValue(std::string_view rest, std::string* value) {
  if (rest.empty()) return false;
  std::string_view piece = rest.substr(0, kValuePiece);
  if (!piece.empty() && piece.back() == '\n') {
    piece.remove_suffix(1);
    // A file edited with CR LF line ends: the CR belongs to the line end.
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  }
  std::size_t i = 0;
  while (i < piece.size() && IsBlank(piece[i])) ++i;
  *value = std::string(piece.substr(i));
  return true;
}

// Empty lines are dropped. The entry replaces the first read-matching key of the first matching
// section, or goes at its body's end; a missing section is added at the file's end. Example:
// "[a]\nx=1\n[b]\n" with a, y, 2 gives "[a]\nx=1\ny=2\n[b]\n".
std::string WithEntry(std::string_view content, std::string_view section,
                      std::string_view key, std::string_view value) {
  const std::string entry = EntryText(key, value);
  LineWriter out;
  bool sectionSeen = false;
  bool inSection = false;
  for (const Line& line : SplitLines(content)) {
    if (line.text.empty()) continue;
    if (inSection) {
      // The section ends, and the entry is found, as the reads see them.
      std::size_t valueAt;
      if (StartsNewSection(SkipLeadingCarriageReturns(line.text))) {
        // The key was not in the body, so it goes just before the next header.
        out.Add(entry, true);
        inSection = false;
      } else if (IsReadEntryOf(line.text, key, &valueAt)) {
        out.Add(entry, true);
        inSection = false;
        // The old line is not copied; with inSection cleared, later lines for the same key stay as
        // they were.
        continue;
      }
    } else if (!sectionSeen && IsHeaderOf(line.text, section)) {
      sectionSeen = true;
      inSection = true;
    }
    out.Add(line);
  }
  // The section ran to the end of the file.
  if (inSection) out.Add(entry, true);
  if (!sectionSeen) {
    out.Add(HeaderText(section), true);
    out.Add(entry, true);
  }
  return out.Take();
}

// Drops each matching header and every line up to the next "[" in the first column.
std::string WithoutSection(std::string_view content, std::string_view section) {
  LineWriter out;
  bool skipping = false;
  for (const Line& line : SplitLines(content)) {
    // Checked before the header test, so a line that ends one copy and is itself another copy
    // starts skipping again.
    if (skipping && StartsNewSection(line.text)) skipping = false;
    // Every copy of the section goes: a later one would otherwise surface
    // in the reads once the first is gone.
    if (!skipping && IsHeaderOf(line.text, section)) skipping = true;
    if (!skipping) out.Add(line);
  }
  return out.Take();
}

bool FitsInOneLine(std::string_view text) {
  // The view is built with length 3 so the NUL is part of the set; a plain literal would end at
  // it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

namespace {

// Well formed: blank, a ";" or "#" comment, "[" with a "]" after it, or an entry whose key starts
// in the first column and holds "=" but does not begin with it.
bool IsWellFormed(std::string_view line) {
  line = SkipLeadingCarriageReturns(line);
  std::size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  if (first == line.size()) return true;
  const char lead = line[first];
  if (lead == ';' || lead == '#') return true;
  if (lead == '[') return line.find(']', first + 1) != std::string_view::npos;
  return first == 0 && lead != '=' && line.find('=') != std::string_view::npos;
}

}  // namespace

std::vector<MalformedLine> FindMalformedLines(std::string_view content) {
  std::vector<MalformedLine> found;
  std::vector<Line> lines = SplitLines(content);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsWellFormed(lines[i].text)) continue;
    std::string_view text = lines[i].text;
    while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // The number counts from 1; trailing carriage returns are dropped from the reported text.
    found.push_back(MalformedLine{i + 1, std::string(text)});
  }
  return found;
}

namespace {

// The name of a header line as IsHeaderOf compares it; false for a line
// that is no header.
bool HeaderName(std::string_view line, std::string_view* name) {
  line = SkipLeadingCarriageReturns(line);
  std::size_t first = 0;
  while (first < line.size() && IsBlank(line[first])) ++first;
  if (first == line.size() || line[first] != '[') return false;
  std::size_t close = line.find(']', first + 1);
  if (close == std::string_view::npos) return false;
  *name = line.substr(first + 1, close - first - 1);
  return true;
}

// The key that an entry line answers to in the reads: the text from the
// first column to "=", without the blanks before "=". False for a line that
// no read asks for (blank first, a comment, no "=").
bool EntryKey(std::string_view line, std::string_view* key) {
  line = SkipLeadingCarriageReturns(line);
  if (line.empty() || IsBlank(line[0]) || line[0] == ';' || line[0] == '#') return false;
  std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  std::string_view name = line.substr(0, equals);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  if (name.empty()) return false;
  *key = name;
  return true;
}

// Grouping keys for the maps, so names differing only in case fall together.
std::string Folded(std::string_view text) {
  std::string folded;
  for (char c : text) folded += Fold(c);
  return folded;
}

std::string WithoutLineEnd(std::string_view text) {
  while (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return std::string(text);
}

// Where the body that starts at line from ends for the reads.
std::size_t BodyEnd(const std::vector<Line>& lines, std::size_t from) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (StartsNewSection(SkipLeadingCarriageReturns(lines[i].text))) return i;
  }
  return lines.size();
}

// The keys written again in lines [from, end), a section's body.
void FindRepeatedKeys(const std::vector<Line>& lines, const std::string& section,
                      std::size_t from, std::size_t end, std::vector<Repeat>* found) {
  struct FirstEntry {
    std::size_t line;
    std::size_t copies;
  };
  std::map<std::string, FirstEntry> firsts;
  for (std::size_t i = from; i < end; ++i) {
    std::string_view key;
    if (!EntryKey(lines[i].text, &key)) continue;
    auto [entry, isFirst] = firsts.try_emplace(Folded(key), FirstEntry{i, 1});
    if (isFirst) continue;
    const std::size_t read = entry->second.line;
    std::string_view firstKey;
    // The key is reported as spelled on the first line.
    EntryKey(lines[read].text, &firstKey);
    found->push_back(Repeat{section, std::string(firstKey), read + 1, WithoutLineEnd(lines[read].text),
                            i + 1, WithoutLineEnd(lines[i].text), ++entry->second.copies});
  }
}

}  // namespace

// Every line HeaderName accepts, indented or not, with its number counted from 1.
std::vector<SectionHeader> FindSectionHeaders(std::string_view content) {
  std::vector<SectionHeader> found;
  std::vector<Line> lines = SplitLines(content);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (HeaderName(lines[i].text, &name)) found.push_back(SectionHeader{i + 1, std::string(name)});
  }
  return found;
}

// The first copy of each section name has its body searched for repeated keys; each later header
// outside that body is reported as a repeat of it. Keys in the later copies are not searched.
std::vector<Repeat> FindRepeats(std::string_view content) {
  const std::vector<Line> lines = SplitLines(content);
  struct FirstHeader {
    std::string name;
    std::size_t line;
    std::size_t bodyEnd;
    std::size_t copies;
  };
  std::map<std::string, FirstHeader> firsts;
  std::vector<Repeat> found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (!HeaderName(lines[i].text, &name)) continue;
    auto [header, isFirst] =
        firsts.try_emplace(Folded(name), FirstHeader{std::string(name), i, BodyEnd(lines, i + 1), 1});
    FirstHeader& first = header->second;
    if (isFirst) {
      FindRepeatedKeys(lines, first.name, i + 1, first.bodyEnd, &found);
      continue;
    }
    // An indented header inside the body that the reads take ends nothing:
    // the lines after it are read as the first section's own.
    if (i < first.bodyEnd) continue;
    found.push_back(Repeat{first.name, std::string(), first.line + 1,
                           WithoutLineEnd(lines[first.line].text), i + 1,
                           WithoutLineEnd(lines[i].text), ++first.copies});
  }
  // Stable, so reports with equal line values keep the order they were found in.
  std::stable_sort(found.begin(), found.end(),
                   [](const Repeat& a, const Repeat& b) { return a.line < b.line; });
  return found;
}

}  // namespace ini
