// The numbers of the settings file against the real daemon on a simulated
// Q1 UPS, as an administrator gets them wrong: a unit written after a
// number, letters, a delay left empty under an action switched on. Each is
// named at start-up with what it is read as, shown on the Status page, read
// as its default (a command time limit of "2m" does not kill a broadcast
// after 2 s), and its notice goes within a minute of the file's fix; a file
// of whole numbers names nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/powerfail/PowerFailDaemon.h"
#include "support/CountOf.h"

namespace {

using namespace std::chrono_literals;
using quellor::sim::PowerState;
using quellor::test::CountOf;
using quellor::test::HttpReply;
using quellor::test::WaitUntil;

// What every notice about a number says after the file's name.
const char* const kNumberWords[] = {"is not a whole number", "\" is empty;", "\" is below ",
                                    "\" is above "};

class NumberSettingsE2ETest : public powerfail::PowerFailDaemonTest {
 protected:
  void StartAndWaitForConnection() {
    daemon.Start();
    ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the MegaTech protocol", 60000))
        << daemon.Stderr();
  }

  // The Status page with its quotes unescaped.
  std::string StatusPage() {
    const HttpReply status = AsViewer("/Contents/status.asp");
    EXPECT_EQ(status.Status, 200);
    std::string page = status.Body;
    for (const auto& [entity, plain] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                        std::pair<std::string, std::string>{"&#39;", "'"}}) {
      for (std::size_t at = page.find(entity); at != std::string::npos; at = page.find(entity, at)) {
        page.replace(at, entity.size(), plain);
      }
    }
    return page;
  }

  // The notice as the journal has it, after "<settings file>: ".
  std::string Notice(const std::string& rest) const { return daemon.IniPath() + ": " + rest; }

  int NumberNotices(const std::string& text) const {
    int count = 0;
    for (const char* words : kNumberWords) count += CountOf(text, words);
    return count;
  }
};

// The mistakes of the issue, in one file: each is named once, on standard
// error and on the Status page, with what it is read as.
TEST_F(NumberSettingsE2ETest, NumbersThatAreNotWholeAreNamedReadAsTheDefaultAndGoOnceFixed) {
  // A broadcast that takes 3 s: more than "2m" read as 2 s allows.
  daemon.Dir().WriteScript("wall",
                           "sleep 3\ncat >> '" + daemon.Dir().File("wall.out") + "'\n", 0755);
  daemon.Ini()
      .Set("Comms", "Baud Rate", "2400bps")
      .Set("Web Server", "Refresh Rate", "abc")
      .Set("Server", "Logging Interval", "15min")
      .Set("Server", "Broadcast Program", daemon.Dir().File("wall"))
      .Set("Server", "Command Time Limit", "2m")
      .Set("HBT", "Nominal Battery Voltage", "24V")
      .SetShutdown("Low Battery", "0", "120")
      .Set("On Battery", "Broadcast_Enabled", "true")
      .SetShutdown("Overload", "", "");
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection());

  const std::vector<std::string> notices = {
      "[Comms] Baud Rate=\"2400bps\" is not a whole number; it is read as 9600, as if it were "
      "not set: the hunt for the UPS starts at 9600 baud",
      "[Web Server] Refresh Rate=\"abc\" is not a whole number of seconds; it is read as 15, as "
      "if it were not set: the pages refresh every 15 s",
      "[Server] Logging Interval=\"15min\" is not a whole number of minutes; it is read as 15, "
      "as if it were not set: a data-log record is written every 15 minutes",
      "[Server] Command Time Limit=\"2m\" is not a whole number of seconds; it is read as 120, "
      "as if it were not set: a broadcast or an alarm's shell command may run for 120 s before "
      "it is stopped",
      "[HBT] Nominal Battery Voltage=\"24V\" is not a whole number of volts; it is read as not "
      "known, as if it were not set: the driver takes the battery's nominal voltage from "
      "nomvltgs.ini or from the voltage it measures, and keeps the text as it is",
      "[Overload] Shutdown_OS_Delay=\"\" is empty; it is read as 0, as if it were not set: the "
      "operating system is shut down as soon as the alarm is seen",
      "[Overload] Shutdown_UPS_Delay=\"\" is empty; it is read as -1, as if it were not set: "
      "the UPS is not told to switch off",
  };
  const std::string status = StatusPage();
  for (const std::string& notice : notices) {
    EXPECT_EQ(CountOf(daemon.Stderr(), Notice(notice) + "\n"), 1) << notice << "\n" << daemon.Stderr();
    EXPECT_EQ(CountOf(status, notice), 1) << notice << "\n" << status;
  }
  EXPECT_EQ(NumberNotices(daemon.Stderr()), static_cast<int>(notices.size())) << daemon.Stderr();
  // The pages refresh as if no rate were set.
  EXPECT_NE(status.find("<meta http-equiv=\"refresh\" content=\"15\">"), std::string::npos);

  // The broadcast runs to its end, as it may for 120 s.
  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(WaitUntil(
      [&] { return daemon.Dir().Read("wall.out").find("On Battery added") != std::string::npos; }, 30s))
      << daemon.Dir().Read("wall.out") << daemon.Stderr();
  EXPECT_EQ(daemon.Stderr().find("timed out"), std::string::npos) << daemon.Stderr();
  sim->SetPowerState(PowerState::kOnLine);

  // The administrator writes the numbers as numbers; within a minute the
  // Status page no longer shows the notices, and the journal says so.
  daemon.Ini()
      .Set("Comms", "Baud Rate", "2400")
      .Set("Web Server", "Refresh Rate", "30")
      .Set("Server", "Logging Interval", "15")
      .Set("Server", "Command Time Limit", "120")
      .Set("HBT", "Nominal Battery Voltage", "24")
      .SetShutdown("Overload", "600", "720");
  daemon.Dir().Write("Quellor.ini", daemon.Ini().Text());
  const auto fixed = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::string page = StatusPage();
        return page.find("is not a whole number") == std::string::npos &&
               page.find("is empty") == std::string::npos;
      },
      100s, 1s))
      << StatusPage() << daemon.Stderr();
  // The review comes a minute after the change; the rest is the time a
  // loaded machine may take for a pass and a page, far short of the next
  // start or a second review.
  EXPECT_LE(std::chrono::steady_clock::now() - fixed, 80s);
  for (const std::string& notice : notices) {
    EXPECT_EQ(CountOf(daemon.Stderr(), "Set-up notice withdrawn, its cause has gone: " + Notice(notice)), 1)
        << notice << "\n" << daemon.Stderr();
  }
  // The fixed file names nothing new.
  EXPECT_EQ(NumberNotices(daemon.Stderr()), 2 * static_cast<int>(notices.size()))
      << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
}

// The sample's three lines uncommented, to be filled in later: start-up says
// what the empty delays mean, and the power failure does just that.
TEST_F(NumberSettingsE2ETest, EmptyDelaysOfAShutdownSwitchedOnAreNamedWithWhatTheyDo) {
  daemon.Ini().SetShutdown("On Battery", "", "");
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection());
  ASSERT_TRUE(e2e::KeepsPolling(*sim)) << daemon.Stderr();
  EXPECT_EQ(CountOf(daemon.Stderr(),
                    Notice("[On Battery] Shutdown_OS_Delay=\"\" is empty; it is read as 0, as if "
                           "it were not set: the operating system is shut down as soon as the "
                           "alarm is seen\n")),
            1)
      << daemon.Stderr();
  EXPECT_EQ(CountOf(daemon.Stderr(),
                    Notice("[On Battery] Shutdown_UPS_Delay=\"\" is empty; it is read as -1, as "
                           "if it were not set: the UPS is not told to switch off\n")),
            1)
      << daemon.Stderr();

  sim->SetPowerState(PowerState::kOnBattery);
  ASSERT_TRUE(WaitUntil([&] { return ShutdownCalled(); }, 30s)) << daemon.Stderr();
  ASSERT_TRUE(daemon.WaitExit(30000).has_value()) << daemon.Stderr();
  EXPECT_EQ(ShutdownRequests(), "");
  EXPECT_NE(daemon.Stderr().find("Alarm On Battery appeared: OS shutdown in 0 s, UPS switch-off: none"),
            std::string::npos)
      << daemon.Stderr();
}

// Every number of the daemon's sections written as a whole number in its
// range, delays of actions switched on included: nothing is named.
TEST_F(NumberSettingsE2ETest, AFileOfWholeNumbersNamesNothing) {
  daemon.Ini()
      .Set("Web Server", "Refresh Rate", "0")
      .Set("API", "Max Connections Per Address", "16")
      .Set("Server", "Contact Closure UPS", "0")
      .Set("Server", "Logging Enabled", "1")
      .Set("Server", "Logging Interval", " 15 ")
      .Set("Server", "Limit Data Log Size", "0")
      .Set("Server", "Limit Event Log Size", "100")
      .Set("Server", "Limit Data Log Time", "30")
      .Set("Server", "Limit Event Log Time", "365")
      .Set("Server", "Data Log File Count", "1")
      .Set("Server", "Event Log File Count", "10")
      .Set("Server", "Command Time Limit", "86400")
      .Set("Debug", "On", "0")
      .Set("Debug", "Level", "3")
      .Set("Debug", "Trace File Size", "0")
      .SetShutdown("Low Battery", "0", "120")
      .SetShutdown("On Battery", "600", "720")
      .Set("On Battery", "Broadcast_Enabled", "true")
      .Set("On Battery", "Broadcast_Delay", "0");
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForConnection());
  ASSERT_TRUE(e2e::KeepsPolling(*sim)) << daemon.Stderr();
  EXPECT_EQ(NumberNotices(daemon.Stderr()), 0) << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
