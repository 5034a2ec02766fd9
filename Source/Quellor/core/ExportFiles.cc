// Where user-named export files may be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "QuellorApp.h"

namespace {

constexpr std::size_t kMaxFileName = 255;

// One path component the user may choose: no directory, no hidden or
// special name, nothing a shell or a log line would trip over.
bool IsPlainFileName(const char* name) {
  if (name == nullptr || *name == '\0' || *name == '.') return false;
  std::size_t length = std::strlen(name);
  if (length > kMaxFileName) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string CQuellorApp::GetExportPath(const char* name) const {
  return m_strBaseDir + "Export/" + (name != nullptr ? name : "");
}

// The name is tried with an exclusive create, so an existing file (or a
// link planted at the name) is never truncated or removed.
bool CQuellorApp::IsValidFileName(const char* name) {
  if (!IsPlainFileName(name)) return false;
  std::string dir = m_strBaseDir + "Export";
  if (!hbt::CreateDirectory(dir.c_str())) return false;
  std::string path = GetExportPath(name);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  S_IRUSR | S_IWUSR | S_IRGRP);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}
