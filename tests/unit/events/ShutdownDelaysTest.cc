// The check of a shutdown action's two delays, with the shipped message
// texts: the words the Alarm actions page and the start-up show.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QLRException.h"
#include "ShutdownDelays.h"
#include "support/DaemonLauncher.h"
#include "support/ScratchDir.h"

namespace {

// An exception host whose GetBaseDir gives the test binary's directory with a trailing slash,
// where the shipped message texts are found. It installs itself as the host for its lifetime and
// drops the texts meant for users, since the tests read each warning through GetPlainText.
class ShippedMessages : public CQLRExceptionHost {
 public:
  ShippedMessages() : m_dir(quellor::test::BinDir() + "/") { CQLRException::SetHost(this); }
  // The host goes back to null so that no later test reaches this object once it is destroyed.
  ~ShippedMessages() override { CQLRException::SetHost(nullptr); }
  const char* GetBaseDir() const override { return m_dir.c_str(); }
  void SetLastErrorStr(const char*) override {}

 private:
  std::string m_dir;
};

// An empty string stands for "no warning", because CheckShutdownDelays returns a null pointer when
// the delays are acceptable.
std::string Warning(int osDelay, int upsDelay) {
  std::unique_ptr<CQLRException> warning = CheckShutdownDelays("On Battery", osDelay, upsDelay);
  return warning ? warning->GetPlainText() : "";
}

// A delay of -1 means that part of the shutdown is off. With an OS delay of 600, a UPS delay of
// 659 warns and 660 does not, so 660 is where the warnings stop. A UPS delay of 0 against 600
// counts as cutting the power before the shutdown starts.
TEST(ShutdownDelaysTest, WarnsWhenTheUPSCutsThePowerLessThanAMinuteAfterTheOSShutdown) {
  ShippedMessages messages;
  const struct {
    int os, ups;
    const char* says;  // empty: no warning
  } cases[] = {
      {600, -1, ""},
      {-1, 0, ""},
      {-1, -1, ""},
      {600, 660, ""},
      {0, 120, ""},
      {600, 0, "the UPS will cut the power 600 s before the server's shutdown begins"},
      {600, 630, "the UPS will cut the power just 30 s after the server's shutdown begins"},
      {600, 659, "just 59 s after"},
      {30, 30, "just 0 s after"},
  };
  for (const auto& c : cases) {
    const std::string text = Warning(c.os, c.ups);
    if (*c.says == '\0') {
      EXPECT_EQ(text, "") << c.os << "/" << c.ups;
      continue;
    }
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    // rfind from position 0 only matches at the start, so this checks that the text opens with the
    // section name in brackets.
    EXPECT_EQ(text.rfind("[On Battery]", 0), 0u) << text;
    // The advice gives the OS delay plus kHaltAllowanceSeconds as the smallest acceptable UPS
    // delay, which is 600 plus the allowance for most of the cases.
    const std::string advised = "Set Shutdown_UPS_Delay (\"UPS switches off after\") to " +
                                std::to_string(c.os + kHaltAllowanceSeconds) + " or more";
    EXPECT_NE(text.find(advised), std::string::npos) << text;
  }
}

// Low Battery has no OS delay, so it counts as 0 against a UPS delay of 30. Overload would warn,
// but its shutdown is disabled, so it gives null. Bad Battery uses CR LF line endings and is still
// read, so 100/100 warns. A section that is not in the file gives null.
TEST(ShutdownDelaysTest, ASectionIsReadAsItsEventReadsIt) {
  ShippedMessages messages;
  quellor::test::ScratchDir dir("delays");
  dir.Write("Quellor.ini",
            "[On Battery]\nShutdown_Enabled=true\nShutdown_OS_Delay=600\n"
            "[Low Battery]\nShutdown_Enabled=true\nShutdown_UPS_Delay=30\n"
            "[Overload]\nShutdown_Enabled=false\nShutdown_OS_Delay=600\nShutdown_UPS_Delay=0\n"
            "[Bad Battery]\r\nShutdown_Enabled=true\r\nShutdown_OS_Delay=100\r\n"
            "Shutdown_UPS_Delay=100\r\n");
  const std::string ini = dir.File("Quellor.ini");
  // No UPS delay written: no UPS command, nothing to warn of.
  EXPECT_EQ(CheckShutdownSection(ini.c_str(), "On Battery"), nullptr);
  // The OS delay defaults to 0.
  std::unique_ptr<CQLRException> low = CheckShutdownSection(ini.c_str(), "Low Battery");
  ASSERT_NE(low, nullptr);
  EXPECT_NE(low->GetPlainText().find("just 30 s after"), std::string::npos);
  EXPECT_EQ(CheckShutdownSection(ini.c_str(), "Overload"), nullptr);
  EXPECT_NE(CheckShutdownSection(ini.c_str(), "Bad Battery"), nullptr);
  EXPECT_EQ(CheckShutdownSection(ini.c_str(), "Missing"), nullptr);
}

}  // namespace
