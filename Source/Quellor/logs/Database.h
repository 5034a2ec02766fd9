// One history log: a ring of up to 10 text files "<dir>/<prefix>NNN.txt",
// one time-stamped record a line. Appends go to the newest file and move on
// to the next one (emptying it) when the newest passes its share of the
// size limit; records older than the age limit are dropped once a day.
//
// The ring is stored nowhere: which file is newest is worked out from the
// files whenever it is needed, so the log survives restarts and removal of
// files. Nothing here throws or traces. Settings (directory, prefix,
// limits) come in through the constructor and the setters, so the service
// passes its own values and nothing here reads them.
#ifndef QUELLOR_LOGS_DATABASE_H
#define QUELLOR_LOGS_DATABASE_H

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Cursor.h"
#include "DBDateTime.h"
#include "FileTool.h"
#include "RecordIndex.h"

class CDatabase {
 public:
  static constexpr int kMaxRingFiles = 10;
  static constexpr long kBufferSize = 512;

  // maxLogSizeMB 0: no size limit. maxDays 0: no age limit. maxFiles: the
  // ring's file count, 1 to 10 (any other count gives one file). Invalid
  // limits (see the setters) are refused and leave the log without that limit.
  CDatabase(const char* dbPath, const char* prefix, unsigned maxLogSizeMB, unsigned maxDays,
            unsigned maxFiles);
  ~CDatabase();
  CDatabase(const CDatabase&) = delete;
  CDatabase& operator=(const CDatabase&) = delete;

  // False when unchanged. Files already named with the new prefix stay and
  // form the log from now on; the old prefix's files stay on disk untouched.
  bool SetNamePrefix(const char* prefix);
  // New size limit in megabytes (1,000,000 bytes), shared evenly by the
  // ring's files; 0 is no limit. Files of the ring that exceed their new share
  // by more than 256 bytes and more than their last record are emptied (a
  // file the writer filled under this limit is kept). A value that is a negative number
  // read as unsigned (such as "-1") is refused: false, nothing changes.
  bool SetMaxLogSize(unsigned megabytes);
  // New age limit in days (0: none), applied at once. A limit that reaches
  // back before 1970 (or is a negative number read as unsigned) is refused:
  // false, nothing changes and nothing is purged.
  bool SetMaxNumberOfDays(unsigned days);

  // Writes one record: the current time stamp, then each field. An empty
  // field is written as "{}" and separators inside a field become blanks,
  // so every record keeps its columns.
  bool Append(std::list<std::string>& fields);

  // The ring from the newest file, offset 0. The newest file is the one
  // whose last record is the latest not after the present; a clock that
  // stepped back or a file begun under a wrong future date therefore cannot
  // pin the writer to a stale file (see Database.cc).
  Cursor FindNewestFile();
  // The ring from the oldest file (the one after the newest).
  Cursor FindOldestFile();
  // The first record of the whole log, oldest file first, that is not below
  // from, if it is not above to; a cursor that is not valid otherwise. The
  // cursor's files run from the one holding that record to the newest.
  // Exact for a log in time order, even when the range begins in a file
  // before one that begins inside it.
  Cursor FindFirst(const char* from, const char* to);
  // Records in [from, to].
  int GetRecordCount(DBDateTime from, DBDateTime to);
  // Moves the cursor past the records from its position that a walk of
  // [from, to] would read one by one and take (consecutive lines with a
  // complete, valid stamp in the range), at most limit of them, without
  // reading most of them; the number passed over. It stops before any line
  // the walk must judge itself. See RecordIndex.h.
  long long SkipRecordsInRange(Cursor& cursor, const DBDateTime& from, const DBDateTime& to,
                               long long limit);
  // Indexes every file of the ring now, so that the first log page asked
  // for does not pay for reading a long log whole. See RecordIndex.h.
  void IndexFiles();

  // The reader (writer) of the cursor's current file, opened and placed at
  // the cursor's offset; null when the file is not of this ring or does not open.
  CFileTool* GetReadFileTool(Cursor& cursor);
  CFileTool* GetWriteFileTool(Cursor& cursor);
  // count names from index start, wrapping to 0; nothing with no directory.
  void GetFilelist(int start, int count, std::list<std::string>& names) const;

  bool PurgeOldDays();
  // Drops the records below cut. A file is rewritten through a temporary
  // file, so a failure leaves it as it was (false).
  bool PurgeBefore(DBDateTime cut);
  bool PurgeAll();
  // The whole log, oldest first, under a header line of the columns. The
  // stamp is written as two columns, date and time, as the header names them.
  bool Export(const char* fileName, std::list<std::string>& columns);

  void CloseFileTools();
  void AllocFileTools();
  long GetCurrentSize();
  bool ClearOldestFile();

  // File name of index i, and the index in a file name (-1 if none).
  std::string FileName(int index) const;
  static int FileIndex(const std::string& name);
  int GetNumFiles() const { return m_nNumFiles; }
  // Size limit of each file in bytes; 0 without a limit.
  std::uint64_t GetFileSizeLimit() const;

 protected:
  // The reader of file `index`, opened with its read-ahead dropped; null
  // when the index is out of the ring or the file does not open.
  CFileTool* ReaderAt(int index);

 private:
  void ForgetReadAhead();
  bool RemoveFilesFrom(int index);
  // Records of [from, to] in the cursor's file from the first one not below
  // from, as CFileTool::GetRecordCount counts them; the cursor is moved.
  int CountRunInFile(CFileTool& reader, Cursor& cursor, const DBDateTime& from,
                     const DBDateTime& to);

  char m_Buffer[kBufferSize];
  std::string m_strDbPath;
  std::string m_strPrefix;
  unsigned m_uMaxLogSize;
  int m_nNumFiles;
  unsigned m_uMaxFiles;
  unsigned m_uMaxDays;
  DBDateTime m_LastPurgeDay;
  std::unique_ptr<CFileTool> m_pWriter;
  std::array<std::unique_ptr<CFileTool>, kMaxRingFiles> m_Readers;
  std::array<CRecordIndex, kMaxRingFiles> m_Indexes;
};

#endif
