// Reader of the "messages" file: the layout of a compiled message table,
// little-endian. A u32 block count; that many 12-byte blocks (lowest code,
// highest code, file offset of the first entry); per code of a block, one
// entry: u16 length of the whole entry, u16 flags (ignored), then
// zero-terminated, zero-padded 8-bit text with CR LF line ends.
#ifndef QUELLOR_CORE_MESSAGEFILE_H
#define QUELLOR_CORE_MESSAGEFILE_H

#include <string>

#include "HBT.h"

// The text of the code with its CR LF pairs made single line feeds, or false
// when the file cannot be read, holds no block for the code, or is cut short
// before its entry.
//
// The file is read once and kept while its size, time stamp and inode stay
// the same.
bool ReadMessageText(const std::string& path, hbt::DWORD code, std::string* text);

// Forgets the kept file, for a caller that rewrites it faster than its time
// stamp can show.
void ForgetMessageFile();

#endif
