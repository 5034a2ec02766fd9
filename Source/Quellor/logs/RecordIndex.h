// Checkpoints of one log file's records, kept in memory, so that a page
// deep inside a long log or the count of a long range is found without
// reading every record before it.
//
// Every block of kLinesPerBlock complete lines has its start offset, its
// lowest and highest stamp, and whether each of its lines begins with a
// complete, valid stamp. A block of such lines that lies wholly inside a
// range is passed over whole; only the lines of the blocks at the range's
// edges are read. The file is append-only between rotations, so the index
// grows with it: each use indexes only what was appended since. A file that
// was emptied, rewritten or replaced is indexed afresh.
#ifndef QUELLOR_LOGS_RECORDINDEX_H
#define QUELLOR_LOGS_RECORDINDEX_H

#include <sys/types.h>

#include <ctime>

#include <cstdint>
#include <string>
#include <vector>

#include "DBDateTime.h"

class CRecordIndex {
 public:
#ifdef QUELLOR_LOG_INDEX_BLOCK_LINES
  // Small blocks let a fuzzer's short files cross block edges.
  static constexpr std::uint32_t kLinesPerBlock = QUELLOR_LOG_INDEX_BLOCK_LINES;
#else
  static constexpr std::uint32_t kLinesPerBlock = 512;
#endif

  CRecordIndex() = default;
  CRecordIndex(const CRecordIndex&) = delete;
  CRecordIndex& operator=(const CRecordIndex&) = delete;

  // Drops what was indexed; the next use reads the file from its start.
  void Forget();

  // Passes over the records from the line starting at pos that a walk of
  // the range would take one by one: consecutive lines each beginning with
  // a complete, valid stamp in [from, to], at most limit of them. pos moves
  // past them; the number passed over is the result. Stops before the first
  // line that is not such a record (it is left for the caller to judge),
  // and gives 0 when the file cannot be read or pos is not a line start.
  // fd is the file's open descriptor (the reader's own, so both read the
  // same file); it is only read with pread.
  long long SkipRecordsInRange(int fd, long& pos, const DBDateTime& from, const DBDateTime& to,
                               long long limit);

  // Brings the index up to the file's end: only what was appended since
  // the last use, or the whole file when it is not the one indexed. False
  // (and nothing kept) when the file cannot be read.
  bool Update(int fd);

  // Bytes of complete lines indexed so far (for tests and benchmarks).
  long IndexedBytes() const { return m_indexedEnd; }

 private:
  struct Block {
    long start = 0;
    std::uint32_t lines = 0;
    bool clean = true;   // every line begins with a complete, valid stamp
    char low[DBDateTime::kStampLength] = {};
    char high[DBDateTime::kStampLength] = {};
  };

  bool StillDescribes(int fd, const struct stat& st);
  bool IndexFrom(int fd, long start, long size);
  bool ReadTail(int fd, std::string& tail) const;
  void AddLine(const char* line, std::size_t length, long start);
  long long SkipInBlock(int fd, std::size_t block, long& pos, const DBDateTime& from,
                        const DBDateTime& to, long long limit);

  dev_t m_device = 0;
  ino_t m_inode = 0;
  struct timespec m_modified = {};
  long m_indexedEnd = 0;
  // The file's first bytes and the bytes before m_indexedEnd when indexed:
  // a file rewritten in place shows itself in one of them.
  std::string m_head;
  std::string m_tail;
  std::vector<Block> m_blocks;
};

#endif
