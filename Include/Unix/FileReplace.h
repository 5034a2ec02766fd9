// Atomic replacement of a whole file: the new contents go to a temporary
// file beside the target, are synced, and are renamed over it. A crash, a
// kill or a full disk at any moment leaves the old file or the new one,
// never a mixture or a stub.
//
// The temporary file is named "." + the target's name + "." + six random
// characters, in the target's directory. A kill between its creation and
// the rename leaves it behind; the owner of the target removes such files
// with RemoveReplacementLeftovers when nothing else can be writing it (at
// start-up).
#ifndef HBT_UNIX_FILEREPLACE_H
#define HBT_UNIX_FILEREPLACE_H

#include <sys/types.h>

#include <functional>
#include <optional>
#include <vector>

#include "DataType.h"

namespace hbt {

struct SFileOwner {
  uid_t User;
  gid_t Group;
};

struct SReplaceOptions {
  // Permission bits of the new file (the umask does not apply).
  mode_t Mode = 0600;
  // Owner to give the new file. Only root may give a file away: a refusal
  // is traced and the file stays the writer's.
  std::optional<SFileOwner> Owner;
};

// Writes the whole new contents through the descriptor; false with errno
// set when that fails.
using FileContentWriter = std::function<bool(int fd)>;

// Replaces path with what write puts into the temporary file. The name is
// replaced as it stands: a symbolic link there is replaced, never followed
// (a caller that means the link's target resolves it first). A target that
// exists but is neither a regular file nor a link is refused. On failure the
// target is untouched, the temporary file is removed, and *error names what
// failed with the system's reason.
bool ReplaceFile(const tstring& path, const SReplaceOptions& options,
                 const FileContentWriter& write, tstring* error);
bool ReplaceFile(const tstring& path, const SReplaceOptions& options, const tstring& content,
                 tstring* error);

// Copies everything from offset to the end of from into to.
bool CopyFileTail(int from, off_t offset, int to);

// Removes the temporary files that interrupted replacements of path left
// (regular files of the pattern above, nothing else) and returns their
// names.
std::vector<tstring> RemoveReplacementLeftovers(const tstring& path);

}  // namespace hbt

#endif
