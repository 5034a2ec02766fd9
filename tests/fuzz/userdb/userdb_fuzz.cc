// The user database file, as arbitrary bytes, through the reader the
// daemon runs at start-up. A file it refuses leaves the database as it was;
// a file it takes is written back as a file that reads the same, and a
// second round trip changes nothing (what is read is what is kept).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "webkit.h"

// The reader names each line it refuses: a fuzzer would print millions.
void defaultErrorHandler(int, char_t*) {}

namespace {

std::string g_scratch;
void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) std::abort();
}

// The database the daemon starts with before it reads its file.
void StartDatabase() {
  umClose();
  if (umOpen() != 0 || umAddGroup("Admin", -1, AM_BASIC, 1, 0) != 0 ||
      umAddUserHashed("admin", "$5$rounds=1000$fuzzsalt$x", "Admin", 1, 0) != 0)
    std::abort();
}

const std::string& Scratch() {
  static const std::string dir = [] {
    // Every commit is synced to disk: in memory, where the machine has it,
    // that costs little and the fuzzer runs many times faster.
    char shm[] = "/dev/shm/quellor-userdb-fuzz-XXXXXX";
    char tmp[] = "/tmp/quellor-userdb-fuzz-XXXXXX";
    char* pattern = access("/dev/shm", W_OK) == 0 ? shm : tmp;
    if (mkdtemp(pattern) == nullptr) std::abort();
    g_scratch = pattern;
    std::atexit(RemoveScratch);
    return g_scratch;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  const std::string input = Scratch() + "/input.db";
  const std::string first = Scratch() + "/first.db";
  const std::string second = Scratch() + "/second.db";
  StartDatabase();
  const std::string before = [&] {
    if (umCommit(first.c_str()) != 0) std::abort();
    return ReadAll(first);
  }();
  WriteAll(input, std::string(reinterpret_cast<const char*>(data), size));
  if (umRestore(input.c_str()) != 0) {
    if (umCommit(second.c_str()) != 0 || ReadAll(second) != before)
      std::abort();   // a refused file changed the database
    return 0;
  }
  if (umCommit(first.c_str()) != 0) std::abort();
  const std::string written = ReadAll(first);
  StartDatabase();
  if (umRestore(first.c_str()) != 0) std::abort();   // what was written cannot be read back
  if (umCommit(second.c_str()) != 0 || ReadAll(second) != written)
    std::abort();   // a round trip changed the database
  for (const char* user = umGetFirstUser(); user != nullptr; user = umGetNextUser(user))
    if (!umUserExists(user) || umGetUserGroup(user) == nullptr) std::abort();
  return 0;
}
