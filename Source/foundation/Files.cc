#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HBT.h"

namespace hbt {

const char* GetDirectorySeparator() { return "/"; }

const char* GetDLLExtension() { return "so"; }

bool CreateDirectory(const char* path) {
  if (path == nullptr) return false;
  if (::mkdir(path, 0770) == 0) return true;
  if (errno != EEXIST) return false;
  // Something already holds the name; only a directory (or a link to one)
  // serves the caller, who is about to put files in it.
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

tstring GetShortName(const char* path) { return path != nullptr ? tstring(path) : tstring(); }

tstring GetCwd() {
  char buffer[256];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return tstring();
  return tstring(buffer);
}

}  // namespace hbt
