// The settings store of the device libraries and drivers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "QuellorApp.h"

namespace {
const char kSuiteSection[] = "HBT";
// Written by each plug-in's probe with the bytes its probe received.
const char kProbeBytesKey[] = "LastReadByteCount";
}

hbt::tstring CQuellorApp::GetString(const char* key) const {
  return m_Settings.GetString(kSuiteSection, key, "");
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
