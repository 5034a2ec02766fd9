/*
 * Owns a uniquely named temporary directory for a test. The constructor creates it with mkdtemp,
 * and the destructor removes it with all its contents, ignoring any error. Every other method
 * resolves a name relative to the directory through File, so names may include subdirectories that
 * already exist.
 */
#include "support/ScratchDir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace quellor {
namespace test {

ScratchDir::ScratchDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. With prefix "quellor" the pattern is "/tmp/quellor.XXXXXX",
  // and mkdtemp replaces the six X's.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" +
                        prefix + ".XXXXXX";
  // mkdtemp rewrites the pattern in place, so it needs a writable buffer that ends in a NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  m_path = buffer.data();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::string ScratchDir::File(const std::string& name) const { return m_path + "/" + name; }

void ScratchDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out << content;
  // Checked after writing, so a file that could not be opened is caught here too. The stream gives
  // no errno, so EIO is reported.
  if (!out) throw std::system_error(EIO, std::generic_category(), "write " + File(name));
}

std::string ScratchDir::WriteScript(const std::string& name, const std::string& body,
                                    mode_t mode) const {
  // The mode is applied after writing, so the file briefly exists with the default mode.
  Write(name, "#!/bin/sh\n" + body);
  if (::chmod(File(name).c_str(), mode) != 0) {
    throw std::system_error(errno, std::generic_category(), "chmod " + File(name));
  }
  return File(name);
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream content;
  // A file that failed to open leaves the content empty, which gives "".
  content << in.rdbuf();
  return content.str();
}

bool ScratchDir::Exists(const std::string& name) const {
  std::error_code ignored;
  // symlink_status counts a dangling symbolic link as existing, and an error reads as missing.
  return std::filesystem::exists(std::filesystem::symlink_status(File(name), ignored));
}

}  // namespace test
}  // namespace quellor
