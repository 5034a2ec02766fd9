// A settings file of the INI kind: "[Section]" header lines, each followed
// by "Key=Value" lines. Section and key names are compared ignoring case.
//
// The object holds only the file name: every call looks at the file anew,
// so each call sees the changes of the ones before it (and of other
// processes; inside an ini::LookupPass, those are seen after it ends).
// Reads take the file's text from a cache while the file is unchanged
// (INIReadCache.h).
//
// Reads never fail: a missing or unreadable file, section, key or number
// gives the caller's default (a file that cannot be read is traced); a
// file that can be read but not written still gives its values. Writes rewrite the whole file atomically; a write that cannot be
// done is traced and leaves the file exactly as it was.
#ifndef QUELLOR_CORE_INIFILE_H
#define QUELLOR_CORE_INIFILE_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "HBT.h"

class CINIFile {
 public:
  explicit CINIFile(const char* fileName);
  virtual ~CINIFile();

  // The value after "=", without the blanks that follow "=" and without the
  // line end (LF or CR LF); blanks at the end of the line belong to it. At
  // most 255 characters of the line after "=" are taken. The default when
  // the key is missing or its "=" ends the file.
  hbt::tstring GetString(const char* section, const char* key, const char* defaultValue);
  // The value as a whole decimal number (SettingNumbers.h: "2m" or "12abc"
  // is none); the default when it is none or does not fit.
  int GetInt(const char* section, const char* key, int defaultValue);
  unsigned GetUInt(const char* section, const char* key, unsigned defaultValue);

  // Sets the key in the section, creating the key, the section and the
  // file as needed; drops the file's empty lines. Names and values holding
  // a line end or NUL are refused, and so are section names holding "]" and
  // keys holding "=" or starting with "[", which would read back as
  // something else.
  void WriteString(const char* section, const char* key, const char* value);

  // A write made for a client, which must not grow the file without end.
  struct WriteBounds {
    // A key that would add an entry to a section holding this many is
    // refused.
    std::size_t MaxEntriesInSection;
    // A write that would take the file past this many bytes is refused (a
    // file already past it may still shrink). No write, bounded or not, makes
    // the file larger than ini::kMaxFileSize, past which it cannot be read.
    std::size_t MaxFileSize;
  };
  enum class WriteResult { kWritten, kRefused, kFull, kFailed };
  // WriteString within the bounds. kRefused: a name or value WriteString
  // would refuse, or a key too many; kFull: the file would pass its bound;
  // kFailed: the file cannot be read or written (traced). Nothing is written
  // unless the result is kWritten.
  WriteResult WriteBoundedString(const char* section, const char* key, const char* value,
                                 const WriteBounds& bounds);
  void WriteInt(const char* section, const char* key, int value);
  // Removes the section's header and its lines.
  void DeleteSection(const char* section);
  // Replaces the section by one holding exactly these keys, in this order,
  // in one rewrite; a file that would not change is not rewritten. Refused
  // as a whole when a name or value would be refused by WriteString.
  typedef std::vector<std::pair<std::string, std::string>> Entries;
  void ReplaceSection(const char* section, const Entries& entries);

 private:
  // The rest of the key's line after "=", or false when the file, section
  // or key is missing.
  bool FindEntry(const char* section, const char* key, hbt::tstring* rest);
  bool GetWholeNumber(const char* section, const char* key, long long* value);

  hbt::tstring m_strFileName;
};

// Notes, while it lives, every write of this process (through any
// CINIFile) that was refused or failed, so that a caller whose change went
// through several setters can tell whether all of it reached the file; and
// whether any changed the file.
// Watches nest; each sees the writes made during its own life.
class CINIWriteWatch {
 public:
  CINIWriteWatch();
  ~CINIWriteWatch();
  CINIWriteWatch(const CINIWriteWatch&) = delete;
  CINIWriteWatch& operator=(const CINIWriteWatch&) = delete;

  bool AllWritten() const { return m_failures == 0; }
  unsigned Failures() const { return m_failures; }
  // A write changed the file.
  bool AnyChange() const { return m_changed; }
  // Why the first write that did not happen was not made, in words.
  const std::string& FirstFailure() const { return m_firstFailure; }

  // Called by the writes themselves.
  static void NoteFailure(const std::string& reason);
  static void NoteChange();

 private:
  CINIWriteWatch* m_outer;
  unsigned m_failures = 0;
  bool m_changed = false;
  std::string m_firstFailure;
};

#endif
