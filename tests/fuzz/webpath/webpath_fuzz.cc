// The web layer's request path over arbitrary bytes: its canonical form,
// the access limit that governs it, and the file it would serve. No decoded
// path may leave the web directory, and a path that reaches a file of a
// protected area must be governed by that area's limit.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>

#include "Internal.h"
#include "webkit.h"

namespace {

// The scratch directory goes when the run ends.
std::string g_scratch;
void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

std::string g_root;   // real path of the web directory

void WriteFile(const std::string& path, const char* text) { std::ofstream(path) << text; }

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

// The web directory of the daemon in small: public pages, the users' areas
// and the administrators' area, and a file beside the directory that must
// never be served.
void SetUp() {
  char pattern[] = "/tmp/quellor-webpath-fuzz-XXXXXX";
  const char* scratch = mkdtemp(pattern);
  if (scratch == nullptr) std::abort();
  g_scratch = scratch;
  std::atexit(RemoveScratch);
  std::string web = std::string(scratch) + "/web";
  for (const char* dir : {"", "/Contents", "/Admin", "/Admin/sub", "/UPS"})
    mkdir((web + dir).c_str(), 0755);
  WriteFile(web + "/index.asp", "public");
  WriteFile(web + "/quellor.css", "public");
  WriteFile(web + "/Contents/datalog.asp", "users");
  WriteFile(web + "/UPS/variables.asp", "users");
  WriteFile(web + "/Admin/settings.asp", "administrators");
  WriteFile(web + "/Admin/sub/users.asp", "administrators");
  WriteFile(std::string(scratch) + "/secret.txt", "outside");
  char real[PATH_MAX];
  if (realpath(web.c_str(), real) == nullptr) std::abort();
  g_root = real;

  if (bopen(nullptr, 65536, B_USE_MALLOC) != 0 || umOpen() != 0) std::abort();
  if (umAddGroup("Admin", -1, AM_BASIC, 1, 0) != 0 ||
      umAddGroup("User", PRIV_READ, AM_BASIC, 1, 0) != 0)
    std::abort();
  // A cheap hash: the check of a password is not what is fuzzed here.
  if (umAddUserHashed("reader", "$1$salt$nothing", "User", 0, 0) != 0) std::abort();
  for (const char* limit : {"/Contents/", "/UPS/", "/goform/"})
    if (umAddAccessLimit(limit, AM_BASIC, 0, "User") != 0) std::abort();
  if (umAddAccessLimit("/Admin/", AM_BASIC, 0, "Admin") != 0) std::abort();
  websSetDefaultDir(web.c_str());
  websSetDefaultPage("index.asp");
}

void CheckCanonical(const std::string& path) {
  if (path.empty() || path[0] != '/') std::abort();
  if (path.find('\0') != std::string::npos) std::abort();
  if (path.find("//") != std::string::npos) std::abort();
  // No "." or ".." segment survives.
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") std::abort();
    start = end + 1;
  }
}

// The file the default handler would answer for the path, and its limit.
void CheckServedFile(const std::string& path) {
  std::string relative = path;
  if (relative.back() == '/') relative += "index.asp";
  std::string real;
  struct stat st;
  if (!webkit::ResolveWebFile(relative, real, st)) return;
  if (!StartsWith(real, g_root + "/")) std::abort();   // left the web directory
  const char* limit = umGetAccessLimit(path.c_str());
  if (StartsWith(real, g_root + "/Admin/")) {
    // Reached the administrators' area: its limit must govern the path,
    // and a user of another group may not pass it.
    if (limit == nullptr || std::strcmp(limit, "/Admin/") != 0) std::abort();
    if (umUserCanAccessURL("reader", path.c_str())) std::abort();
  }
  if (S_ISREG(st.st_mode) &&
      (StartsWith(real, g_root + "/Contents/") || StartsWith(real, g_root + "/UPS/"))) {
    if (limit == nullptr) std::abort();   // a users' page without a login
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (SetUp(), true);
  (void)ready;
  if (size > 4096) return 0;
  const std::string raw(reinterpret_cast<const char*>(data), size);
  std::string path;
  if (!webkit::CanonicalPath(raw, path)) return 0;
  CheckCanonical(path);
  // Nobody is let past a limit without a user.
  const char* limit = umGetAccessLimit(path.c_str());
  if (limit != nullptr && umUserCanAccessURL("", path.c_str())) std::abort();
  CheckServedFile(path);
  return 0;
}
