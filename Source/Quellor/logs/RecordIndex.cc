#include "RecordIndex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kReadSize = 1 << 20;
constexpr std::size_t kHeadBytes = 64;
constexpr long kTailBytes = 256;

ssize_t ReadAt(int fd, char* data, std::size_t size, long pos) {
  for (;;) {
    ssize_t n = pread(fd, data, size, static_cast<off_t>(pos));
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads exactly size bytes at pos.
bool ReadAll(int fd, char* data, std::size_t size, long pos) {
  while (size > 0) {
    ssize_t n = ReadAt(fd, data, size, pos);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    pos += n;
  }
  return true;
}

// Field 0 of a line as the log splits it: up to the first "," or line feed.
std::string_view StampOf(const char* line, std::size_t length) {
  std::size_t end = 0;
  while (end < length && line[end] != ',' && line[end] != '\n') ++end;
  return std::string_view(line, end);
}

bool IsCompleteStamp(std::string_view stamp) {
  return stamp.size() == DBDateTime::kStampLength &&
         DBDateTime::IsValidText(stamp.data(), stamp.size());
}

bool InRange(const char* stamp, const DBDateTime& from, const DBDateTime& to) {
  return DBDateTime::ComparePrefix(stamp, DBDateTime::kStampLength, from.Text().data(),
                                   from.Text().size()) >= 0 &&
         DBDateTime::ComparePrefix(stamp, DBDateTime::kStampLength, to.Text().data(),
                                   to.Text().size()) <= 0;
}

// The offset just past the first line end at or after pos, read through
// buffer; -1 when the file ends (or cannot be read) before one.
long LineEndAfter(int fd, long pos, long size, std::vector<char>& buffer) {
  while (pos < size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<long>(size - pos, static_cast<long>(buffer.size())));
    const ssize_t n = ReadAt(fd, buffer.data(), want, pos);
    if (n <= 0) return -1;
    const void* end = std::memchr(buffer.data(), '\n', static_cast<std::size_t>(n));
    if (end != nullptr) return pos + (static_cast<const char*>(end) - buffer.data()) + 1;
    pos += n;
  }
  return -1;
}

}  // namespace

void CRecordIndex::Forget() {
  m_device = 0;
  m_inode = 0;
  m_modified = {};
  m_indexedEnd = 0;
  m_head.clear();
  m_tail.clear();
  m_blocks.clear();
}

void CRecordIndex::AddLine(const char* line, std::size_t length, long start) {
  if (m_blocks.empty() || m_blocks.back().lines >= kLinesPerBlock) {
    m_blocks.emplace_back();
    m_blocks.back().start = start;
  }
  Block& block = m_blocks.back();
  const std::string_view stamp = StampOf(line, length);
  if (!IsCompleteStamp(stamp)) {
    block.clean = false;
  } else if (block.lines == 0) {
    std::memcpy(block.low, stamp.data(), sizeof block.low);
    std::memcpy(block.high, stamp.data(), sizeof block.high);
  } else {
    if (std::memcmp(stamp.data(), block.low, sizeof block.low) < 0)
      std::memcpy(block.low, stamp.data(), sizeof block.low);
    if (std::memcmp(stamp.data(), block.high, sizeof block.high) > 0)
      std::memcpy(block.high, stamp.data(), sizeof block.high);
  }
  // A block's bounds come from clean lines only; a block that is not clean
  // is never passed over whole, so its bounds are not read.
  ++block.lines;
}

bool CRecordIndex::IndexFrom(int fd, long start, long size) {
  // No larger than what is left to read: appends since the last use are
  // usually one record.
  std::vector<char> buffer(
      static_cast<std::size_t>(std::clamp<long>(size - start, 1, static_cast<long>(kReadSize))));
  long pos = start;
  while (pos < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<long>(size - pos, static_cast<long>(buffer.size())));
    ssize_t n = ReadAt(fd, buffer.data(), want, pos);
    if (n <= 0) break;
    const char* data = buffer.data();
    std::size_t used = 0;
    for (;;) {
      const void* end = std::memchr(data + used, '\n', static_cast<std::size_t>(n) - used);
      if (end == nullptr) break;
      const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(end) - (data + used)) + 1;
      AddLine(data + used, length, pos + static_cast<long>(used));
      used += length;
    }
    if (used == 0) {
      // A line longer than the buffer: only its stamp and its end matter,
      // so it is read through in pieces, however long it is. A file cut by
      // a power failure may end in one without an end.
      char head[DBDateTime::kStampLength + 1];
      const std::size_t headLength = std::min(sizeof head, static_cast<std::size_t>(n));
      std::memcpy(head, data, headLength);
      const long next = LineEndAfter(fd, pos + n, size, buffer);
      if (next < 0) break;
      AddLine(head, headLength, pos);
      pos = next;
      continue;
    }
    pos += static_cast<long>(used);
  }
  m_indexedEnd = pos;
  return ReadTail(fd, m_tail);
}

bool CRecordIndex::ReadTail(int fd, std::string& tail) const {
  const long start = std::max(0L, m_indexedEnd - kTailBytes);
  tail.assign(static_cast<std::size_t>(m_indexedEnd - start), '\0');
  return ReadAll(fd, tail.data(), tail.size(), start);
}

bool CRecordIndex::StillDescribes(int fd, const struct stat& st) {
  if (m_indexedEnd == 0) return false;
  if (st.st_dev != m_device || st.st_ino != m_inode) return false;
  if (static_cast<long>(st.st_size) < m_indexedEnd) return false;
  // Appends always add bytes: a change without growth is a rewrite.
  const bool changed =
      st.st_mtim.tv_sec != m_modified.tv_sec || st.st_mtim.tv_nsec != m_modified.tv_nsec;
  if (changed && static_cast<long>(st.st_size) == m_indexedEnd) return false;
  std::string head(m_head.size(), '\0');
  if (!ReadAll(fd, head.data(), head.size(), 0) || head != m_head) return false;
  std::string tail;
  return ReadTail(fd, tail) && tail == m_tail;
}

bool CRecordIndex::Update(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const long size = static_cast<long>(st.st_size);
  if (!StillDescribes(fd, st)) {
    Forget();
    m_modified = st.st_mtim;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_head.assign(static_cast<std::size_t>(std::min<long>(size, kHeadBytes)), '\0');
    if (!ReadAll(fd, m_head.data(), m_head.size(), 0)) {
      Forget();
      return false;
    }
    if (!IndexFrom(fd, 0, size)) {
      Forget();
      return false;
    }
    return true;
  }
  m_modified = st.st_mtim;
  if (size == m_indexedEnd) return true;
  // The last block may still be filling: index it again with what follows.
  long start = m_indexedEnd;
  if (!m_blocks.empty() && m_blocks.back().lines < kLinesPerBlock) {
    start = m_blocks.back().start;
    m_blocks.pop_back();
  }
  if (!IndexFrom(fd, start, size)) {
    Forget();
    return false;
  }
  return true;
}

long long CRecordIndex::SkipInBlock(int fd, std::size_t index, long& pos, const DBDateTime& from,
                                    const DBDateTime& to, long long limit) {
  const Block& block = m_blocks[index];
  const long end = index + 1 < m_blocks.size() ? m_blocks[index + 1].start : m_indexedEnd;
  std::string bytes(static_cast<std::size_t>(end - block.start), '\0');
  if (!ReadAll(fd, bytes.data(), bytes.size(), block.start)) return 0;
  long long skipped = 0;
  bool reached = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t newline = bytes.find('\n', at);
    if (newline == std::string::npos) break;
    const long lineStart = block.start + static_cast<long>(at);
    const std::size_t length = newline + 1 - at;
    if (lineStart == pos) reached = true;
    if (reached) {
      if (skipped >= limit) break;
      const std::string_view stamp = StampOf(bytes.data() + at, length);
      if (!IsCompleteStamp(stamp) || !InRange(stamp.data(), from, to)) break;
      ++skipped;
      pos = lineStart + static_cast<long>(length);
    }
    at = newline + 1;
  }
  return skipped;
}

long long CRecordIndex::SkipRecordsInRange(int fd, long& pos, const DBDateTime& from,
                                           const DBDateTime& to, long long limit) {
  if (limit <= 0 || pos < 0 || fd < 0 || !Update(fd)) return 0;
  if (pos >= m_indexedEnd || m_blocks.empty()) return 0;

  auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), pos,
                                [](long p, const Block& b) { return p < b.start; });
  std::size_t index = static_cast<std::size_t>(after - m_blocks.begin()) - 1;
  // The block holding pos: its lines from pos on, one by one.
  long long skipped = SkipInBlock(fd, index, pos, from, to, limit);
  const long blockEnd = index + 1 < m_blocks.size() ? m_blocks[index + 1].start : m_indexedEnd;
  if (pos != blockEnd) return skipped;
  // Whole blocks inside the range.
  for (++index; index < m_blocks.size(); ++index) {
    const Block& block = m_blocks[index];
    if (limit - skipped < block.lines || !block.clean || !InRange(block.low, from, to) ||
        !InRange(block.high, from, to))
      break;
    skipped += block.lines;
    pos = index + 1 < m_blocks.size() ? m_blocks[index + 1].start : m_indexedEnd;
  }
  // The last, partly: its lines one by one.
  if (index < m_blocks.size() && skipped < limit)
    skipped += SkipInBlock(fd, index, pos, from, to, limit - skipped);
  return skipped;
}
