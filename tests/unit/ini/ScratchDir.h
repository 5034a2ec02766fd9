// A fresh directory for one test, removed with everything in it; and a
// capture of the trace output.
#ifndef QUELLOR_TESTS_UNIT_INI_SCRATCHDIR_H
#define QUELLOR_TESTS_UNIT_INI_SCRATCHDIR_H

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HBT.h"

// Each object makes its own directory under /tmp with mkdtemp, which replaces the six X to make
// the name unique. Copying is deleted, so exactly one object removes the directory.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/quellor-ini-XXXXXX";
    m_path = ::mkdtemp(pattern);
  }
  // rm -rf runs through the shell with the path in single quotes and removes everything inside.
  ~ScratchDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

  // Entries come in readdir's order, which is unspecified, without . and ..; a directory that
  // cannot be opened gives an empty list.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(m_path.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(dir);
    }
    return names;
  }

 private:
  std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sends the trace output to a file for the life of the object.
class TraceCapture {
 public:
  // Sets the level to levelInfo and points the trace output at a freshly truncated file. The
  // destructor points the output back at stderr but leaves the level as set.
  explicit TraceCapture(const std::string& path) : m_path(path) {
    hbt::CDebug::SetTraceLevel(hbt::levelInfo);
    hbt::CDebug::SetDefaultOutput(std::fopen(path.c_str(), "w"));
  }
  ~TraceCapture() { hbt::CDebug::SetDefaultOutput(stderr); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Rereads the file each call, so it holds only what has reached the file so far.
  std::string Text() const { return ReadFile(m_path); }

 private:
  std::string m_path;
};

#endif
