// The settings file's text as last read, kept while the file is unchanged.
// The main loop asks for a few settings on every pass; with the text kept,
// each ask costs a stat of the file instead of an open, two reads and a
// close. A file counts as changed when its device, inode, size, change time
// or modification time differ, so a replacement (the daemon's own writes
// rename a new file into place) or an edit by another process is read anew
// at once; a file changed in the last few seconds is always read, as file
// times are too coarse to tell two quick edits of the same size apart.
#ifndef QUELLOR_CORE_INIREADCACHE_H
#define QUELLOR_CORE_INIREADCACHE_H

#include <string>

#include "INIFileStore.h"

namespace ini {

// ReadWholeFile for reading only (see INIFileStore.h), through the cache.
ReadResult ReadForLookup(const std::string& path, std::string* content, std::string* error);

}  // namespace ini

#endif
