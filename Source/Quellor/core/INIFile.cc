#include "INIFile.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <string_view>

#include "INIFileStore.h"
#include "INILines.h"
#include "INIReadCache.h"
#include "SettingNumbers.h"

namespace {

const char* OrNull(const char* text) { return text != nullptr ? text : "(null)"; }

// Names and values become parts of lines; a line end inside one would add
// lines of its own, turning a value into keys or sections.
bool AcceptableForWriting(const char* fileName, const char* section, const char* key,
                          const char* value) {
  // Besides line ends, a "]" in a section name or a key holding "=" or
  // starting with "[" would be written as a line that reads back as
  // something else (another section, another key).
  const char* bad = nullptr;
  if (section == nullptr || !ini::FitsInOneLine(section) ||
      std::string_view(section).find(']') != std::string_view::npos) {
    bad = "section name";
  } else if (key != nullptr &&
             (!ini::FitsInOneLine(key) || std::string_view(key).find('=') != std::string_view::npos ||
              key[0] == '[')) {
    bad = "key";
  } else if (value != nullptr && !ini::FitsInOneLine(value)) {
    bad = "value";
  }
  if (bad == nullptr) return true;
  hbt::CDebug::Trace(hbt::levelError, "Refused to write ini %s: the %s of [%s] %s is missing or would not read back\n",
                     fileName, bad, OrNull(section), OrNull(key));
  CINIWriteWatch::NoteFailure(std::string("the ") + bad + " of [" + OrNull(section) + "] " +
                              OrNull(key) + " holds a line end or a character that would not read back");
  return false;
}

// Applies a change to the whole file and puts the result in place at once.
// A change that would take the file past maxSize (or past what can be read
// back), or that the change itself refuses (it returns false), is not made;
// a file already past the bound may still shrink.
CINIFile::WriteResult Rewrite(const std::string& fileName, std::size_t maxSize,
                              const std::function<bool(const std::string&, std::string*)>& change) {
  std::string content, error;
  ini::ReadResult read = ini::ReadWholeFile(fileName, /*forUpdate=*/true, &content, &error);
  if (read == ini::ReadResult::kFailed) {
    hbt::CDebug::Trace(hbt::levelError, "Failed to write ini %s: %s\n", fileName.c_str(), error.c_str());
    CINIWriteWatch::NoteFailure("the settings file " + fileName + " cannot be read: " + error);
    return CINIFile::WriteResult::kFailed;
  }
  std::string changed;
  if (!change(content, &changed)) return CINIFile::WriteResult::kRefused;
  if (read == ini::ReadResult::kRead && changed == content) return CINIFile::WriteResult::kWritten;
  const std::size_t bound = std::min(maxSize, ini::kMaxFileSize);
  if (changed.size() > content.size() && changed.size() > bound) {
    const std::string reason = "the settings file " + fileName + " would grow to " +
                               std::to_string(changed.size()) + " bytes, past its bound of " +
                               std::to_string(bound);
    CINIWriteWatch::NoteFailure(reason);
    return CINIFile::WriteResult::kFull;
  }
  // Even a failed replacement may have touched the file's times; the next
  // read looks at it anew either way.
  const bool replaced = ini::ReplaceWholeFile(fileName, changed, &error);
  ini::ForgetFile(fileName);
  if (!replaced) {
    hbt::CDebug::Trace(hbt::levelError, "Failed to write ini %s: %s\n", fileName.c_str(), error.c_str());
    CINIWriteWatch::NoteFailure("the settings file " + fileName + " cannot be written: " + error);
    return CINIFile::WriteResult::kFailed;
  }
  ini::KeepWritten(fileName, changed);
  CINIWriteWatch::NoteChange();
  return CINIFile::WriteResult::kWritten;
}

// A change that only computes the new text.
std::function<bool(const std::string&, std::string*)> Always(
    std::function<std::string(const std::string&)> change) {
  return [change = std::move(change)](const std::string& content, std::string* changed) {
    *changed = change(content);
    return true;
  };
}

// The innermost watch alive; one thread, so no locking.
CINIWriteWatch* g_innermostWatch = nullptr;

}  // namespace

CINIFile::CINIFile(const char* fileName) : m_strFileName(fileName != nullptr ? fileName : "") {}

CINIFile::~CINIFile() = default;

bool CINIFile::FindEntry(const char* section, const char* key, hbt::tstring* rest) {
  if (section == nullptr || key == nullptr) return false;
  std::string content, error;
  // Reads need only read access: a settings file that turned read-only (a
  // file system remounted read-only after disk errors) must still give its
  // values, or every action, shutdown included, would fall back to "off".
  // The daemon checks at start-up that the file can be updated.
  if (ini::ReadForLookup(m_strFileName, &content, &error) != ini::ReadResult::kRead) {
    hbt::CDebug::Trace(hbt::levelError, "Failed to load ini %s\n", m_strFileName.c_str());
    return false;
  }
  std::vector<ini::Line> lines = ini::SplitLines(content);
  std::size_t lineIndex, valueAt;
  if (!ini::FindReadEntry(lines, section, key, &lineIndex, &valueAt)) return false;
  *rest = ini::RestOfEntry(lines[lineIndex], valueAt);
  return true;
}

hbt::tstring CINIFile::GetString(const char* section, const char* key, const char* defaultValue) {
  hbt::tstring rest, value;
  if (FindEntry(section, key, &rest) && ini::ExtractValue(rest, &value)) return value;
  return defaultValue != nullptr ? defaultValue : "";
}

bool CINIFile::GetWholeNumber(const char* section, const char* key, long long* value) {
  hbt::tstring rest, text;
  return FindEntry(section, key, &rest) && ini::ExtractValue(rest, &text) &&
         ini::ParseWholeNumber(text, value);
}

int CINIFile::GetInt(const char* section, const char* key, int defaultValue) {
  long long value = 0;
  if (GetWholeNumber(section, key, &value) && value >= INT_MIN && value <= INT_MAX) {
    return static_cast<int>(value);
  }
  return defaultValue;
}

unsigned CINIFile::GetUInt(const char* section, const char* key, unsigned defaultValue) {
  long long value = 0;
  if (GetWholeNumber(section, key, &value) && value >= 0 && value <= UINT_MAX) {
    return static_cast<unsigned>(value);
  }
  return defaultValue;
}

void CINIFile::WriteString(const char* section, const char* key, const char* value) {
  if (key == nullptr || value == nullptr) {
    hbt::CDebug::Trace(hbt::levelError, "Refused to write ini %s: no key or value for [%s] %s\n",
                       m_strFileName.c_str(), OrNull(section), OrNull(key));
    CINIWriteWatch::NoteFailure(std::string("no key or value for [") + OrNull(section) + "]");
    return;
  }
  if (!AcceptableForWriting(m_strFileName.c_str(), section, key, value)) return;
  std::string s(section), k(key), v(value);
  const WriteResult result = Rewrite(m_strFileName, ini::kMaxFileSize, Always([&](const std::string& content) {
    return ini::WithEntry(content, s, k, v);
  }));
  if (result == WriteResult::kFull) {
    hbt::CDebug::Trace(hbt::levelError, "Refused to write ini %s: [%s] %s would take it past %zu bytes\n",
                       m_strFileName.c_str(), section, key, ini::kMaxFileSize);
  }
}

CINIFile::WriteResult CINIFile::WriteBoundedString(const char* section, const char* key,
                                                   const char* value, const WriteBounds& bounds) {
  if (key == nullptr || value == nullptr ||
      !AcceptableForWriting(m_strFileName.c_str(), section, key, value)) {
    return WriteResult::kRefused;
  }
  std::string s(section), k(key), v(value);
  return Rewrite(m_strFileName, bounds.MaxFileSize, [&](const std::string& content, std::string* changed) {
    *changed = ini::WithEntry(content, s, k, v);
    const std::size_t entries = ini::SectionEntryCount(*changed, s);
    if (entries <= bounds.MaxEntriesInSection || entries <= ini::SectionEntryCount(content, s)) return true;
    CINIWriteWatch::NoteFailure("[" + s + "] holds " + std::to_string(bounds.MaxEntriesInSection) +
                                " keys already");
    return false;
  });
}

void CINIFile::WriteInt(const char* section, const char* key, int value) {
  WriteString(section, key, std::to_string(value).c_str());
}

void CINIFile::DeleteSection(const char* section) {
  if (!AcceptableForWriting(m_strFileName.c_str(), section, nullptr, nullptr)) return;
  std::string s(section);
  Rewrite(m_strFileName, ini::kMaxFileSize,
          Always([&](const std::string& content) { return ini::WithoutSection(content, s); }));
}

void CINIFile::ReplaceSection(const char* section, const Entries& entries) {
  if (!AcceptableForWriting(m_strFileName.c_str(), section, nullptr, nullptr)) return;
  for (const auto& entry : entries) {
    if (!AcceptableForWriting(m_strFileName.c_str(), section, entry.first.c_str(),
                              entry.second.c_str())) {
      return;
    }
  }
  std::string s(section);
  const WriteResult result = Rewrite(m_strFileName, ini::kMaxFileSize, Always([&](const std::string& content) {
    std::string changed = ini::WithoutSection(content, s);
    for (const auto& entry : entries) changed = ini::WithEntry(changed, s, entry.first, entry.second);
    return changed;
  }));
  if (result == WriteResult::kFull) {
    hbt::CDebug::Trace(hbt::levelError, "Refused to write ini %s: [%s] would take it past %zu bytes\n",
                       m_strFileName.c_str(), section, ini::kMaxFileSize);
  }
}

CINIWriteWatch::CINIWriteWatch() : m_outer(g_innermostWatch) { g_innermostWatch = this; }

CINIWriteWatch::~CINIWriteWatch() { g_innermostWatch = m_outer; }

void CINIWriteWatch::NoteFailure(const std::string& reason) {
  for (CINIWriteWatch* watch = g_innermostWatch; watch != nullptr; watch = watch->m_outer) {
    if (watch->m_failures++ == 0) watch->m_firstFailure = reason;
  }
}

void CINIWriteWatch::NoteChange() {
  for (CINIWriteWatch* watch = g_innermostWatch; watch != nullptr; watch = watch->m_outer) {
    watch->m_changed = true;
  }
}
