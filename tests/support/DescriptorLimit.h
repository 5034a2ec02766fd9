// The descriptors a test that holds many connections open needs, raised
// within the hard limit the machine allows.
#ifndef QUELLOR_TESTS_SUPPORT_DESCRIPTORLIMIT_H
#define QUELLOR_TESTS_SUPPORT_DESCRIPTORLIMIT_H

#include <sys/resource.h>

namespace quellor::test {

// At least `count` descriptors for this process.
inline bool RaiseDescriptorLimit(rlim_t count) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
  if (files.rlim_cur < count && files.rlim_max >= count) {
    files.rlim_cur = count;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) return false;
  }
  return files.rlim_cur >= count;
}

}  // namespace quellor::test

#endif
