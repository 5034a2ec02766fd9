/*
 * Holds a cursor as its own copy of the file names together with an iterator into that copy.
 * Because an iterator belongs to one list, CopyFrom finds the current file again by name instead
 * of copying the iterator. SetNextFileAsFirst rotates the ring so that the next file comes first,
 * and NextFile walks forward to the end without wrapping.
 */
#include "Cursor.h"

// m_Files is declared before m_Current, so end() here refers to the already built empty list.
Cursor::Cursor() : m_Current(m_Files.end()), m_bValid(false), m_lPos(0) {}

Cursor::Cursor(const char* dbPath) : Cursor() { SetDbPath(dbPath); }

Cursor::Cursor(const Cursor& other) : Cursor() { CopyFrom(other); }

Cursor& Cursor::operator=(const Cursor& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void Cursor::CopyFrom(const Cursor& other) {
  m_Files = other.m_Files;
  m_strDbPath = other.m_strDbPath;
  m_bValid = other.m_bValid;
  m_lPos = other.m_lPos;
  m_Current = m_Files.end();
  // Whether the source stands at its end can only be tested against the source's own list.
  if (other.m_Current == other.m_Files.end()) return;
  for (auto it = m_Files.begin(); it != m_Files.end(); ++it) {
    if (*it == *other.m_Current) {
      m_Current = it;
      return;
    }
  }
}

void Cursor::SetDbPath(const char* path) {
  m_strDbPath = path ? path : "";
  m_bValid = !m_strDbPath.empty();
  m_lPos = 0;
}

void Cursor::SetFileList(const std::list<std::string>& files) {
  // Without this check, passing in GetFileList() would assign the list to itself.
  if (&files != &m_Files) m_Files = files;
  m_Current = m_Files.begin();
}

Cursor Cursor::SetNextFileAsFirst() {
  m_lPos = 0;
  if (m_Files.empty() || !m_bValid) return *this;
  // From the end, or from the last file, the step wraps to the first file.
  auto step = [this](std::list<std::string>::iterator it) {
    if (it != m_Files.end()) ++it;
    return it == m_Files.end() ? m_Files.begin() : it;
  };
  auto it = step(m_Current);
  std::list<std::string> rotated;
  // For example, files A,B,C with current B become C,A,B, with C as current.
  for (std::size_t i = 0; i < m_Files.size(); ++i, it = step(it)) rotated.push_back(*it);
  m_Files.swap(rotated);
  m_Current = m_Files.begin();
  return *this;
}

bool Cursor::IsEndFileList() const { return m_Current == m_Files.end(); }

std::string Cursor::GetFileName() const {
  return m_Current == m_Files.end() ? std::string() : *m_Current;
}

std::string Cursor::NextFile() {
  m_lPos = 0;
  if (m_Current != m_Files.end()) ++m_Current;
  return GetFileName();
}

bool Cursor::operator==(const Cursor& other) const {
  // Only the other cursor's validity is checked, and the current file is not compared.
  return other.m_bValid && m_Files == other.m_Files && m_lPos == other.m_lPos;
}

bool Cursor::operator<(const Cursor& other) const {
  // Cursors in different files, or an invalid other cursor, are neither less nor greater.
  return other.m_bValid && GetFileName() == other.GetFileName() && m_lPos < other.m_lPos;
}

bool Cursor::operator>(const Cursor& other) const {
  return other.m_bValid && GetFileName() == other.GetFileName() && m_lPos > other.m_lPos;
}
