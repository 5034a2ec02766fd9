/*
 * Replaces a file's contents whole: it writes a temporary file in the same directory, sets its
 * owner and mode, syncs it, renames it over the target and then syncs the directory. A failure at
 * any step before the rename removes the temporary and leaves the target untouched. The
 * temporary's name is the target's base name between dots, followed by six random characters.
 * RemoveReplacementLeftovers matches that name to clear files left by an interrupted replace.
 * CopyFileTail copies from an offset to the end of a file.
 */
#include "Unix/FileReplace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "HBT.h"
#include "Unix/FileDescriptor.h"

namespace hbt {
namespace {

constexpr char kRandomPart[] = "XXXXXX";
constexpr std::size_t kRandomLength = sizeof kRandomPart - 1;

struct SPathParts {
  tstring Directory;
  tstring Base;
};

SPathParts SplitPath(const tstring& path) {
  const tstring::size_type slash = path.rfind('/');
  // A bare name lives in the current directory, and a slash at 0 keeps the root: "/x" gives "/"
  // and "x".
  if (slash == tstring::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// For example, "/a/b.conf" gives ".b.conf.", so the temporary starts with a dot and carries the
// target's name.
tstring TemporaryPrefix(const SPathParts& parts) { return "." + parts.Base + "."; }

// "<what> <path>: <reason>", from errno as it stands.
tstring Describe(const char* what, const tstring& path) {
  // errno is taken before any other call can change it.
  const int reason = errno;
  tstring text = what;
  text += ' ';
  text += path;
  text += ": ";
  text += ::strerror(reason);
  return text;
}

// The temporary file, removed unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(tstring name) : m_name(std::move(name)) {}
  ~TemporaryFile() {
    if (!m_name.empty()) ::unlink(m_name.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const tstring& Name() const { return m_name; }
  // An empty name marks a temporary that was renamed into place, which the destructor must not
  // unlink.
  void Keep() { m_name.clear(); }

 private:
  tstring m_name;
};

// The rename is durable only once the directory is synced. The new contents
// are in place when this fails, so it is worth a warning but not a failure.
void SyncDirectory(const tstring& directory) {
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.IsOpen() || ::fsync(dir.Get()) != 0) {
    CDebug::Trace(levelWarn, "%s\n", Describe("Cannot sync directory", directory).c_str());
  }
}

bool RefuseOddTarget(const tstring& path, tstring* error) {
  struct stat existing;
  // A missing target passes, because the rename creates it; a link passes too, because rename
  // replaces the link itself.
  if (::lstat(path.c_str(), &existing) != 0) return false;
  if (S_ISREG(existing.st_mode) || S_ISLNK(existing.st_mode)) return false;
  errno = EINVAL;
  *error = Describe("Not a regular file:", path);
  return true;
}

void GiveAway(int fd, const SFileOwner& owner, const tstring& path) {
  // When the effective user and group already match, there is no chown call that could fail.
  if (owner.User == ::geteuid() && owner.Group == ::getegid()) return;
  if (::fchown(fd, owner.User, owner.Group) != 0) {
    CDebug::Trace(levelWarn, "%s\n", Describe("Cannot keep the owner of", path).c_str());
  }
}

bool IsLeftoverName(const char* name, const tstring& prefix) {
  // A name counts as a leftover only when it is the prefix followed by exactly six letters or
  // digits.
  if (::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char* random = name + prefix.size();
  if (::strlen(random) != kRandomLength) return false;
  for (const char* c = random; *c != '\0'; ++c) {
    const bool alphanumeric =
        (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
    if (!alphanumeric) return false;
  }
  return true;
}

}  // namespace

bool ReplaceFile(const tstring& path, const SReplaceOptions& options,
                 const FileContentWriter& write, tstring* error) {
  if (RefuseOddTarget(path, error)) return false;
  const SPathParts parts = SplitPath(path);
  // For example, "/a/b.conf" gives "/a/.b.conf.XXXXXX", and mkostemp fills in the X's.
  tstring pattern = parts.Directory + "/" + TemporaryPrefix(parts) + kRandomPart;
  // mkostemp creates with O_EXCL: it never opens through a link someone
  // planted under the temporary name.
  FileDescriptor file(::mkostemp(&pattern[0], O_CLOEXEC));
  if (!file.IsOpen()) {
    *error = Describe("Cannot create a temporary file for", path);
    return false;
  }
  // From here on, every early return unlinks the temporary.
  TemporaryFile temporary(pattern);

  if (options.Owner) GiveAway(file.Get(), *options.Owner, path);
  // After the owner: a change of owner may clear the set-id bits.
  if (::fchmod(file.Get(), options.Mode & 07777) != 0) {
    *error = Describe("Cannot set the mode of", temporary.Name());
    return false;
  }
  // The writer must leave errno set when it fails, because Describe reads errno for the reason.
  if (!write(file.Get())) {
    *error = Describe("Cannot write", temporary.Name());
    return false;
  }
  // The data is on disk before the rename, so a crash leaves either the old contents or the
  // complete new ones.
  if (::fsync(file.Get()) != 0) {
    *error = Describe("Cannot sync", temporary.Name());
    return false;
  }
  if (!file.Close()) {
    *error = Describe("Cannot close", temporary.Name());
    return false;
  }
  if (::rename(temporary.Name().c_str(), path.c_str()) != 0) {
    *error = Describe("Cannot replace", path);
    return false;
  }
  // The temporary name no longer exists after the rename, so nothing is left to unlink.
  temporary.Keep();
  SyncDirectory(parts.Directory);
  return true;
}

bool ReplaceFile(const tstring& path, const SReplaceOptions& options, const tstring& content,
                 tstring* error) {
  return ReplaceFile(
      path, options, [&content](int fd) { return WriteAll(fd, content.data(), content.size()); },
      error);
}

bool CopyFileTail(int from, off_t offset, int to) {
  char block[65536];
  for (;;) {
    // pread leaves the descriptor's own file offset unchanged.
    const ssize_t got = ::pread(from, block, sizeof block, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(to, block, static_cast<std::size_t>(got))) return false;
    offset += got;
  }
}

std::vector<tstring> RemoveReplacementLeftovers(const tstring& path) {
  std::vector<tstring> removed;
  const SPathParts parts = SplitPath(path);
  const tstring prefix = TemporaryPrefix(parts);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(parts.Directory.c_str()), ::closedir);
  if (!dir) return removed;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!IsLeftoverName(entry->d_name, prefix)) continue;
    struct stat info;
    // Links are not followed, so a link or directory under a matching name is skipped.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    // Removed paths are returned to the caller; a failed removal is only traced.
    if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) {
      removed.push_back(parts.Directory + "/" + entry->d_name);
    } else {
      CDebug::Trace(levelWarn, "%s\n",
                    Describe("Cannot remove", parts.Directory + "/" + entry->d_name).c_str());
    }
  }
  return removed;
}

}  // namespace hbt
