// The event's set-up from its INI section and its ownership of the actions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <type_traits>
#include <typeinfo>

#include "EventFakes.h"
#include "UPSActionBroadcast.h"
#include "UPSActionLog.h"
#include "UPSActionPaging.h"
#include "UPSActionSNMPTrap.h"
#include "UPSActionSendEmail.h"
#include "UPSActionShutdown.h"
#include "UPSActionSysCmd.h"
#include "UPSEvent.h"
#include "support/ScratchDir.h"

namespace {

using events_test::FakeServices;
using quellor::test::ScratchDir;

// These checks fail the build rather than a test run, so a change that makes events copyable, or
// makes their move able to throw, is caught at compile time.
static_assert(!std::is_copy_constructible_v<CUPSEvent>, "an event is never copied");
static_assert(!std::is_copy_assignable_v<CUPSEvent>, "an event is never copied");
static_assert(std::is_nothrow_move_constructible_v<CUPSEvent>, "the alarm table moves events");

class UPSEventTest : public ::testing::Test {
 protected:
  std::string Ini(const std::string& text) {
    dir.Write("Quellor.ini", text);
    return dir.File("Quellor.ini");
  }
  // Each action is named by its exact dynamic type, so a subclass of a listed action would show as
  // "?" rather than under its base's name.
  std::vector<std::string> KindsOf(const CUPSEvent& event) {
    std::vector<std::string> kinds;
    for (const auto& action : event.GetActions()) {
      // typeid applied to a reference to a polymorphic object reports the dynamic type; applied to
      // the pointer it would report only the pointer's static type.
      const CUPSAction& a = *action;
      if (typeid(a) == typeid(CUPSActionLog)) kinds.push_back("log");
      else if (typeid(a) == typeid(CUPSActionShutdown)) kinds.push_back("shutdown");
      else if (typeid(a) == typeid(CUPSActionBroadcast)) kinds.push_back("broadcast");
      else if (typeid(a) == typeid(CUPSActionSysCmd)) kinds.push_back("command");
      else if (typeid(a) == typeid(CUPSActionPaging)) kinds.push_back("paging");
      else if (typeid(a) == typeid(CUPSActionSendEmail)) kinds.push_back("email");
      else if (typeid(a) == typeid(CUPSActionSNMPTrap)) kinds.push_back("snmp");
      else kinds.push_back("?");
    }
    return kinds;
  }

  ScratchDir dir{"events"};
  FakeServices services;
};

// When the section is absent, Setup still succeeds, with logging on by default. The event takes
// its name from the section argument, not from anything in the file.
TEST_F(UPSEventTest, MissingSectionGivesOnlyTheEventLogAction) {
  CUPSEvent event(services);
  EXPECT_TRUE(event.Setup(1000, Ini("[Other]\nKey=1\n").c_str(), "On Battery"));
  EXPECT_EQ(event.GetName(), "On Battery");
  EXPECT_EQ(KindsOf(event), std::vector<std::string>{"log"});
}

// With logging turned off and nothing else enabled, Setup returns false and leaves no actions
// behind.
TEST_F(UPSEventTest, NothingEnabledGivesNoEvent) {
  CUPSEvent event(services);
  EXPECT_FALSE(event.Setup(1000, Ini("[On Battery]\nLogging_Enabled=false\n").c_str(), "On Battery"));
  EXPECT_TRUE(event.GetActions().empty());
}

// The keys appear in an order unlike the result, which shows that the action order is fixed by the
// code and not by the file. The log action comes first because nothing disables it.
TEST_F(UPSEventTest, ActionsComeInTheFixedOrder) {
  std::string ini = Ini(
      "[On Battery]\n"
      "SystemCommand_Enabled=true\n"
      "Broadcast_Enabled=true\n"
      "Shutdown_Enabled=true\n"
      "Paging_Enabled=true\n"
      "SendEmail_Enabled=true\n"
      "SNMPTrap_Enabled=true\n");
  CUPSEvent event(services);
  ASSERT_TRUE(event.Setup(1000, ini.c_str(), "On Battery"));
  EXPECT_EQ(KindsOf(event),
            (std::vector<std::string>{"log", "shutdown", "broadcast", "paging", "email",
                                      "command", "snmp"}));
}

struct EnabledCase {
  const char* line;
  bool enabled;
};

// Logging is disabled in each case, so Setup's result rests on the Shutdown_Enabled line alone.
class EnabledValueTest : public UPSEventTest, public ::testing::WithParamInterface<EnabledCase> {};

TEST_P(EnabledValueTest, OnlyExactlyTrueEnables) {
  std::string ini = Ini(std::string("[On Battery]\nLogging_Enabled=false\n") + GetParam().line);
  CUPSEvent event(services);
  EXPECT_EQ(event.Setup(1000, ini.c_str(), "On Battery"), GetParam().enabled) << GetParam().line;
}

// A trailing CR is accepted, with or without the LF after it. A different case, a trailing space,
// an empty value and 1 are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Values, EnabledValueTest,
    ::testing::Values(EnabledCase{"Shutdown_Enabled=true\n", true},
                      EnabledCase{"Shutdown_Enabled=true\r\n", true},  // saved with CR LF
                      EnabledCase{"Shutdown_Enabled=true\r", true},    // last line, CR only
                      EnabledCase{"Shutdown_Enabled=True\n", false},
                      EnabledCase{"Shutdown_Enabled=true \n", false},
                      EnabledCase{"Shutdown_Enabled=\n", false},
                      EnabledCase{"Shutdown_Enabled=1\n", false}));

// The -1 followed by CR must still read as -1 and turn the OS part off, while 30 followed by CR
// turns the UPS part on.
TEST_F(UPSEventTest, CrLfFileKeepsTheShutdownActionAndItsDelays) {
  std::string ini = Ini(
      "[On Battery]\r\nShutdown_Enabled=true\r\nShutdown_OS_Delay=-1\r\nShutdown_UPS_Delay=30\r\n");
  CUPSEvent event(services);
  ASSERT_TRUE(event.Setup(1000, ini.c_str(), "On Battery"));
  ASSERT_EQ(KindsOf(event), (std::vector<std::string>{"log", "shutdown"}));
  // Index 1 is the shutdown action, because the log action is always first.
  auto& shutdown = dynamic_cast<CUPSActionShutdown&>(*event.GetActions()[1]);
  EXPECT_FALSE(shutdown.IsOSShutdownEnabled());
  EXPECT_TRUE(shutdown.IsUPSShutdownEnabled());
}

// Without a delay of its own the UPS is not told to switch off; any delay
// written, 0 included, is obeyed.
TEST_F(UPSEventTest, UPSPartIsOnOnlyWithADelayWritten) {
  // The whole value must be a whole number of 0 or more: -5 and 1e3 count as not written, while a
  // leading space before 30 is accepted. A UPS delay of 0 switches the UPS off at once.
  const struct {
    const char* line;
    bool upsPart;
  } cases[] = {{"", false}, {"Shutdown_UPS_Delay=-1\n", false}, {"Shutdown_UPS_Delay=0\n", true},
               {"Shutdown_UPS_Delay=120\n", true},
               // Not a delay: read as if it were not written.
               {"Shutdown_UPS_Delay=abc\n", false}, {"Shutdown_UPS_Delay=-5\n", false},
               {"Shutdown_UPS_Delay=1e3\n", false}, {"Shutdown_UPS_Delay= 30\n", true}};
  for (const auto& c : cases) {
    std::string ini =
        Ini(std::string("[On Battery]\nShutdown_Enabled=true\nShutdown_OS_Delay=600\n") + c.line);
    CUPSEvent event(services);
    ASSERT_TRUE(event.Setup(1000, ini.c_str(), "On Battery"));
    ASSERT_EQ(KindsOf(event), (std::vector<std::string>{"log", "shutdown"}));
    auto& shutdown = dynamic_cast<CUPSActionShutdown&>(*event.GetActions()[1]);
    EXPECT_TRUE(shutdown.IsOSShutdownEnabled()) << c.line;
    EXPECT_EQ(shutdown.IsUPSShutdownEnabled(), c.upsPart) << c.line;
  }
}

TEST_F(UPSEventTest, ShutdownMessageIsBroadcastAtSetUpOnly) {
  dir.Write("wall", "#!/bin/sh\ncat >> '" + dir.File("walls") + "'\necho >> '" +
                        dir.File("walls") + "'\n");
  // Without the execute bit the broadcast cannot run; the assert stops the test here instead of
  // letting it fail later on an empty file.
  ASSERT_EQ(::chmod(dir.File("wall").c_str(), 0755), 0);
  services.broadcastProgram = dir.File("wall");
  std::string ini = Ini(
      "[On Battery]\nShutdown_Enabled=true\nShutdown_OS_Delay=-1\nShutdown_UPS_Delay=-1\n"
      "Shutdown_OS_Message=Server going down in 5 minutes\n");
  CUPSEvent event(services);
  ASSERT_TRUE(event.Setup(1000, ini.c_str(), "On Battery"));
  event.ProcessActions(1000, true, nullptr);
  event.ProcessActions(2000, true, nullptr);
  event.ProcessActions(3000, false, nullptr);
  EXPECT_EQ(dir.Read("walls"), "Server going down in 5 minutes\n");
}

// The move must hand over the same action object, not a rebuilt one, and keep the name. The
// moved-to event's log action still writes its record through the services it was built with.
TEST_F(UPSEventTest, MovingHandsTheActionsOver) {
  CUPSEvent event(services);
  ASSERT_TRUE(event.Setup(1000, Ini("").c_str(), "Low Battery"));
  const CUPSAction* action = event.GetActions()[0].get();
  CUPSEvent taken(std::move(event));
  ASSERT_EQ(taken.GetActions().size(), 1u);
  EXPECT_EQ(taken.GetActions()[0].get(), action);
  EXPECT_EQ(taken.GetName(), "Low Battery");
  taken.ProcessActions(1000, true, nullptr);
  ASSERT_EQ(services.records.size(), 1u);
  EXPECT_EQ(services.records[0], (std::vector<std::string>{"Alarm Low Battery", "added"}));
}

// Setup's result is ignored; an empty detail still gets the colon and the space.
TEST_F(UPSEventTest, FormatAlarmMessagePutsTheNameFirst) {
  CUPSEvent event(services);
  event.Setup(0, Ini("").c_str(), "Low Battery");
  EXPECT_EQ(event.FormatAlarmMessage(""), "Low Battery: ");
  EXPECT_EQ(event.FormatAlarmMessage("replace the battery"), "Low Battery: replace the battery");
}

}  // namespace
