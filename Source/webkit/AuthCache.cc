// Successful password checks, remembered for a short while. The key of an
// entry is an HMAC-SHA-256, under a random key of this process, of the user
// name and the password: the clear password is never kept, and the table
// cannot be turned back into passwords without the process's key.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <array>
#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "Internal.h"

namespace webkit {
namespace {

using Clock = std::chrono::steady_clock;
using Digest = std::array<unsigned char, 32>;

constexpr std::chrono::seconds kRemembered(60);
constexpr std::size_t kMaxEntries = 256;

struct Cache {
  bool keyed = false;
  std::array<unsigned char, 32> key{};
  std::map<Digest, Clock::time_point> entries;   // digest -> when checked
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

bool MakeKey(Cache& cache) {
  if (cache.keyed) return true;
  std::size_t filled = 0;
  while (filled < cache.key.size()) {
    const ssize_t n = ::getrandom(cache.key.data() + filled, cache.key.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  cache.keyed = true;
  return true;
}

// False when no digest can be made; nothing is remembered then.
bool DigestOf(Cache& cache, const char* user, const char* password, Digest& out) {
  if (!MakeKey(cache)) return false;
  // The name cannot hold a NUL, so "name NUL password" is unambiguous.
  std::string message(user);
  message += '\0';
  message += password;
  unsigned int length = 0;
  const unsigned char* done =
      HMAC(EVP_sha256(), cache.key.data(), static_cast<int>(cache.key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(),
           &length);
  explicit_bzero(&message[0], message.size());
  return done != nullptr && length == out.size();
}

}  // namespace

bool AuthCacheHolds(const char* user, const char* password) {
  Cache& cache = TheCache();
  if (cache.entries.empty()) return false;
  Digest digest;
  if (!DigestOf(cache, user, password, digest)) return false;
  auto it = cache.entries.find(digest);
  if (it == cache.entries.end()) return false;
  if (Clock::now() - it->second >= kRemembered) {
    cache.entries.erase(it);
    return false;
  }
  return true;
}

void AuthCacheRemember(const char* user, const char* password) {
  Cache& cache = TheCache();
  Digest digest;
  if (!DigestOf(cache, user, password, digest)) return;
  const Clock::time_point now = Clock::now();
  if (cache.entries.size() >= kMaxEntries) {
    for (auto it = cache.entries.begin(); it != cache.entries.end();) {
      it = now - it->second >= kRemembered ? cache.entries.erase(it) : std::next(it);
    }
    if (cache.entries.size() >= kMaxEntries) cache.entries.clear();
  }
  cache.entries[digest] = now;
}

void AuthCacheClear() { TheCache().entries.clear(); }

std::size_t AuthCacheSize() { return TheCache().entries.size(); }

}  // namespace webkit
