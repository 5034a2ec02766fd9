// A private temporary directory that is removed with everything in it.
#ifndef QUELLOR_TESTS_SUPPORT_SCRATCHDIR_H
#define QUELLOR_TESTS_SUPPORT_SCRATCHDIR_H

#include <sys/types.h>

#include <string>

namespace quellor {
namespace test {

class ScratchDir {
 public:
  // Under $TMPDIR (or /tmp), named after the prefix. Throws std::system_error.
  explicit ScratchDir(const std::string& prefix = "quellor");
  ~ScratchDir();

  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Absolute, without a trailing "/".
  const std::string& Path() const { return m_path; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const;

  void Write(const std::string& name, const std::string& content) const;
  // A "#!/bin/sh" script of the body, with the mode; its File(name).
  // Throws std::system_error.
  std::string WriteScript(const std::string& name, const std::string& body, mode_t mode) const;
  // The whole file, or "" when it cannot be read.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string m_path;
};

}  // namespace test
}  // namespace quellor

#endif
