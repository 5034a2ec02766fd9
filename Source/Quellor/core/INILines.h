// The line grammar of a settings file, shared by the reads and the rewrites
// of CINIFile. Pure functions over text; no file access.
//
// Lines are handled whole, however long: the tail of a long value can never
// pose as a key or a section header of its own.
#ifndef QUELLOR_CORE_INILINES_H
#define QUELLOR_CORE_INILINES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ini {

// One line of the file, without its line feed; a view into the contents.
struct Line {
  std::string_view text;
  bool terminated = false;  // followed by a line feed in the file
};

std::vector<Line> SplitLines(std::string_view content);

// A header: the first non-blank character is "[", and the name from there
// to the first "]" equals the section, ignoring case. Text after "]" is
// ignored; blanks inside the brackets count.
bool IsHeaderOf(std::string_view line, std::string_view section);

// Where a section ends for the reads and the rewrites: "[" in the first
// column (an indented header ends nothing).
bool StartsNewSection(std::string_view line);

// The reads' notion of an entry: the key in the first column (ignoring
// case), optional blanks, then "=". Leading carriage returns of the line are
// skipped first. On a match, *valueAt is the index just after the "=".
bool IsReadEntryOf(std::string_view line, std::string_view key, std::size_t* valueAt);

// Index of the first line after the first header of the section, or npos.
std::size_t FindSectionBody(const std::vector<Line>& lines, std::string_view section);

// The entry that the reads see for the key: the first one in the body of the
// section's first header, before a line that starts a new section.
bool FindReadEntry(const std::vector<Line>& lines, std::string_view section,
                   std::string_view key, std::size_t* lineIndex, std::size_t* valueAt);

// What follows an entry's "=" in the file: the rest of its line, with the
// line feed when there is one.
std::string RestOfEntry(const Line& line, std::size_t valueAt);

// The value text that a read returns for the rest of an entry, or false
// when nothing follows the "=" (it ended the file).
bool ExtractValue(std::string_view rest, std::string* value);

// The rewritten file contents. WithEntry replaces the entry that the reads
// see (FindReadEntry), so that what is written is what is read next; a key
// the section lacks is added at the end of the body of its first header.
std::string WithEntry(std::string_view content, std::string_view section,
                      std::string_view key, std::string_view value);
std::string WithoutSection(std::string_view content, std::string_view section);

// The number of entries (lines holding "=" after a key, not comments) in the
// body of the section's first header, where the writes put its keys.
std::size_t SectionEntryCount(std::string_view content, std::string_view section);

// Whether a text can stand in one line of the file.
bool FitsInOneLine(std::string_view text);

// A line that the reads pass over although it is neither blank, a comment
// (";" or "#" first), a section header ("[" first, then a "]"), nor an entry
// (a key from the first column, then "="): "[Web Server" or "Port 26889".
struct MalformedLine {
  std::size_t number;  // from 1
  std::string text;    // without its line end
};
std::vector<MalformedLine> FindMalformedLines(std::string_view content);

// Every section header of the file in order: the name between "[" and the
// first "]" as the reads compare it (blanks inside the brackets count).
struct SectionHeader {
  std::size_t number;  // from 1
  std::string name;
};
std::vector<SectionHeader> FindSectionHeaders(std::string_view content);

// A section or a key written again where the reads take only the first: a
// later header of a section's name, or a later entry of a key in the body
// of the section's first header. The later one is ignored by every read.
struct Repeat {
  std::string section;   // as written at the first header
  std::string key;       // as first written; empty for a repeated section
  std::size_t readLine;  // from 1: the header or entry that is read
  std::string readText;  // that line, without its line end
  std::size_t line;      // from 1: the one ignored
  std::string text;      // that line, without its line end
  std::size_t copy;      // 2 for the second of its name, 3 for the third...
};
// In the order of the ignored lines.
std::vector<Repeat> FindRepeats(std::string_view content);

}  // namespace ini

#endif
