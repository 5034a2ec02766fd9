// Traps from the agent and the trap action, read by an independent SNMP
// manager: Debian's snmptrapd, run in the foreground on a free loopback port
// with its own configuration, and its decoded output checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SNMPAgent.h"
#include "SNMPTrap.h"
#include "UPSActionSNMPTrap.h"
#include "support/ScratchDir.h"
#include "unit/events/EventFakes.h"

namespace {

using namespace std::chrono_literals;

// Installed locations, probed in order; the first one that is executable is used.
const char* const kTrapdPaths[] = {"/usr/sbin/snmptrapd", "/usr/bin/snmptrapd"};

// Returns the first path in kTrapdPaths that access() reports as executable. If none is, it
// returns an empty string, which SetUp treats as not installed and skips the test.
std::string FindTrapd() {
  for (const char* path : kTrapdPaths) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// Reads the whole file. A file that cannot be opened yields an empty string, so a polling caller
// sees no output yet instead of failing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A UDP port on 127.0.0.1 that nothing uses right now.
unsigned short FreeUdpPort() {
  // Binding to port 0 lets the kernel pick an unused port, which getsockname then reads back. The
  // socket is closed before returning, so the port is only known to be free at that moment; SetUp
  // retries when snmptrapd loses it.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  socklen_t size = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
  ::close(fd);
  // sin_port is in network byte order, so it is converted back before Trapd turns it into text for
  // the listen address.
  return ntohs(local.sin_port);
}

// One line of output per trap: fields separated by "|", the bindings by
// tabs.
constexpr char kFormat[] = "TRAP|%P|%N|%w|%q|%a|%v\n";

// snmptrapd in the foreground, writing its decoded traps to a file; ended
// when the object goes.
class Trapd {
 public:
  // The port is chosen in the member initializer, before the configuration is written and before
  // fork, so the child's listen address and Port() agree.
  Trapd(const std::string& program, const quellor::test::ScratchDir& dir)
      : m_output(dir.File("trapd.out")), m_port(FreeUdpPort()) {
    // The configuration only disables authorization, so traps with any community are logged
    // instead of being dropped.
    dir.Write("snmptrapd.conf", "disableAuthorization yes\n");
    std::string conf = dir.File("snmptrapd.conf");
    // Net-SNMP's persistent state goes under the scratch directory, so the run neither reads nor
    // writes state outside it.
    std::string persistent = "SNMP_PERSISTENT_DIR=" + dir.File("state");
    std::string listen = "udp:127.0.0.1:" + std::to_string(m_port);
    // Every string the child needs is built before fork, so the child only opens, duplicates
    // descriptors and execs. If exec fails the child exits with 127, which WaitUntilListening
    // notices.
    m_pid = ::fork();
    if (m_pid == 0) {
      // Standard output and standard error both go to trapd.out, so the trap lines from -F and the
      // startup banner that WaitUntilListening looks for land in one file.
      int out = ::open(m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(out, 2);
      // The environment holds only SNMP_PERSISTENT_DIR. The arguments keep snmptrapd in the
      // foreground logging to standard output, reading only conf, skipping name lookup, printing
      // OIDs numerically and loading no MIBs, which is why every expected string below is numeric.
      char* const env[] = {const_cast<char*>(persistent.c_str()), nullptr};
      ::execle(program.c_str(), program.c_str(), "-f", "-Lo", "-C", "-c", conf.c_str(), "-n",
               "-On", "-m", "", "-M", "/nonexistent", "-F", kFormat, listen.c_str(),
               static_cast<char*>(nullptr), env);
      ::_exit(127);
    }
  }
  // Sends SIGTERM and polls up to 300 times 10 ms (3 s) for the exit. It then sends SIGKILL and
  // reaps, so no listener outlives the test. m_pid <= 0 covers a failed fork and a child already
  // reaped by WaitUntilListening.
  ~Trapd() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
      std::this_thread::sleep_for(10ms);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  // A copy would let two objects signal and reap the same process.
  Trapd(const Trapd&) = delete;
  Trapd& operator=(const Trapd&) = delete;

  unsigned short Port() const { return m_port; }
  bool Started() const { return m_pid > 0; }

  // Waits (at most timeout) for the output to hold count trap lines.
  std::vector<std::string> WaitForTraps(std::size_t count, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> traps;
    // Rereads the whole file on each pass and keeps only lines that start with "TRAP|", so banner
    // and log lines are ignored. At least one pass runs even with a zero timeout.
    do {
      traps.clear();
      std::istringstream lines(ReadAll(m_output));
      for (std::string line; std::getline(lines, line);) {
        // rfind starting at position 0 can only match at the start of the line.
        if (line.rfind("TRAP|", 0) == 0) traps.push_back(line);
      }
      // More traps than requested also end the wait. When the deadline passes with fewer, the
      // partial list is returned, and the caller's size assertion reports the shortfall.
      if (traps.size() >= count) break;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return traps;
  }

  // The process counts as listening once its output contains the "NET-SNMP version" banner. If the
  // child has already exited, m_pid is set to -1 so the destructor does not signal a reaped pid,
  // and false lets SetUp retry with a new Trapd.
  bool WaitUntilListening(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      if (ReadAll(m_output).find("NET-SNMP version") != std::string::npos) return true;
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  std::string Output() const { return ReadAll(m_output); }

 private:
  std::string m_output;
  unsigned short m_port;
  pid_t m_pid = -1;
};

// One decoded trap as snmptrapd printed it.
struct Printed {
  // Fields 1 to 5 of a kFormat line; the leading "TRAP" tag is dropped.
  std::string security, enterprise, generic, specific, agent;
  std::vector<std::string> bindings;
};

// snmptrapd prints the specific trap number with a leading dot.
bool SpecificIs(const std::string& printed, unsigned number) {
  // Example: 77 matches both "77" and ".77".
  std::string text = std::to_string(number);
  return printed == text || printed == "." + text;
}

Printed Parse(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (int i = 0; i < 6; ++i) {
    std::size_t bar = line.find('|', start);
    fields.push_back(line.substr(start, bar - start));
    start = bar + 1;
  }
  Printed trap{fields[1], fields[2], fields[3], fields[4], fields[5], {}};
  std::string rest = line.substr(start);
  std::size_t from = 0;
  // The !rest.empty() guard keeps an empty %v from producing one empty binding. The loop ends
  // after the last piece, when find returns npos.
  while (from <= rest.size() && !rest.empty()) {
    std::size_t tab = rest.find('\t', from);
    trap.bindings.push_back(rest.substr(from, tab - from));
    if (tab == std::string::npos) break;
    from = tab + 1;
  }
  return trap;
}

class SnmpTrapdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = FindTrapd();
    if (program.empty()) GTEST_SKIP() << "snmptrapd is not installed";
    // The port was free when chosen; another program may take it before
    // snmptrapd binds it, and then another port is tried.
    for (int tries = 0; tries < 5; ++tries) {
      // Each try uses a fresh Trapd with a newly chosen port. Replacing the unique_ptr destroys
      // the previous Trapd, which stops its process.
      trapd = std::make_unique<Trapd>(program, dir);
      if (trapd->WaitUntilListening(10s)) return;
    }
    // After five failed tries, the output of the last process is shown.
    FAIL() << "snmptrapd did not start:\n" << trapd->Output();
  }

  std::string program;
  // dir is declared before trapd, so trapd is destroyed first and its process is stopped before
  // dir is destroyed.
  quellor::test::ScratchDir dir{"snmptrapd"};
  std::unique_ptr<Trapd> trapd;
};

TEST_F(SnmpTrapdTest, AgentTrapWithEveryValueType) {
  // The value of the object-id binding. The expected strings show each five-number array sent as
  // .1.3.6.1 followed by its first four numbers.
  const unsigned name[] = {4, 1, 99999, 1, 0};
  // Generic trap 6, which in SNMPv1 is enterprise-specific, with specific number 77. The
  // enterprise is expected to print as .1.3.6.1.2.1.33.2.
  auto trap = std::make_unique<CSNMPTrap>(6, 77, Objid_Enterprise);
  // Each binding gets the OID {4,1,99999,last,0}, and the bindings are expected in the order they
  // were added.
  auto add = [&](std::unique_ptr<CMIBData> value, unsigned last) {
    unsigned oid[] = {4, 1, 99999, last, 0};
    value->SetOID(oid);
    trap->AddBinding(std::move(value));
  };
  add(std::make_unique<CMIBData>(-200, INT_MIN, INT_MAX, CMIBData::mdtInteger), 1);
  add(std::make_unique<CMIBData>(0xffffffffu, 0xffffffffu, CMIBData::mdtUnsigned), 2);
  // The test expects this value of 0 with bounds 0 and 10 to arrive as INTEGER: 1.
  add(std::make_unique<CMIBData>(0u, 10u, CMIBData::mdtPositive), 3);
  add(std::make_unique<CMIBData>(123456u, 0u, CMIBData::mdtTimeTicks), 4);
  add(std::make_unique<CMIBData>("text with blanks", 255, CMIBData::mdtOctetString), 5);
  add(std::make_unique<CMIBData>(name, CMIBData::mdtObjectId), 6);
  {
    CSNMPAgent agent("agent-community", {{127, 0, 0, 1}}, {{127, 0, 0, 5}}, 0, trapd->Port());
    agent.SendTrap(std::move(trap));
  }
  std::vector<std::string> lines = trapd->WaitForTraps(1, 10s);
  ASSERT_EQ(lines.size(), 1u) << trapd->Output();
  Printed printed = Parse(lines[0]);
  // %P carries the protocol version and community, so each is searched for as a substring.
  EXPECT_NE(printed.security.find("SNMP v1"), std::string::npos) << lines[0];
  EXPECT_NE(printed.security.find("community agent-community"), std::string::npos) << lines[0];
  EXPECT_EQ(printed.enterprise, ".1.3.6.1.2.1.33.2");
  EXPECT_EQ(printed.generic, "6");
  EXPECT_TRUE(SpecificIs(printed.specific, 77)) << lines[0];
  EXPECT_EQ(printed.agent, "127.0.0.5");
  ASSERT_EQ(printed.bindings.size(), 6u) << lines[0];
  EXPECT_EQ(printed.bindings[0], ".1.3.6.1.4.1.99999.1 = INTEGER: -200");
  EXPECT_EQ(printed.bindings[1], ".1.3.6.1.4.1.99999.2 = INTEGER: 4294967295");
  EXPECT_EQ(printed.bindings[2], ".1.3.6.1.4.1.99999.3 = INTEGER: 1");
  // Checked with find because snmptrapd follows the raw tick count with a readable duration.
  EXPECT_NE(printed.bindings[3].find(".1.3.6.1.4.1.99999.4 = Timeticks: (123456)"),
            std::string::npos)
      << printed.bindings[3];
  EXPECT_EQ(printed.bindings[4], ".1.3.6.1.4.1.99999.5 = STRING: \"text with blanks\"");
  EXPECT_EQ(printed.bindings[5], ".1.3.6.1.4.1.99999.6 = OID: .1.3.6.1.4.1.99999.1");
}

// A connected UPS on battery that gives its battery variables.
class BatteryUPS : public events_test::RecordingUPS {
 public:
  // These values are expected in the on-battery trap's bindings as INTEGER 25, 90 and 3.
  BatteryUPS() {
    DeviceVariable(hbt::IDUPS_BATTERY_MINUTES_REMAINING).nValue = 25;
    DeviceVariable(hbt::IDUPS_BATTERY_SECONDS_ON).nValue = 90;
    DeviceVariable(hbt::IDUPS_CONFIG_LOW_BATTERY_TIME).nValue = 3;
  }
};

TEST_F(SnmpTrapdTest, OnBatteryAlarmThroughTheAction) {
  BatteryUPS ups;
  events_test::FakeServices services;
  services.device = &ups;
  CUPSActionSNMPTrap action(services, {"", "ignored"}, {"", "127.0.0.1"},
                            CUPSActionSNMPTrap::Ports{0, trapd->Port()});
  const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_ON_BATTERY;
  // The alarm is reported at 1000 and again at 70000 while still active, then cleared at 71000.
  // Four traps are expected: on battery (1), alarm added (3), on battery again (1) and alarm
  // removed (4).
  action.DoAction(1000, true, "On Battery", &id);
  action.DoAction(70000, true, "On Battery", &id);
  action.DoAction(71000, false, "On Battery", &id);

  std::vector<std::string> lines = trapd->WaitForTraps(4, 10s);
  ASSERT_EQ(lines.size(), 4u) << trapd->Output();
  std::vector<Printed> traps;
  for (const std::string& line : lines) traps.push_back(Parse(line));
  for (const Printed& trap : traps) {
    // The community passed to the action is "ignored", yet every trap is expected to carry
    // "tamrel".
    EXPECT_NE(trap.security.find("community tamrel"), std::string::npos) << trap.security;
    EXPECT_EQ(trap.enterprise, ".1.3.6.1.2.1.33.2");
    EXPECT_EQ(trap.generic, "6");
  }
  const std::vector<std::string> onBattery = {
      ".1.3.6.1.2.1.33.1.2.3 = INTEGER: 25",
      ".1.3.6.1.2.1.33.1.2.2 = INTEGER: 90",
      ".1.3.6.1.2.1.33.1.9.7 = INTEGER: 3",
  };
  EXPECT_TRUE(SpecificIs(traps[0].specific, 1)) << lines[0];
  EXPECT_EQ(traps[0].bindings, onBattery);
  EXPECT_TRUE(SpecificIs(traps[1].specific, 3)) << lines[1];
  EXPECT_EQ(traps[1].bindings, (std::vector<std::string>{
                                   ".1.3.6.1.2.1.33.1.6.2.1.1 = INTEGER: 2147483647",
                                   ".1.3.6.1.2.1.33.1.6.2.1.2 = STRING: \"On Battery added\""}));
  EXPECT_TRUE(SpecificIs(traps[2].specific, 1)) << lines[2];
  EXPECT_EQ(traps[2].bindings, onBattery);
  EXPECT_TRUE(SpecificIs(traps[3].specific, 4)) << lines[3];
  EXPECT_EQ(traps[3].bindings, (std::vector<std::string>{
                                   ".1.3.6.1.2.1.33.1.6.2.1.1 = INTEGER: 2147483647",
                                   ".1.3.6.1.2.1.33.1.6.2.1.2 = STRING: \"On Battery removed\""}));
}

}  // namespace
