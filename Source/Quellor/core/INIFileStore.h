// Whole-file access for the settings file: read it at once, replace it at
// once. A replacement is atomic: a crash, a kill or a full disk at any moment
// leaves the old contents or the new ones, never a mixture or a stub.
#ifndef QUELLOR_CORE_INIFILESTORE_H
#define QUELLOR_CORE_INIFILESTORE_H

#include <cstddef>
#include <string>
#include <vector>

namespace ini {

enum class ReadResult { kRead, kMissing, kFailed };

// The largest settings file that is read; a larger one fails to read (a
// wrong path, a device or a runaway file must not eat the daemon's memory),
// and no write makes one.
constexpr std::size_t kMaxFileSize = 64UL * 1024 * 1024;

// Reads the whole file. When forUpdate is set the file must also be
// writable. *error explains kFailed.
ReadResult ReadWholeFile(const std::string& path, bool forUpdate, std::string* content,
                         std::string* error);

// Writes content to a temporary file in the file's directory with the
// file's owner and mode (a new file gets 0666 less the umask), syncs it and
// renames it over the file; a symbolic link is followed, not replaced. On
// failure the file is untouched, the temporary file is removed, and *error
// says what failed.
bool ReplaceWholeFile(const std::string& path, const std::string& content, std::string* error);

// Removes the temporary files that interrupted replacements of the file
// left behind, and returns their names. Only for when nothing else can be
// replacing the file (start-up).
std::vector<std::string> RemoveRewriteLeftovers(const std::string& path);

}  // namespace ini

#endif
