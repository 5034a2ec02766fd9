#include "TraceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// O_NONBLOCK only keeps a FIFO planted at the path from blocking the open;
// it is cleared again once the file is known to be a regular one.
FILE* OpenTraceFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                                    O_NONBLOCK,
                  S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  struct stat st;
  int failure = 0;
  if (::fstat(fd, &st) != 0) {
    failure = errno;
  } else if (!S_ISREG(st.st_mode)) {
    failure = EINVAL;
  } else if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 ||
             ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    ::close(fd);
    errno = failure;
    return nullptr;
  }
  FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return file;
}
