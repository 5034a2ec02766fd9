// The messages-file reader and the filling of a message's placeholders over
// an arbitrary file: whatever the file holds, a look-up ends, reads nothing
// outside what it was given, and gives either no text or a text that stops
// at its entry's zero byte and fits in an entry.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "MessageFile.h"
#include "QLRException.h"

namespace {

// The scratch directory goes when the run ends.
std::string g_scratch;
void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

class FuzzHost : public CQLRExceptionHost {
 public:
  explicit FuzzHost(std::string dir) : m_dir(std::move(dir)) {}
  const char* GetBaseDir() const override { return m_dir.c_str(); }
  void SetLastErrorStr(const char*) override {}

 private:
  std::string m_dir;
};

std::string& Dir() {
  static std::string dir = [] {
    // Memory-backed when possible: every run writes a file.
    std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                          "/quellor-messages-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    g_scratch = made;
    std::atexit(RemoveScratch);
    return std::string(made) + "/";
  }();
  return dir;
}

hbt::DWORD U32At(const std::uint8_t* data, std::size_t size, std::size_t at) {
  if (at + 4 > size) return 0;
  return static_cast<hbt::DWORD>(data[at]) | static_cast<hbt::DWORD>(data[at + 1]) << 8 |
         static_cast<hbt::DWORD>(data[at + 2]) << 16 | static_cast<hbt::DWORD>(data[at + 3]) << 24;
}

void CheckText(const std::string& text) {
  if (text.find('\0') != std::string::npos || text.size() > 0xffff) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzHost host(Dir());
  const std::string path = Dir() + "messages";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  ForgetMessageFile();

  // The codes the file's first blocks name, around their edges, and one
  // taken from the input's tail, so that the fuzzer reaches real entries.
  const hbt::DWORD lowest = U32At(data, size, 4);
  const hbt::DWORD codes[] = {lowest, lowest + 1, U32At(data, size, 8),
                              U32At(data, size, 16) + 1, size >= 4 ? U32At(data, size, size - 4) : 0};
  const std::size_t count = sizeof codes / sizeof codes[0];
  for (std::size_t i = 0; i < count; ++i) {
    std::string text;
    if (ReadMessageText(path, codes[i], &text)) CheckText(text);
  }

  // The daemon's own use: the text of an error code, placeholders filled.
  CQLRException::SetHost(&host);
  for (std::size_t i = 0; i < 2; ++i) {
    // Codes with an empty upper half are system error numbers, not messages.
    const int code = static_cast<int>(codes[i] | 0x00010000u);
    CQLRException error(code, 3, "%2 first", "second %1", "%3%3");
    std::string text;
    error.GetText(text);
    CheckText(text.substr(0, text.find('\0')));
  }
  CQLRException::SetHost(nullptr);
  return 0;
}
