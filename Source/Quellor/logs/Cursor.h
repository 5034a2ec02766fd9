// A position in a log: the log's files in ring order, the current one of
// them and the byte offset of the next line to read in it. A value: copy it
// freely; a walk moves a copy. Every walk over a log is: take a cursor the
// log returned, then NextFile until IsEndFileList.
#ifndef QUELLOR_LOGS_CURSOR_H
#define QUELLOR_LOGS_CURSOR_H

#include <list>
#include <string>

class Cursor {
 public:
  // Not valid, no files, no path, offset 0.
  Cursor();
  // Valid exactly when the path is not empty.
  explicit Cursor(const char* dbPath);
  // Copies the list, path, validity and offset; the copy's current file is
  // the first of its list with the source's current name (the end when the
  // source stands at the end or the name is not found).
  Cursor(const Cursor& other);
  Cursor& operator=(const Cursor& other);

  void SetDbPath(const char* path);
  // Current becomes the first file; the offset is kept.
  void SetFileList(const std::list<std::string>& files);
  // Steps to the next file of the ring (wrapping) and rotates the list to
  // begin there; offset 0. A cursor that is not valid keeps its list.
  Cursor SetNextFileAsFirst();
  bool IsEndFileList() const;
  std::string GetFileName() const;
  // Offset 0 and the following file, without wrapping; its name or "".
  std::string NextFile();

  bool IsValid() const { return m_bValid; }
  void SetValid(bool valid) { m_bValid = valid; }
  long GetPos() const { return m_lPos < 0 ? 0 : m_lPos; }
  void SetPos(long pos) { m_lPos = pos; }
  const std::string& GetDbPath() const { return m_strDbPath; }
  const std::list<std::string>& GetFileList() const { return m_Files; }

  bool operator==(const Cursor& other) const;
  bool operator<(const Cursor& other) const;
  bool operator>(const Cursor& other) const;

 private:
  void CopyFrom(const Cursor& other);

  std::list<std::string> m_Files;
  std::list<std::string>::iterator m_Current;
  bool m_bValid;
  long m_lPos;
  std::string m_strDbPath;
};

#endif
