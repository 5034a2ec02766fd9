// An owned file descriptor, and the one loop that writes a whole buffer to a
// descriptor.
#ifndef HBT_UNIX_FILEDESCRIPTOR_H
#define HBT_UNIX_FILEDESCRIPTOR_H

#include <cstddef>

namespace hbt {

// A descriptor closed on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return m_fd; }
  bool IsOpen() const { return m_fd >= 0; }
  // Closes the descriptor held (ignoring how the close went) and takes fd.
  void Reset(int fd = -1);
  // Hands the descriptor over to the caller, who closes it.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  // Closes now, so that a failing close (a late write error) is seen; errno
  // tells why on false.
  bool Close();

 private:
  int m_fd;
};

// Writes all size bytes, resuming after signals and short writes. False
// with errno set when a write fails. Async-signal-safe: a child between fork
// and exec may use it.
bool WriteAll(int fd, const void* data, std::size_t size);

}  // namespace hbt

#endif
