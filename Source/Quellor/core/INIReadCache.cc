#include "INIReadCache.h"

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>

namespace ini {

namespace {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

struct CachedText {
  FileIdentity identity;
  std::string content;
  // The lookup pass in which the file was last looked at; 0 for none.
  std::uint64_t lookedAtInPass = 0;
};

// A daemon reads one settings file; a handful of paths is plenty, and the
// map is emptied rather than grown past it.
constexpr std::size_t kMaxFiles = 8;

// File times advance in clock ticks of a few milliseconds, so two edits
// within one tick that keep the size look alike. A file changed this
// recently is always read; only one left alone for longer is trusted to
// its identity.
constexpr time_t kSettledSeconds = 2;

std::mutex g_mutex;
std::map<std::string, CachedText> g_cache;
// Nesting depth of the live LookupPass objects, and the number of the
// outermost one (0 while none lives).
int g_passDepth = 0;
std::uint64_t g_passNumber = 0;
std::uint64_t g_lastPassNumber = 0;

bool Identify(const std::string& path, FileIdentity* identity) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  identity->device = info.st_dev;
  identity->inode = info.st_ino;
  identity->size = info.st_size;
  identity->modified = info.st_mtim;
  identity->changed = info.st_ctim;
  return true;
}

bool Settled(const FileIdentity& identity) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const time_t latest = identity.modified.tv_sec > identity.changed.tv_sec
                            ? identity.modified.tv_sec
                            : identity.changed.tv_sec;
  return now.tv_sec - latest > kSettledSeconds;
}

}  // namespace

ReadResult ReadForLookup(const std::string& path, std::string* content, std::string* error) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_cache.find(path);
    if (g_passNumber != 0 && it != g_cache.end() && it->second.lookedAtInPass == g_passNumber) {
      *content = it->second.content;
      return ReadResult::kRead;
    }
  }
  FileIdentity before;
  if (!Identify(path, &before)) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_cache.erase(path);
    return ReadWholeFile(path, /*forUpdate=*/false, content, error);
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_cache.find(path);
    if (it != g_cache.end() && it->second.identity == before && Settled(before)) {
      it->second.lookedAtInPass = g_passNumber;
      *content = it->second.content;
      return ReadResult::kRead;
    }
  }
  const ReadResult result = ReadWholeFile(path, /*forUpdate=*/false, content, error);
  std::lock_guard<std::mutex> lock(g_mutex);
  // A file that changed while it was read is kept under its old identity,
  // which the next look no longer matches: it is read again then.
  if (result != ReadResult::kRead) {
    g_cache.erase(path);
  } else {
    if (g_cache.size() >= kMaxFiles && g_cache.count(path) == 0) g_cache.clear();
    g_cache[path] = CachedText{before, *content, g_passNumber};
  }
  return result;
}

void ForgetFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cache.erase(path);
}

LookupPass::LookupPass() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_passDepth++ == 0) g_passNumber = ++g_lastPassNumber;
}

LookupPass::~LookupPass() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (--g_passDepth == 0) g_passNumber = 0;
}

}  // namespace ini
