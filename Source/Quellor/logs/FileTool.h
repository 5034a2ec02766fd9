// One log file opened through stdio, with line and field access, a search
// by time stamp, a record count and the few writes a log needs.
//
// The tools of one log share that log's line buffer: a line returned by
// GetLine lives there (or, when longer than the buffer, in the tool) until
// the next read through any tool of the same log. Nothing here throws or
// traces; every operation reports by its result.
//
// Lines end with a line feed. A last line without one is a record still
// being written or cut short by a crash: readers do not see it, and the next
// Append drops it before writing, so an interrupted append never merges
// into the following record.
#ifndef QUELLOR_LOGS_FILETOOL_H
#define QUELLOR_LOGS_FILETOOL_H

#include <cstdio>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "Cursor.h"
#include "DBDateTime.h"

class CFileTool {
 public:
  // The tool does not own the buffer. mode is the fopen mode ("r", "a+");
  // a symbolic link at the name is never followed (OpenLogFile).
  CFileTool(char* buffer, long size, const char* mode);
  ~CFileTool();
  CFileTool(const CFileTool&) = delete;
  CFileTool& operator=(const CFileTool&) = delete;

  // A new name is remembered (closing any other file); a null or empty name
  // reopens the remembered one. True when a file is open afterwards.
  bool Open(const char* name);
  void Close();
  bool IsOpen() const { return m_pFile != nullptr; }
  // The open file's descriptor, for reads beside the tool's own (only
  // while IsOpen()).
  int Descriptor() const;
  const std::string& GetName() const { return m_strName; }

  // Opens the cursor's current file and places the cursor there (offset -1
  // reads as 0).
  bool Init(Cursor& cursor);
  // The next complete line at the cursor, line feed included, advancing the
  // cursor; "" at the end or on failure (the cursor is then unchanged).
  const char* GetLine(Cursor& cursor);
  // Clears fields, reads the next line and splits it; the number of fields.
  int GetFields(Cursor& cursor, std::list<std::string>& fields, const char* separators);
  // Splits at every separator character. Empty fields keep their place so
  // columns never shift; the piece after the last separator is dropped; a
  // line of nothing but separators has no field. A null or empty line or
  // separator set gives 0 and leaves the list as it was.
  static int ParseFields(const char* line, std::list<std::string>& fields,
                         const char* separators);

  // Stamp of the file's first record.
  bool GetFileDateTime(DBDateTime& date);
  // Stamp of the file's last complete record with a valid stamp (the first
  // record's when none of the last few lines has one).
  bool GetLastDateTime(DBDateTime& date);
  // Bytes of the file's last complete line, line feed included; 0 when
  // there is none.
  long GetLastLineLength();
  // Bytes up to the end of the last complete line: the part of a record
  // that a cut write left at the end is not counted.
  long GetCompleteSize();

  // The first record at or after `start` that is not below from, if it is
  // not above to: the cursor placed before it; Cursor() (not valid) when it
  // is above to; a copy of start when no such record follows. Bounds that
  // are not valid stamps equal every stamp. Records are taken to be in time
  // order: the search bisects the file by byte offsets, resynchronising at
  // line ends, and reads record by record only the last few kilobytes.
  // Records whose stamp is not valid are passed over: they lie in no range.
  Cursor FindFirst(const Cursor& start, const char* from, const char* to);
  // Consecutive records in [from, to] from the first found; the cursor
  // stands after the last line read.
  int GetRecordCount(Cursor& cursor, DBDateTime from, DBDateTime to);

  // Bytes in the file; 0 without an open file.
  long GetSize();
  // Writes the text at the end of the file in one write and keeps the
  // file position. Meant for whole lines: an unterminated tail already in
  // the file (an append cut short) is dropped first, and a write that comes
  // out short is taken back.
  bool Append(const char* text);
  // Truncates the named file; true when a file is open afterwards.
  bool ClearFile();
  // Drops everything before the current position. The rest is copied to a
  // temporary file in the same directory, synced and renamed over the file,
  // so a failure leaves the file as it was (false).
  bool RewriteFromCurPos();
  // Stamp of the first record of the next file in the cursor's ring.
  bool GetNextFileDateTime(Cursor& cursor, DBDateTime& date);

  // Forgets what was read ahead, after another tool changed the file.
  void DropCache();

  // Where the record search of FindFirst ended.
  enum class SearchResult { kFound, kAboveTo, kNotFound };
  // The search of FindFirst from a line start; on kFound, found is the
  // offset of the matching line. A null `to` has no upper bound.
  SearchResult Search(long startPos, const DBDateTime& from, const DBDateTime* to, long& found);

  // The line starting at pos, line feed included, without copying it into
  // the shared buffer; false at the end of the file or before an
  // unterminated last line. The view lasts until the next read of this tool.
  bool PeekLine(long pos, std::string_view& line);

  // Field 0 of a line split with ",\n" (may be empty).
  static std::string_view StampField(std::string_view line);

 private:
  bool Fill(long pos, std::size_t minimum);
  long NextLineStart(long pos, long limit);
  // Offset of the last line feed before end, -1 when there is none.
  long LastNewlineBefore(long end);
  bool FindValidStampAtOrAfter(long pos, long limit, long& lineStart, std::string_view& stamp);
  bool DropUnterminatedTail(int fd);
  bool Reopen();
  void ReportRefusedLink();

  char* m_pBuffer;
  long m_lSize;
  FILE* m_pFile;
  std::string m_strName;
  std::string m_strMode;
  // The name last refused for being a symbolic link (traced once).
  std::string m_strToldLink;

  // Read-ahead of the file: m_Chunk holds bytes from m_lChunkStart on.
  std::vector<char> m_Chunk;
  long m_lChunkStart;
  std::size_t m_nChunkLength;
  std::size_t m_nNextFill;
  // A line longer than the read-ahead is gathered here.
  std::string m_strLongLine;
  // Position after the last line read or placed by Init.
  long m_lFilePos;
};

#endif
