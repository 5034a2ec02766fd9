/*
 * Reads and writes one text log file, one record per line, through a stdio stream whose descriptor
 * is read with pread into a chunk cache. PeekLine returns views of whole lines from that cache,
 * doubling the read-ahead while reading on sequentially and building lines longer than 64 KiB in a
 * separate string. Calls that may see the file changed drop the cache first. Search narrows a
 * binary search over line starts down to a 64 KiB window and scans it linearly for the first
 * stamped record not below a bound; FindFirst and GetRecordCount build on it. Appends trim an
 * unterminated tail first, and RewriteFromCurPos replaces the file with its tail through a
 * temporary file.
 */
#include "FileTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "HBT.h"
#include "LogFileOpen.h"
#include "Unix/FileReplace.h"

namespace {

// Read-ahead sizes in bytes: each fill is clamped to [4 KiB, 64 KiB], and m_Chunk is sized once to
// the maximum.
constexpr std::size_t kFirstFill = 4096;
constexpr std::size_t kMaxFill = 64 * 1024;
// Below this many bytes the search reads record by record.
constexpr long kLinearWindow = 64 * 1024;
// Lines read past a probe point to find a record with a valid stamp.
constexpr int kProbeLines = 64;

// Retries pread on EINTR and returns the byte count, 0 at end of file, or -1 with errno set for
// any other error.
ssize_t ReadAt(int fd, char* data, std::size_t size, long pos) {
  for (;;) {
    ssize_t n = pread(fd, data, size, static_cast<off_t>(pos));
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool IsStamp(std::string_view text) { return DBDateTime::IsValidText(text.data(), text.size()); }

// Compares the stamp's text with the bound's text; a negative result means the stamp sorts before
// the bound.
int CompareStamp(std::string_view stamp, const DBDateTime& bound) {
  return DBDateTime::ComparePrefix(stamp.data(), stamp.size(), bound.Text().data(),
                                   bound.Text().size());
}

// A line of nothing but the log's separators holds no record.
bool IsBlankRecord(std::string_view line) {
  return line.find_first_not_of(",\n") == std::string_view::npos;
}

}  // namespace

CFileTool::CFileTool(char* buffer, long size, const char* mode)
    : m_pBuffer(buffer),
      m_lSize(size),
      m_pFile(nullptr),
      m_strMode(mode ? mode : "r"),
      m_lChunkStart(0),
      m_nChunkLength(0),
      m_nNextFill(kFirstFill),
      m_lFilePos(0) {}

CFileTool::~CFileTool() { Close(); }

int CFileTool::Descriptor() const { return fileno(m_pFile); }

// Returns false when no name was ever given. A failed open is traced only when errno is ELOOP.
bool CFileTool::Reopen() {
  DropCache();
  if (m_strName.empty()) return false;
  m_pFile = OpenLogFile(m_strName, m_strMode);
  m_lFilePos = 0;
  if (m_pFile == nullptr) ReportRefusedLink();
  return m_pFile != nullptr;
}

// The one error of this class that is traced: a planted link is an attack
// or a mistake someone must hear of, once per name.
void CFileTool::ReportRefusedLink() {
  if (errno != ELOOP || m_strToldLink == m_strName) return;
  // errno is saved and restored around Trace so the caller still sees ELOOP after this returns.
  const int failure = errno;
  m_strToldLink = m_strName;
  hbt::CDebug::Trace(hbt::levelError, "The log file %s is a symbolic link; it is not opened\n",
                     m_strName.c_str());
  errno = failure;
}

// A null or empty name reopens the remembered file. A different name closes the old stream first,
// while the same name keeps the stream and its cache.
bool CFileTool::Open(const char* name) {
  if (name == nullptr || *name == '\0') {
    if (m_strName.empty()) return IsOpen();
    if (!IsOpen()) Reopen();
    return IsOpen();
  }
  if (m_strName != name) {
    Close();
    m_strName = name;
  }
  if (!IsOpen()) Reopen();
  return IsOpen();
}

void CFileTool::Close() {
  if (m_pFile != nullptr) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  DropCache();
}

void CFileTool::DropCache() {
  m_nChunkLength = 0;
  m_lChunkStart = 0;
  m_nNextFill = kFirstFill;
}

bool CFileTool::Init(Cursor& cursor) {
  if (!Open(cursor.GetFileName().c_str())) return false;
  // The cache is dropped even when the file was already open, since the same file may have changed
  // since it was last read.
  DropCache();
  long pos = cursor.GetPos();
  cursor.SetPos(pos);
  m_lFilePos = pos;
  return true;
}

// Reads the clamped size at pos into m_Chunk. End of file leaves an empty chunk with true, and
// only a read error returns false. The clamped size becomes the base for the next sequential
// doubling.
bool CFileTool::Fill(long pos, std::size_t size) {
  size = std::min(std::max(size, kFirstFill), kMaxFill);
  if (m_Chunk.size() < kMaxFill) m_Chunk.resize(kMaxFill);
  ssize_t n = ReadAt(Descriptor(), m_Chunk.data(), size, pos);
  m_lChunkStart = pos;
  m_nChunkLength = n > 0 ? static_cast<std::size_t>(n) : 0;
  m_nNextFill = size;
  return n >= 0;
}

bool CFileTool::PeekLine(long pos, std::string_view& line) {
  if (m_pFile == nullptr || pos < 0) return false;
  // A position inside the cached chunk whose line feed is also in the chunk is served without a
  // read.
  if (pos >= m_lChunkStart && pos < m_lChunkStart + static_cast<long>(m_nChunkLength)) {
    std::size_t offset = static_cast<std::size_t>(pos - m_lChunkStart);
    const char* begin = m_Chunk.data() + offset;
    const void* end = std::memchr(begin, '\n', m_nChunkLength - offset);
    if (end != nullptr) {
      line = std::string_view(begin, static_cast<const char*>(end) - begin + 1);
      return true;
    }
  }
  // Reading on from where the last chunk ended grows the read-ahead; a jump
  // elsewhere (a probe of the search) starts small again.
  bool sequential = pos == m_lChunkStart + static_cast<long>(m_nChunkLength) && m_nChunkLength > 0;
  // For example, after a 4096-byte fill, reading on from its end asks for 8192 bytes, then 16384,
  // up to the 65536 clamp.
  std::size_t size = sequential ? m_nNextFill * 2 : kFirstFill;
  for (;;) {
    if (!Fill(pos, size) || m_nChunkLength == 0) return false;
    const char* begin = m_Chunk.data();
    const void* end = std::memchr(begin, '\n', m_nChunkLength);
    if (end != nullptr) {
      line = std::string_view(begin, static_cast<const char*>(end) - begin + 1);
      return true;
    }
    // A chunk shorter than requested reached the end of the file without a line feed, so the text
    // there is not a complete line.
    if (m_nChunkLength < size) return false;  // unterminated last line
    if (size >= kMaxFill) break;
    size *= 2;
  }
  // A line longer than the read-ahead.
  m_strLongLine.assign(m_Chunk.data(), m_nChunkLength);
  long next = pos + static_cast<long>(m_nChunkLength);
  char block[8192];
  for (;;) {
    ssize_t n = ReadAt(Descriptor(), block, sizeof block, next);
    // Reaching the end of the file before a line feed gives false, as for a short unterminated
    // tail.
    if (n <= 0) return false;
    const void* end = std::memchr(block, '\n', static_cast<std::size_t>(n));
    if (end != nullptr) {
      m_strLongLine.append(block, static_cast<const char*>(end) - block + 1);
      line = m_strLongLine;
      return true;
    }
    m_strLongLine.append(block, static_cast<std::size_t>(n));
    next += n;
  }
}

const char* CFileTool::GetLine(Cursor& cursor) {
  if (!cursor.IsValid() || m_pFile == nullptr) return "";
  long pos = cursor.GetPos();
  std::string_view line;
  if (!PeekLine(pos, line)) return "";
  const char* result;
  // The caller's buffer is used when the line and its terminating NUL fit. Otherwise the result
  // lives in m_strLongLine, copied there unless PeekLine already built the line there.
  if (m_pBuffer != nullptr && static_cast<long>(line.size()) < m_lSize) {
    std::memcpy(m_pBuffer, line.data(), line.size());
    m_pBuffer[line.size()] = '\0';
    result = m_pBuffer;
  } else {
    if (line.data() != m_strLongLine.data()) m_strLongLine.assign(line.data(), line.size());
    result = m_strLongLine.c_str();
  }
  // The cursor and m_lFilePos move past the line feed, to the start of the next record.
  m_lFilePos = pos + static_cast<long>(line.size());
  cursor.SetPos(m_lFilePos);
  return result;
}

int CFileTool::GetFields(Cursor& cursor, std::list<std::string>& fields, const char* separators) {
  const char* line = GetLine(cursor);
  // No line (invalid cursor, closed file, end of file or read error) clears fields and returns 0.
  if (*line == '\0') {
    fields.clear();
    return 0;
  }
  return ParseFields(line, fields, separators);
}

int CFileTool::ParseFields(const char* line, std::list<std::string>& fields,
                           const char* separators) {
  if (line == nullptr || *line == '\0' || separators == nullptr || *separators == '\0') return 0;
  // The list's nodes and strings are reused: a walk over many records reads
  // each into the same list without allocating.
  bool anyText = false;
  std::size_t count = 0;
  auto slot = fields.begin();
  const char* fieldStart = line;
  for (const char* p = line; *p != '\0'; ++p) {
    // Every separator ends a field, including the line feed when it is in separators; text after
    // the last separator is not counted.
    if (std::strchr(separators, *p) == nullptr) continue;
    if (p != fieldStart) anyText = true;
    if (slot == fields.end()) {
      fields.emplace_back(fieldStart, p - fieldStart);
    } else {
      slot->assign(fieldStart, p - fieldStart);
      ++slot;
    }
    ++count;
    fieldStart = p + 1;
  }
  fields.erase(slot, fields.end());
  // A line of separators only, such as ",,\n", counts as no record: fields are cleared and 0 is
  // returned.
  if (!anyText) fields.clear();
  return static_cast<int>(count == 0 || !anyText ? 0 : count);
}

std::string_view CFileTool::StampField(std::string_view line) {
  // The stamp is the text before the first comma or line feed; a line with neither gives an empty
  // view.
  std::string_view::size_type end = line.find_first_of(",\n");
  return end == std::string_view::npos ? std::string_view() : line.substr(0, end);
}

bool CFileTool::GetFileDateTime(DBDateTime& date) {
  // Read afresh: the first line is what another tool rewrites on rotation.
  DropCache();
  std::string_view line;
  if (!PeekLine(0, line)) return false;
  std::string_view stamp = StampField(line);
  if (stamp.empty()) return false;
  return date.Init(std::string(stamp).c_str());
}

// Scans backwards in 16 KiB blocks for the last line feed at an offset below end, and returns -1
// if there is none or a read fails. For the 4-byte file "a\nb\n", LastNewlineBefore(4) is 3 and
// LastNewlineBefore(3) is 1.
long CFileTool::LastNewlineBefore(long end) {
  char block[16384];
  for (long at = end; at > 0;) {
    long from = std::max(0L, at - static_cast<long>(sizeof block));
    ssize_t n = ReadAt(Descriptor(), block, static_cast<std::size_t>(at - from), from);
    if (n <= 0) return -1;
    const void* hit = memrchr(block, '\n', static_cast<std::size_t>(n));
    if (hit != nullptr) return from + (static_cast<const char*>(hit) - block);
    at = from;
  }
  return -1;
}

bool CFileTool::GetLastDateTime(DBDateTime& date) {
  if (m_pFile == nullptr) return false;
  // Walk complete lines backwards from the end; an unterminated tail is no record.
  long newline = LastNewlineBefore(GetSize());
  // Up to 64 complete lines are tried, newest first, so a few damaged last lines do not hide the
  // latest stamp. If none of them is valid, the first line's stamp is used.
  for (int i = 0; i < kProbeLines && newline >= 0; ++i) {
    long start = LastNewlineBefore(newline) + 1;
    // Only the first kStampLength + 1 bytes of a line are read: room for a stamp of that length
    // plus the separator that ends it.
    char head[DBDateTime::kStampLength + 1];
    std::size_t want = std::min<std::size_t>(sizeof head, static_cast<std::size_t>(newline - start + 1));
    ssize_t n = ReadAt(Descriptor(), head, want, start);
    if (n > 0) {
      std::string_view stamp = StampField(std::string_view(head, static_cast<std::size_t>(n)));
      if (!stamp.empty() && IsStamp(stamp)) return date.Init(std::string(stamp).c_str());
    }
    newline = start - 1;
  }
  return GetFileDateTime(date);
}

long CFileTool::GetLastLineLength() {
  if (m_pFile == nullptr) return 0;
  long newline = LastNewlineBefore(GetSize());
  if (newline < 0) return 0;
  // The length includes the line feed: for "a\nbc\n" it is 4 - 1 = 3.
  return newline - LastNewlineBefore(newline);
}

long CFileTool::GetCompleteSize() {
  if (m_pFile == nullptr) return 0;
  // This is the size up to and including the last line feed, and 0 for a file without one (-1 +
  // 1).
  return LastNewlineBefore(GetSize()) + 1;
}

// Returns pos itself when the byte before it is a line feed; otherwise it returns the start of the
// next line, or limit when no line begins before limit.
long CFileTool::NextLineStart(long pos, long limit) {
  if (pos <= 0) return 0;
  char block[4096];
  long at = pos - 1;
  while (at < limit) {
    ssize_t n = ReadAt(Descriptor(), block, sizeof block, at);
    if (n <= 0) return limit;
    const void* end = std::memchr(block, '\n', static_cast<std::size_t>(n));
    if (end != nullptr) return at + (static_cast<const char*>(end) - block) + 1;
    at += n;
  }
  return limit;
}

bool CFileTool::FindValidStampAtOrAfter(long pos, long limit, long& lineStart,
                                        std::string_view& stamp) {
  std::string_view line;
  // At most 64 lines are tried, so a long run of damaged lines makes the probe give up instead of
  // scanning far.
  for (int i = 0; i < kProbeLines && pos < limit; ++i) {
    if (!PeekLine(pos, line)) return false;
    std::string_view field = StampField(line);
    if (IsStamp(field)) {
      lineStart = pos;
      stamp = field;
      return true;
    }
    pos += static_cast<long>(line.size());
  }
  return false;
}

CFileTool::SearchResult CFileTool::Search(long startPos, const DBDateTime& from,
                                          const DBDateTime* to, long& found) {
  if (m_pFile == nullptr) return SearchResult::kNotFound;
  long low = startPos < 0 ? 0 : startPos;
  // An empty from skips the binary search, and the linear scan then starts at startPos.
  if (!from.IsEmpty()) {
    // Invariant: low is a line start not past the first record >= from,
    // high is a line start holding such a record, or the end of the file.
    long high = GetSize();
    // Each round roughly halves the window; a 1,000,000-byte file needs about four probes (500000,
    // 250000, 125000, 62500) before the linear scan.
    while (high - low > kLinearWindow) {
      long mid = low + (high - low) / 2;
      long probe = NextLineStart(mid, high);
      long lineStart = 0;
      std::string_view stamp;
      // A probe that finds no valid stamp ends the narrowing early. The linear scan from low still
      // reaches the same record, only after reading more lines.
      if (probe >= high || !FindValidStampAtOrAfter(probe, high, lineStart, stamp)) break;
      if (CompareStamp(stamp, from) < 0)
        low = lineStart;
      else
        high = lineStart;
    }
  }
  std::string_view line;
  for (long pos = low; PeekLine(pos, line); pos += static_cast<long>(line.size())) {
    std::string_view field = StampField(line);
    // A damaged record has no time and so lies in no range; taking it as the
    // range's start would make a query fail over a record outside it, and
    // only when it happens to fall in the part of the file read line by line.
    if (!IsStamp(field) || CompareStamp(field, from) < 0) continue;
    // The first valid record not below from decides the result: within to it is found, and beyond
    // to the range is empty in this file.
    if (to == nullptr || CompareStamp(field, *to) <= 0) {
      found = pos;
      return SearchResult::kFound;
    }
    return SearchResult::kAboveTo;
  }
  return SearchResult::kNotFound;
}

Cursor CFileTool::FindFirst(const Cursor& start, const char* from, const char* to) {
  Cursor result(start);
  if (!start.IsValid() || m_pFile == nullptr) return result;
  DBDateTime fromBound(from);
  DBDateTime toBound(to);
  long found = 0;
  switch (Search(start.GetPos(), fromBound, &toBound, found)) {
    case SearchResult::kFound:
      result.SetPos(found);
      return result;
    case SearchResult::kAboveTo:
      // kAboveTo gives an invalid cursor, while kNotFound returns the start cursor unchanged so
      // the caller can go on to the next file.
      return Cursor();
    case SearchResult::kNotFound:
      break;
  }
  return result;
}

int CFileTool::GetRecordCount(Cursor& cursor, DBDateTime from, DBDateTime to) {
  cursor = FindFirst(cursor, from.c_str(), to.c_str());
  if (!cursor.IsValid() || m_pFile == nullptr) return 0;
  int count = 0;
  long pos = cursor.GetPos();
  std::string_view line;
  while (PeekLine(pos, line)) {
    pos += static_cast<long>(line.size());
    // Counting stops at the first blank, damaged or out-of-range line, and the cursor is left
    // after that line, because pos has already passed it.
    if (IsBlankRecord(line)) break;
    std::string_view stamp = StampField(line);
    if (!IsStamp(stamp) || CompareStamp(stamp, from) < 0 || CompareStamp(stamp, to) > 0) break;
    ++count;
  }
  cursor.SetPos(pos);
  m_lFilePos = pos;
  return count;
}

long CFileTool::GetSize() {
  if (m_pFile == nullptr) return 0;
  // Flushing first makes st_size include what the stream still holds in its buffer.
  std::fflush(m_pFile);
  struct stat st;
  if (fstat(Descriptor(), &st) != 0) return 0;
  return static_cast<long>(st.st_size);
}

// Cuts the file back to just after its last line feed, or to 0 when it has none, so a line left
// short by a failed write is gone before the next append. For example, "a\nbc" is truncated to 2
// bytes.
bool CFileTool::DropUnterminatedTail(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  long end = static_cast<long>(st.st_size);
  if (end == 0) return true;
  char last = 0;
  if (ReadAt(fd, &last, 1, end - 1) != 1) return false;
  if (last == '\n') return true;
  char block[4096];
  long keep = 0;
  for (long at = end; at > 0 && keep == 0;) {
    long from = std::max(0L, at - static_cast<long>(sizeof block));
    ssize_t n = ReadAt(fd, block, static_cast<std::size_t>(at - from), from);
    if (n <= 0) return false;
    for (ssize_t i = n - 1; i >= 0; --i) {
      if (block[i] == '\n') {
        keep = from + i + 1;
        break;
      }
    }
    at = from;
  }
  return ftruncate(fd, static_cast<off_t>(keep)) == 0;
}

bool CFileTool::Append(const char* text) {
  if (m_pFile == nullptr || text == nullptr) return false;
  // The stream is flushed first so that no bytes it buffered land after the direct write on the
  // descriptor.
  if (std::fflush(m_pFile) != 0) return false;
  int fd = Descriptor();
  DropCache();
  if (!DropUnterminatedTail(fd)) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  // st holds the size after the tail was dropped, which is the point a partial write is cut back
  // to.
  std::size_t length = std::strlen(text);
  if (length == 0) return true;
  // One write of the whole text, so a crash leaves at most this line cut short.
  ssize_t n;
  do {
    n = write(fd, text, length);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(length)) return true;
  // After a partial write the file is truncated to its earlier size; false is returned whether or
  // not the truncation succeeds.
  if (n > 0 && ftruncate(fd, st.st_size) != 0) {
    // The short line stays; the next append drops it as an unterminated tail.
  }
  return false;
}

// Empties the file by opening its name with mode "w" while this stream is closed. It reopens the
// stream only if it was open before and returns whether it is open now.
bool CFileTool::ClearFile() {
  bool wasOpen = IsOpen();
  Close();
  if (!m_strName.empty()) {
    FILE* file = OpenLogFile(m_strName, "w");
    if (file != nullptr) {
      std::fclose(file);
    } else {
      ReportRefusedLink();
    }
  }
  if (wasOpen) Reopen();
  return IsOpen();
}

// Keeps only the bytes from m_lFilePos on; a position of 0 or less keeps everything and succeeds
// without work. The tail goes into a temporary file with the original permission bits, which then
// replaces the file, and the stream is reopened on it at position 0.
bool CFileTool::RewriteFromCurPos() {
  if (m_pFile == nullptr) return false;
  long pos = m_lFilePos;
  if (pos <= 0) return true;
  std::fflush(m_pFile);
  int fd = Descriptor();
  struct stat st;
  if (fstat(fd, &st) != 0) return false;

  hbt::SReplaceOptions options;
  options.Mode = st.st_mode & 07777;
  std::string error;
  const auto copyTail = [fd, pos](int tempFd) { return hbt::CopyFileTail(fd, pos, tempFd); };
  if (!hbt::ReplaceFile(m_strName, options, copyTail, &error)) {
    hbt::CDebug::Trace(hbt::levelError, "%s\n", error.c_str());
    return false;
  }
  Close();
  Reopen();
  return true;
}

bool CFileTool::GetNextFileDateTime(Cursor& cursor, DBDateTime& date) {
  // With fewer than two files there is no next one. The next file is read through its own small
  // tool, so this tool's stream and cache stay as they are.
  if (cursor.GetFileList().size() < 2) return false;
  Cursor next(cursor);
  next.SetNextFileAsFirst();
  char buffer[256];
  CFileTool tool(buffer, sizeof buffer, "r");
  if (!tool.Init(next)) return false;
  return tool.GetFileDateTime(date);
}
