/*
 * Owns one descriptor and closes the old one whenever it is replaced. Close forgets the descriptor
 * before closing it, so a failed close is never retried. WriteAll keeps writing until every byte
 * is out.
 */
#include "Unix/FileDescriptor.h"

#include <errno.h>
#include <unistd.h>

namespace hbt {

void FileDescriptor::Reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

bool FileDescriptor::Close() {
  const int fd = m_fd;
  m_fd = -1;
  return fd < 0 || ::close(fd) == 0;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, next, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of zero bytes would never make progress, so it fails with EIO.
    if (written == 0) {
      errno = EIO;
      return false;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace hbt
