// Arbitrary settings files through the read and rewrite rules. Beyond the
// sanitizers: a value written with a plain key reads back as written, and
// a write never adds a second entry of its key.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "INILines.h"
#include "SettingNumbers.h"

namespace {

// Takes a name or value from the front of the input: characters of the
// allowed kind, up to the first byte that is not.
std::string Take(std::string_view* input, std::size_t limit, bool (*allowed)(unsigned char)) {
  std::string taken;
  while (!input->empty() && taken.size() < limit && allowed(static_cast<unsigned char>(input->front()))) {
    taken += input->front();
    input->remove_prefix(1);
  }
  if (!input->empty()) input->remove_prefix(1);
  return taken;
}

bool NameCharacter(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'z' && c != '[' && c != ']' && c != '\\'); }
bool ValueCharacter(unsigned char c) { return c >= 0x20 && c < 0x7f; }

std::string ReadBack(const std::string& content, const std::string& section, const std::string& key,
                     bool* found) {
  std::vector<ini::Line> lines = ini::SplitLines(content);
  std::size_t index, at;
  std::string value;
  *found = ini::FindReadEntry(lines, section, key, &index, &at) &&
           ini::ExtractValue(ini::RestOfEntry(lines[index], at), &value);
  return value;
}

// Names compared as the settings compare them: every byte, without regard
// to case. (strcasecmp would stop at a NUL and take "A\0x" for "A".)
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The later entries of the key in the section that the reads ignore.
std::size_t RepeatsOf(const std::string& content, const std::string& section, const std::string& key) {
  std::size_t count = 0;
  for (const ini::Repeat& repeat : ini::FindRepeats(content)) {
    if (SameName(repeat.section, section) && SameName(repeat.key, key)) ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string section = Take(&input, 12, NameCharacter);
  const std::string key = Take(&input, 12, NameCharacter);
  std::string value = Take(&input, 200, ValueCharacter);
  const std::string content(input);
  if (section.empty() || key.empty()) return 0;
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);

  long long number = 0;
  ini::ParseWholeNumber(content, &number);

  bool found;
  ReadBack(content, section, key, &found);

  const std::string written = ini::WithEntry(content, section, key, value);
  const std::string deleted = ini::WithoutSection(written, section);
  if (ini::FindSectionBody(ini::SplitLines(deleted), section) != std::string::npos) __builtin_trap();

  // Whatever the file held, the write is what the reads see next.
  std::string readBack = ReadBack(written, section, key, &found);
  if (!found || readBack != value) __builtin_trap();
  if (RepeatsOf(written, section, key) > RepeatsOf(content, section, key)) __builtin_trap();
  return 0;
}
