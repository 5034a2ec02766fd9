/*
 * Maps an fopen mode onto open flags, opens the name by descriptor while refusing a symbolic link,
 * then wraps the descriptor in a stdio stream.
 */
#include "LogFileOpen.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

FILE* OpenLogFile(const std::string& name, const std::string& mode) {
  if (mode.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  const bool update = mode.find('+') != std::string::npos;
  int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  std::string streamMode;
  switch (mode[0]) {
    case 'r':
      flags |= update ? O_RDWR : O_RDONLY;
      // Only the base letter and "+" reach fdopen; creation, truncation and append already come
      // from the open flags.
      streamMode = "r";
      break;
    case 'w':
      flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      streamMode = "w";
      break;
    case 'a':
      flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      streamMode = "a";
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  if (update) streamMode += '+';
  const int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, streamMode.c_str());
  if (file == nullptr) {
    // close may overwrite errno, so fdopen's error is kept and restored for the caller.
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return file;
}
