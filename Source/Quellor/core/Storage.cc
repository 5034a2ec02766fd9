// The settings store of the device libraries and drivers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QuellorApp.h"

namespace {

const char kSuiteSection[] = "HBT";
// Written by each plug-in's probe with the bytes its probe received.
const char kProbeBytesKey[] = "LastReadByteCount";
const char kDriverKeyPrefix[] = "Device_DLL_";

// A driver path such as "lib/libOrtivo.so" means one beside the program, not
// one under whatever directory the daemon was started from. A bare file
// name stays a library name for the system's search.
bool IsRelativeFilePath(const std::string& value) {
  return !value.empty() && value[0] != '/' && value.find('/') != std::string::npos;
}
}  // namespace

hbt::tstring CQuellorApp::GetString(const char* key) const {
  std::string value = m_Settings.GetString(kSuiteSection, key, "");
  if (key != nullptr && std::strncmp(key, kDriverKeyPrefix, sizeof kDriverKeyPrefix - 1) == 0 &&
      IsRelativeFilePath(value)) {
    std::string rest = value;
    while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
    return m_strBaseDir + rest;
  }
  return value;
}

hbt::tstring CQuellorApp::GetString(const char* section, const char* key) const {
  return m_Settings.GetString(section, key, "");
}

void CQuellorApp::SetString(const char* key, const char* value) const {
  if (key != nullptr && std::strcmp(key, kProbeBytesKey) == 0 && value != nullptr) {
    m_lProbeBytes = std::max(m_lProbeBytes, std::strtol(value, nullptr, 10));
  }
  m_Settings.WriteString(kSuiteSection, key, value);
}
