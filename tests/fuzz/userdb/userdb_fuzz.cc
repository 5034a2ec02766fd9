// The user database file, as arbitrary bytes, through the reader the
// daemon runs at start-up. A file it refuses leaves the database as it was;
// a file it takes is written back as a file that reads the same, and a
// second round trip changes nothing (what is read is what is kept). Every
// walk over users, groups and access limits it leaves ends, meeting each
// name once.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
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

// Walks first..next until null; aborts when a name comes round again or
// the walk goes on longer than the file has lines (each entry is a line).
template <typename First, typename Next, typename Check>
void Walk(First first, Next next, Check check, std::size_t lines) {
  std::set<std::string> met;
  for (const char* name = first(); name != nullptr; name = next(name)) {
    if (!met.insert(name).second || met.size() > lines) std::abort();
    check(name);
  }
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
  // The start database's entries, and one per line of the file.
  const std::size_t lines = 2 + static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n'));
  Walk(umGetFirstUser, umGetNextUser, [](const char* user) {
    if (!umUserExists(user) || umGetUserGroup(user) == nullptr) std::abort();
  }, lines);
  Walk(umGetFirstGroup, umGetNextGroup, [](const char* group) {
    if (!umGroupExists(group)) std::abort();
  }, lines);
  Walk(umGetFirstAccessLimit, umGetNextAccessLimit, [](const char* limit) {
    // Each limit is the one its own path finds.
    const char* found = umGetAccessLimit(limit);
    if (umGetAccessLimitGroup(limit) == nullptr || found == nullptr || std::string(found) != limit)
      std::abort();
  }, lines);
  return 0;
}
