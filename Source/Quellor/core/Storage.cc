// The settings store of the device libraries and drivers.
#include "QuellorApp.h"

namespace {
const char kSuiteSection[] = "HBT";
}

hbt::tstring CQuellorApp::GetString(const char* key) const {
  return m_Settings.GetString(kSuiteSection, key, "");
}

hbt::tstring CQuellorApp::GetString(const char* section, const char* key) const {
  return m_Settings.GetString(section, key, "");
}

void CQuellorApp::SetString(const char* key, const char* value) const {
  m_Settings.WriteString(kSuiteSection, key, value);
}
