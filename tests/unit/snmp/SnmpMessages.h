// The texts of the service's errors for the SNMP tests, from the built
// "messages" file, and the reports shown to users.
#ifndef QUELLOR_TESTS_UNIT_SNMP_SNMPMESSAGES_H
#define QUELLOR_TESTS_UNIT_SNMP_SNMPMESSAGES_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QLRException.h"
#include "support/DaemonLauncher.h"

namespace snmp_test {

constexpr const char kEncodingErrorText[] = "Error: An SNMP value could not be encoded or decoded.\n";
constexpr const char kAgentErrorText[] = "Error: The SNMP trap agent cannot be set up.\n";
constexpr const char kNoDeviceText[] = "Error: No UPS is connected.\n";

class Messages : public CQLRExceptionHost {
 public:
  Messages() : m_base(quellor::test::BinDir() + "/") { CQLRException::SetHost(this); }
  ~Messages() override { CQLRException::SetHost(nullptr); }
  const char* GetBaseDir() const override { return m_base.c_str(); }
  void SetLastErrorStr(const char* text) override { shown.push_back(text != nullptr ? text : ""); }

  // What was shown to users, in order.
  std::vector<std::string> shown;

 private:
  std::string m_base;
};

// The text of the CQLRException that work throws, or "<nothing thrown>".
inline std::string ThrownText(const std::function<void()>& work) {
  try {
    work();
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    hbt::tstring text;
    error->GetText(text);
    return error->GetPrefix() + text;
  }
  return "<nothing thrown>";
}

}  // namespace snmp_test

#endif
