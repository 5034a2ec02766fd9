// An INI file under construction: sections and keys in the order first set.
#ifndef QUELLOR_TESTS_SUPPORT_INITEXT_H
#define QUELLOR_TESTS_SUPPORT_INITEXT_H

#include <string>
#include <utility>
#include <vector>

namespace quellor {
namespace test {

class IniText {
 public:
  // Sets or replaces the key (names compared exactly).
  IniText& Set(const std::string& section, const std::string& key, const std::string& value);
  // An alarm section that shuts down: Shutdown_Enabled=true and both delays,
  // given as the texts the file is to hold.
  IniText& SetShutdown(const std::string& section, const std::string& osDelay,
                       const std::string& upsDelay);
  IniText& Remove(const std::string& section, const std::string& key);
  // "" when not set.
  std::string Get(const std::string& section, const std::string& key) const;
  // "[Section]\nKey=Value\n..." for every section.
  std::string Text() const;

 private:
  struct Section {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Keys;
  };
  std::vector<Section> m_sections;
};

}  // namespace test
}  // namespace quellor

#endif
