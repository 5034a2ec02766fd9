#include "MessageFile.h"

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
typedef std::unique_ptr<std::FILE, FileCloser> File;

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

bool SkipEntries(std::FILE* file, hbt::DWORD count) {
  for (hbt::DWORD i = 0; i < count; ++i) {
    hbt::DWORD length;
    if (!ReadU16(file, &length) || length < 4) return false;
    if (std::fseek(file, static_cast<long>(length) - 2, SEEK_CUR) != 0) return false;
  }
  return true;
}

std::string WithSingleLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

bool ReadMessageText(const std::string& path, hbt::DWORD code, std::string* text) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  Block block;
  if (!FindBlock(file.get(), code, &block)) return false;
  if (std::fseek(file.get(), static_cast<long>(block.offset), SEEK_SET) != 0) return false;
  if (!SkipEntries(file.get(), code - block.lowest)) return false;
  hbt::DWORD length, flags;
  if (!ReadU16(file.get(), &length) || !ReadU16(file.get(), &flags) || length < 4) return false;
  std::string raw(length - 4, '\0');
  std::size_t got = std::fread(&raw[0], 1, raw.size(), file.get());
  if (got == 0) return false;
  raw.resize(got);
  raw.resize(raw.find('\0') == std::string::npos ? raw.size() : raw.find('\0'));
  *text = WithSingleLineFeeds(raw);
  return true;
}
