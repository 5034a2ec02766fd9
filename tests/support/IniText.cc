/*
 * Builds an INI text in memory. Sections and their keys are kept in vectors, so Text writes them
 * in the order they were first set. Every lookup is a linear scan with exact name comparison.
 */
#include "support/IniText.h"

namespace quellor {
namespace test {

IniText& IniText::Set(const std::string& section, const std::string& key,
                      const std::string& value) {
  for (Section& s : m_sections) {
    if (s.Name != section) continue;
    // Replacing a value keeps the key in its place. A new key goes to the end of its section.
    for (auto& entry : s.Keys) {
      if (entry.first == key) {
        entry.second = value;
        return *this;
      }
    }
    s.Keys.emplace_back(key, value);
    return *this;
  }
  // An unknown section is appended together with its first key.
  m_sections.push_back(Section{section, {{key, value}}});
  return *this;
}

IniText& IniText::SetShutdown(const std::string& section, const std::string& osDelay,
                              const std::string& upsDelay) {
  return Set(section, "Shutdown_Enabled", "true")
      .Set(section, "Shutdown_OS_Delay", osDelay)
      .Set(section, "Shutdown_UPS_Delay", upsDelay);
}

// Removing the last key leaves the section in place, so Text still writes its "[Name]" line. An
// unknown section or key changes nothing.
IniText& IniText::Remove(const std::string& section, const std::string& key) {
  for (Section& s : m_sections) {
    if (s.Name != section) continue;
    for (auto it = s.Keys.begin(); it != s.Keys.end(); ++it) {
      if (it->first == key) {
        s.Keys.erase(it);
        break;
      }
    }
  }
  return *this;
}

std::string IniText::Get(const std::string& section, const std::string& key) const {
  for (const Section& s : m_sections) {
    if (s.Name != section) continue;
    for (const auto& entry : s.Keys) {
      if (entry.first == key) return entry.second;
    }
  }
  // A key that was set to "" cannot be told from one that was never set.
  return std::string();
}

std::string IniText::Text() const {
  std::string text;
  for (const Section& s : m_sections) {
    text += "[" + s.Name + "]\n";
    for (const auto& entry : s.Keys) text += entry.first + "=" + entry.second + "\n";
  }
  return text;
}

}  // namespace test
}  // namespace quellor
