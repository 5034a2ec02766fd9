#include "INIFileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "HBT.h"

namespace ini {
namespace {

// Settings files are small; the bound keeps a wrong path (a device, a
// runaway file) from eating the daemon's memory.
constexpr off_t kMaxFileSize = 64L * 1024 * 1024;

std::string Describe(const char* what, const std::string& path) {
  std::string text = what;
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(errno);
  return text;
}

// A file descriptor closed on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return m_fd; }
  // Closes now so that a failing close (a late write error) is seen.
  bool Close() {
    int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

// A temporary file removed unless it was renamed into place.
class TemporaryName {
 public:
  explicit TemporaryName(std::string name) : m_name(std::move(name)) {}
  ~TemporaryName() {
    if (!m_name.empty()) ::unlink(m_name.c_str());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  const std::string& name() const { return m_name; }
  void Release() { m_name.clear(); }

 private:
  std::string m_name;
};

// The file that is really replaced: a symbolic link is followed so that the
// link stays a link.
std::string ResolveTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

void SplitPath(const std::string& path, std::string* directory, std::string* base) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *directory = ".";
    *base = path;
  } else {
    *directory = slash == 0 ? "/" : path.substr(0, slash);
    *base = path.substr(slash + 1);
  }
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool WriteAll(int fd, const std::string& content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// Makes the rename itself durable. The new contents are already in place
// when this fails, so it is worth a trace but not a failure.
void SyncDirectory(const std::string& directory) {
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) {
    hbt::CDebug::Trace(hbt::levelWarn, "%s\n", Describe("Cannot sync directory", directory).c_str());
  }
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, bool forUpdate, std::string* content,
                         std::string* error) {
  content->clear();
  FileDescriptor file(::open(path.c_str(), (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ENOENT) return ReadResult::kMissing;
    *error = Describe("Cannot open", path);
    return ReadResult::kFailed;
  }
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      *error = Describe("Cannot read", path);
      return ReadResult::kFailed;
    }
    if (got == 0) break;
    content->append(buffer, static_cast<std::size_t>(got));
    if (content->size() > static_cast<std::size_t>(kMaxFileSize)) {
      errno = EFBIG;
      *error = Describe("Too large", path);
      content->clear();
      return ReadResult::kFailed;
    }
  }
  return ReadResult::kRead;
}

bool ReplaceWholeFile(const std::string& path, const std::string& content, std::string* error) {
  std::string target = ResolveTarget(path);
  std::string directory, base;
  SplitPath(target, &directory, &base);

  struct stat existing;
  bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    errno = EINVAL;
    *error = Describe("Not a regular file:", target);
    return false;
  }

  std::string pattern = directory + "/." + base + ".XXXXXX";
  int fd = ::mkostemp(&pattern[0], O_CLOEXEC);
  if (fd < 0) {
    *error = Describe("Cannot create a temporary file for", target);
    return false;
  }
  FileDescriptor file(fd);
  TemporaryName temporary(pattern);

  if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
      ::fchown(file.get(), existing.st_uid, existing.st_gid) != 0) {
    // Only root may give a file away; a writer that may write the file but
    // not own it still gets its update, under its own name.
    hbt::CDebug::Trace(hbt::levelWarn, "%s\n",
                       Describe("Cannot keep the owner of", target).c_str());
  }
  // After the owner: a change of owner may clear the set-id bits.
  mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());
  if (::fchmod(file.get(), mode) != 0) {
    *error = Describe("Cannot set the mode of", temporary.name());
    return false;
  }
  if (!WriteAll(file.get(), content)) {
    *error = Describe("Cannot write", temporary.name());
    return false;
  }
  if (::fsync(file.get()) != 0) {
    *error = Describe("Cannot sync", temporary.name());
    return false;
  }
  if (!file.Close()) {
    *error = Describe("Cannot close", temporary.name());
    return false;
  }
  if (::rename(temporary.name().c_str(), target.c_str()) != 0) {
    *error = Describe("Cannot replace", target);
    return false;
  }
  temporary.Release();
  SyncDirectory(directory);
  return true;
}

}  // namespace ini
