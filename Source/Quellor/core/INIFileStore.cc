/*
 * Reads and replaces the settings file as a whole. ReadWholeFile opens it read-write when the
 * caller will update it, refuses one larger than kMaxFileSize both by its stat size and while
 * reading, and tells a missing file apart from other failures. ReplaceWholeFile follows symbolic
 * links and hands the content to hbt::ReplaceFile with the existing file's mode and owner, or 0666
 * less the umask for a new file. RemoveRewriteLeftovers resolves the same target, so it cleans up
 * beside the file that replacements write.
 */
#include "INIFileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "HBT.h"
#include "Unix/FileDescriptor.h"
#include "Unix/FileReplace.h"

namespace ini {
namespace {

std::string Describe(const char* what, const std::string& path) {
  std::string text = what;
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(errno);
  return text;
}

// The file that is really replaced: a symbolic link is followed so that the
// link stays a link.
std::string ResolveTarget(const std::string& path) {
  char resolved[PATH_MAX];
  // When realpath fails, as for a file not yet created, the path is used as given.
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

mode_t CurrentUmask() {
  // The umask can only be read by setting it, so the old mask is put back at once; until then the
  // process mask is 0.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, bool forUpdate, std::string* content,
                         std::string* error) {
  content->clear();
  hbt::FileDescriptor file(::open(path.c_str(), (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC));
  if (!file.IsOpen()) {
    // errno still holds open's error here, so a missing file is reported as kMissing, not as an
    // error.
    if (errno == ENOENT) return ReadResult::kMissing;
    *error = Describe("Cannot open", path);
    return ReadResult::kFailed;
  }
  // A file that is too large is refused before a byte of it is read.
  struct stat info;
  // When fstat fails or the file is no regular file (a device, a pipe), its size is not trusted,
  // and only the check in the loop bounds it.
  if (::fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::size_t>(info.st_size) > kMaxFileSize) {
    errno = EFBIG;
    *error = Describe("Too large", path);
    return ReadResult::kFailed;
  }
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
    if (got < 0) {
      // A read interrupted by a signal is retried.
      if (errno == EINTR) continue;
      *error = Describe("Cannot read", path);
      return ReadResult::kFailed;
    }
    if (got == 0) break;
    content->append(buffer, static_cast<std::size_t>(got));
    // Checked after each append, so at most kMaxFileSize plus one buffer of 8192 bytes is held
    // before the read is refused.
    if (content->size() > kMaxFileSize) {
      errno = EFBIG;
      *error = Describe("Too large", path);
      content->clear();
      return ReadResult::kFailed;
    }
  }
  return ReadResult::kRead;
}

bool ReplaceWholeFile(const std::string& path, const std::string& content, std::string* error) {
  const std::string target = ResolveTarget(path);
  hbt::SReplaceOptions options;
  options.Mode = 0666 & ~CurrentUmask();
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0) {
    // All permission bits are kept, setuid, setgid and sticky included (07777), not only rwx.
    options.Mode = existing.st_mode & 07777;
    options.Owner = hbt::SFileOwner{existing.st_uid, existing.st_gid};
  }
  return hbt::ReplaceFile(target, options, content, error);
}

std::vector<std::string> RemoveRewriteLeftovers(const std::string& path) {
  return hbt::RemoveReplacementLeftovers(ResolveTarget(path));
}

}  // namespace ini
