/*
 * Finds a code's text in a compiled message table by keeping the whole file in memory and walking
 * that copy as a stream. FileContent holds the bytes of one file under a mutex and reads them
 * again only when the path, device, inode, size or modification time differ from what it kept.
 * ReadMessageText copies those bytes and opens them with fmemopen. It then uses FindBlock to pick
 * the block whose code range holds the code, seeks to the block's first entry, skips the entries
 * of the lower codes, and reads the wanted one. ForgetMessageFile empties the kept copy, so the
 * next read opens the file again.
 */
#include "MessageFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
typedef std::unique_ptr<std::FILE, FileCloser> File;

// Little-endian: the bytes 0x34 then 0x12 give 0x1234.
bool ReadU16(std::FILE* file, hbt::DWORD* value) {
  unsigned char bytes[2];
  if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
  *value = static_cast<hbt::DWORD>(bytes[0] | (bytes[1] << 8));
  return true;
}

bool ReadU32(std::FILE* file, hbt::DWORD* value) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
  *value = static_cast<hbt::DWORD>(bytes[0]) | static_cast<hbt::DWORD>(bytes[1]) << 8 |
           static_cast<hbt::DWORD>(bytes[2]) << 16 | static_cast<hbt::DWORD>(bytes[3]) << 24;
  return true;
}

struct Block {
  hbt::DWORD lowest = 0;
  hbt::DWORD highest = 0;
  hbt::DWORD offset = 0;
};

// Reads the count and then the blocks in file order, stopping at the first whose range holds the
// code, so with overlapping ranges the earlier block wins. With blocks 1..99 and 100..199, code
// 150 stops at the second block.
bool FindBlock(std::FILE* file, hbt::DWORD code, Block* found) {
  hbt::DWORD count;
  if (!ReadU32(file, &count)) return false;
  for (hbt::DWORD i = 0; i < count; ++i) {
    Block block;
    // The blocks lie one after the other: once one cannot be read, neither
    // can any later one.
    if (!ReadU32(file, &block.lowest) || !ReadU32(file, &block.highest) ||
        !ReadU32(file, &block.offset)) {
      return false;
    }
    if (block.lowest <= code && code <= block.highest) {
      *found = block;
      return true;
    }
  }
  return false;
}

// An entry's length counts its own two length bytes, so after reading them, length - 2 bytes are
// left to skip. A length below 4 cannot hold the flags and fails the walk.
bool SkipEntries(std::FILE* file, hbt::DWORD count) {
  for (hbt::DWORD i = 0; i < count; ++i) {
    hbt::DWORD length;
    if (!ReadU16(file, &length) || length < 4) return false;
    if (std::fseek(file, static_cast<long>(length) - 2, SEEK_CUR) != 0) return false;
  }
  return true;
}

// A CR is dropped only when an LF follows it: "a\r\nb" gives "a\nb", while a lone CR stays.
std::string WithSingleLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Every report reads its text from the file, and some reports repeat on
// every page view: the file is read once and kept, and read again only when
// it changed on disk (a stat instead of an open and a dozen reads).
struct CachedFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec modified{};
  std::string content;
};

bool SameFile(const CachedFile& cached, const struct stat& now) {
  return cached.device == now.st_dev && cached.inode == now.st_ino &&
         cached.size == now.st_size && cached.modified.tv_sec == now.st_mtim.tv_sec &&
         cached.modified.tv_nsec == now.st_mtim.tv_nsec;
}

std::mutex g_CacheGuard;
// Only one file is kept; a read of another path replaces it.
CachedFile g_Cached;

// The file's content, or false when it cannot be read.
bool FileContent(const std::string& path, std::string* content) {
  // The lock is held across the stat, the read and the copy out, so a caller never gets a
  // half-replaced copy.
  std::lock_guard<std::mutex> lock(g_CacheGuard);
  CachedFile& cached = g_Cached;
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return false;
  if (cached.path != path || !SameFile(cached, now)) {
    std::ifstream in(path, std::ios::binary);
    // An open that fails leaves the kept copy as it was.
    if (!in) return false;
    cached.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    cached.path = path;
    cached.device = now.st_dev;
    cached.inode = now.st_ino;
    cached.size = now.st_size;
    cached.modified = now.st_mtim;
  }
  *content = cached.content;
  return true;
}

}  // namespace

void ForgetMessageFile() {
  std::lock_guard<std::mutex> lock(g_CacheGuard);
  g_Cached = CachedFile();
}

bool ReadMessageText(const std::string& path, hbt::DWORD code, std::string* text) {
  std::string content;
  // An empty file counts as unreadable, so fmemopen is never given a zero size.
  if (!FileContent(path, &content) || content.empty()) return false;
  // The stream works on the local copy, and the cache may change meanwhile; file is declared after
  // content, so it is closed before that buffer goes away.
  File file(::fmemopen(&content[0], content.size(), "rb"));
  if (!file) return false;
  Block block;
  if (!FindBlock(file.get(), code, &block)) return false;
  if (std::fseek(file.get(), static_cast<long>(block.offset), SEEK_SET) != 0) return false;
  // FindBlock ensures lowest <= code, so this count cannot wrap. For code 105 in a block starting
  // at 100, five entries are skipped.
  if (!SkipEntries(file.get(), code - block.lowest)) return false;
  hbt::DWORD length, flags;
  if (!ReadU16(file.get(), &length) || !ReadU16(file.get(), &flags) || length < 4) return false;
  std::string raw(length - 4, '\0');
  std::size_t got = std::fread(&raw[0], 1, raw.size(), file.get());
  // A short read keeps what arrived. An entry of exactly 4 bytes has no text, reads 0 bytes and
  // gives false too.
  if (got == 0) return false;
  raw.resize(got);
  // Cuts at the first zero, dropping the terminator and the padding.
  raw.resize(raw.find('\0') == std::string::npos ? raw.size() : raw.find('\0'));
  *text = WithSingleLineFeeds(raw);
  return true;
}
