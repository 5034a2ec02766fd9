// Whole-file reads and writes by path, and the names in a directory: for
// tests that look at files the code under test wrote (or must not have).
#ifndef QUELLOR_TESTS_SUPPORT_FILETEXT_H
#define QUELLOR_TESTS_SUPPORT_FILETEXT_H

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace quellor {
namespace test {

// Replaces the file's contents; bytes as given.
inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The whole file, or "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The entries of the directory other than "." and "..", in no set order.
inline std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Until the directory holds a second entry (a writer's temporary file beside
// its target, say); false after 300 s, which only a writer that never makes
// one reaches (a rewrite of megabytes on a machine loaded far beyond its
// cores took over 30 s).
inline bool WaitForSecondName(const std::string& directory) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (std::chrono::steady_clock::now() < deadline) {
    if (NamesIn(directory).size() > 1) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

}  // namespace test
}  // namespace quellor

#endif
