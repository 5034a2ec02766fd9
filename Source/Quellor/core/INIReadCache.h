// The settings file's text as last read, kept while the file is unchanged.
// The main loop asks for a few settings on every pass; with the text kept,
// each ask costs a stat of the file instead of an open, two reads and a
// close. A file counts as changed when its device, inode, size, change time
// or modification time differ, so a replacement (the daemon's own writes
// rename a new file into place) or an edit by another process is read anew
// at once; a file changed in the last few seconds is always read, as file
// times are too coarse to tell two quick edits of the same size apart.
//
// The main loop reads the same few settings several times in each pass. A
// LookupPass spans such a burst: a file looked at once inside it is taken
// as it stands for the rest of it, without another stat. The daemon's own
// writes end that trust at once (ForgetFile); an edit by another process is
// seen by the first read after the burst.
#ifndef QUELLOR_CORE_INIREADCACHE_H
#define QUELLOR_CORE_INIREADCACHE_H

#include <string>

#include "INIFileStore.h"

namespace ini {

// ReadWholeFile for reading only (see INIFileStore.h), through the cache.
// A file that was read once and then fails to read (made unreadable or too
// large while the daemon runs) gives the text last read, so the settings in
// force, the shutdown actions among them, never fall back to their defaults
// on the way; the failure is traced once, when it begins.
ReadResult ReadForLookup(const std::string& path, std::string* content, std::string* error);

// Makes the file's next read look at it anew. Every write of the file calls
// it.
void ForgetFile(const std::string& path);
// The text this process just wrote to the file: what stays in force should
// the file fail to read afterwards.
void KeepWritten(const std::string& path, const std::string& content);

// While one lives (they nest), a file is looked at once. Hold it for one
// burst of work, never across a wait for clients or timers: an edit made
// by hand meanwhile is seen only after it ends.
class LookupPass {
 public:
  LookupPass();
  ~LookupPass();
  LookupPass(const LookupPass&) = delete;
  LookupPass& operator=(const LookupPass&) = delete;
};

}  // namespace ini

#endif
