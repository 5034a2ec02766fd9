#include "INIReadCache.h"

#include "HBT.h"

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
  // False once the file must be looked at anew (ForgetFile).
  bool current = false;
  std::string content;
  // The lookup pass in which the file was last looked at; 0 for none.
  std::uint64_t lookedAtInPass = 0;
  // The file failed to read and content is the text last read (traced once).
  bool failing = false;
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
  const bool identified = Identify(path, &before);
  if (identified) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_cache.find(path);
    if (it != g_cache.end() && it->second.current && it->second.identity == before && Settled(before)) {
      it->second.lookedAtInPass = g_passNumber;
      *content = it->second.content;
      return ReadResult::kRead;
    }
  }
  const ReadResult result = ReadWholeFile(path, /*forUpdate=*/false, content, error);
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_cache.find(path);
  if (result == ReadResult::kFailed && it != g_cache.end()) {
    if (!it->second.failing) {
      it->second.failing = true;
      hbt::CDebug::Trace(hbt::levelError,
                         "The settings file cannot be read again (%s); the settings last read stay in force\n",
                         error->c_str());
    }
    // Looked at once per pass, as a readable file is.
    it->second.lookedAtInPass = g_passNumber;
    *content = it->second.content;
    return ReadResult::kRead;
  }
  // A missing file is no file: its settings are the defaults, as at start.
  // A file that changed while it was read is kept under its old identity,
  // which the next look no longer matches: it is read again then.
  if (result != ReadResult::kRead || !identified) {
    if (it != g_cache.end()) g_cache.erase(it);
    return result;
  }
  if (it != g_cache.end() && it->second.failing) {
    hbt::CDebug::Trace(hbt::levelWarn, "The settings file %s can be read again\n", path.c_str());
  }
  if (g_cache.size() >= kMaxFiles && it == g_cache.end()) g_cache.clear();
  g_cache[path] = CachedText{before, true, *content, g_passNumber, false};
  return result;
}

void ForgetFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_cache.find(path);
  if (it != g_cache.end()) it->second.current = false;
}

void KeepWritten(const std::string& path, const std::string& content) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_cache.find(path);
  if (it == g_cache.end()) {
    if (g_cache.size() >= kMaxFiles) g_cache.clear();
    it = g_cache.emplace(path, CachedText{}).first;
  }
  it->second.current = false;
  it->second.content = content;
  it->second.lookedAtInPass = 0;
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
