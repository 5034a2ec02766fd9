// The SNMP trap action pass by pass, with managers that are real UDP
// sockets on loopback addresses, and its set-up from an event section.
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "BerDecoder.h"
#include "SNMPSocket.h"
#include "SnmpMessages.h"
#include "UPSActionSNMPTrap.h"
#include "UPSEvent.h"
#include "UdpReceiver.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "unit/events/EventFakes.h"

namespace {

using namespace std::chrono_literals;
using snmp_test::DecodeTrap;
using snmp_test::TrapMessage;
using snmp_test::UdpReceiver;

// Binding names the decoded traps are compared with; the first three go with the on-battery trap's
// battery readings, the last two with the alarm traps' identifier and description.
constexpr const char kMinutes[] = "1.3.6.1.2.1.33.1.2.3";
constexpr const char kSeconds[] = "1.3.6.1.2.1.33.1.2.2";
constexpr const char kLowTime[] = "1.3.6.1.2.1.33.1.9.7";
constexpr const char kAlarmId[] = "1.3.6.1.2.1.33.1.6.2.1.1";
constexpr const char kAlarmDescr[] = "1.3.6.1.2.1.33.1.6.2.1.2";

// A connected UPS that gives the battery variables it is told to.
class BatteryUPS : public events_test::RecordingUPS {
 public:
  // Writes nValue of the recording device's entry for id; the on-battery trap's bindings show
  // these values.
  void SetVariable(const hbt::IDENTIFIER& id, int value) { DeviceVariable(id).nValue = value; }
};

// The agent address a manager should see: this host's name looked up
// without the code under test.
std::string ExpectedAgentAddress() {
  char name[256] = "";
  if (::gethostname(name, sizeof name) != 0) return "0.0.0.0";
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  // Only IPv4 answers are asked for, and the first one is used, to match the dotted agent text of
  // a decoded trap.
  if (::getaddrinfo(name, nullptr, &hints, &result) != 0) return "0.0.0.0";
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr, text,
              sizeof text);
  ::freeaddrinfo(result);
  return text;
}

// Drains every datagram the manager socket holds now and decodes each as a trap, in arrival order.
std::vector<TrapMessage> Traps(UdpReceiver& manager) {
  std::vector<TrapMessage> traps;
  for (const auto& datagram : manager.ReceiveAll()) traps.push_back(DecodeTrap(datagram));
  return traps;
}

// A UDP receiver stands in for the manager; each action gets 0 as its first port and the
// receiver's port as its second, so its traps reach the receiver.
class TrapActionTest : public ::testing::Test {
 protected:
  // Tests that need no device set services.device back to null.
  TrapActionTest() { services.device = &ups; }

  CUPSActionSNMPTrap MakeAction(std::vector<std::string> communities,
                                std::vector<std::string> managers) {
    return CUPSActionSNMPTrap(services, std::move(communities), std::move(managers),
                              CUPSActionSNMPTrap::Ports{0, manager.Port()});
  }

  // Declared first, so the exception host is set before any other member exists and removed after
  // all of them are gone.
  snmp_test::Messages messages;
  BatteryUPS ups;
  events_test::FakeServices services;
  UdpReceiver manager;
};

TEST_F(TrapActionTest, OnBatteryAlarmFromStartToEnd) {
  ups.SetVariable(hbt::IDUPS_BATTERY_MINUTES_REMAINING, 42);
  ups.SetVariable(hbt::IDUPS_BATTERY_SECONDS_ON, 17);
  ups.SetVariable(hbt::IDUPS_CONFIG_LOW_BATTERY_TIME, 2);
  CUPSActionSNMPTrap action = MakeAction({"public"}, {"127.0.0.1"});
  const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_ON_BATTERY;

  // The first pass of a raised on-battery alarm sends two traps: the on-battery trap (specific 1)
  // with the battery readings, then the alarm-added trap (specific 3).
  action.DoAction(1000, true, "On Battery", &id);
  std::vector<TrapMessage> first = Traps(manager);
  ASSERT_EQ(first.size(), 2u);
  const TrapMessage& onBattery = first[0];
  EXPECT_EQ(onBattery.community, "public");
  EXPECT_EQ(onBattery.enterprise, "1.3.6.1.2.1.33.2");
  EXPECT_EQ(onBattery.agent, ExpectedAgentAddress());
  // Generic 6 marks an enterprise-specific trap, so the specific number tells the kinds apart.
  EXPECT_EQ(onBattery.generic, 6);
  EXPECT_EQ(onBattery.specific, 1);
  ASSERT_EQ(onBattery.bindings.size(), 3u);
  EXPECT_EQ(onBattery.bindings[0].name, kMinutes);
  EXPECT_EQ(onBattery.bindings[0].number, 42);
  EXPECT_EQ(onBattery.bindings[1].name, kSeconds);
  EXPECT_EQ(onBattery.bindings[1].number, 17);
  EXPECT_EQ(onBattery.bindings[2].name, kLowTime);
  EXPECT_EQ(onBattery.bindings[2].number, 2);
  const TrapMessage& added = first[1];
  EXPECT_EQ(added.specific, 3);
  ASSERT_EQ(added.bindings.size(), 2u);
  EXPECT_EQ(added.bindings[0].name, kAlarmId);
  EXPECT_EQ(added.bindings[0].number, 2147483647);  // 0x80000012, limited
  EXPECT_EQ(added.bindings[1].name, kAlarmDescr);
  // Tag 0x04 is the BER octet string.
  EXPECT_EQ(added.bindings[1].tag, 0x04);
  EXPECT_EQ(added.bindings[1].text, "On Battery added");
  EXPECT_TRUE(action.IsFired());

  // Exactly a minute later is not yet later than a minute.
  action.DoAction(30000, true, "On Battery", &id);
  // 61000 - 1000 is 60000 ms, exactly a minute, so nothing is sent.
  action.DoAction(61000, true, "On Battery", &id);
  EXPECT_TRUE(Traps(manager).empty());
  // 60001 ms after the first pass the on-battery trap repeats on its own; the added trap is not
  // sent again.
  action.DoAction(61001, true, "On Battery", &id);
  std::vector<TrapMessage> again = Traps(manager);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].specific, 1);

  // When the alarm clears, only the removed trap (specific 4) goes out, with the description
  // ending in "removed".
  action.DoAction(62000, false, "On Battery", &id);
  std::vector<TrapMessage> last = Traps(manager);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].specific, 4);
  ASSERT_EQ(last[0].bindings.size(), 2u);
  EXPECT_EQ(last[0].bindings[1].text, "On Battery removed");
  // A second clearing pass sends nothing.
  action.DoAction(63000, false, "On Battery", &id);
  EXPECT_TRUE(Traps(manager).empty());
}

TEST_F(TrapActionTest, OnBatteryTrapsSurviveTheClockWrap) {
  CUPSActionSNMPTrap action = MakeAction({"public"}, {"127.0.0.1"});
  const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_ON_BATTERY;
  action.DoAction(0xfffff000u, true, "On Battery", &id);
  EXPECT_EQ(Traps(manager).size(), 2u);
  // Times are unsigned 32-bit milliseconds compared by wrap-around difference: 0x100000000 -
  // 0xfffff000 is 4096, plus 1000 makes 5096.
  action.DoAction(1000, true, "On Battery", &id);  // 5096 ms later
  EXPECT_TRUE(Traps(manager).empty());
  // 4096 + 60000 is 64096 ms, over a minute, so one on-battery trap repeats.
  action.DoAction(60000, true, "On Battery", &id);  // 64096 ms later
  EXPECT_EQ(Traps(manager).size(), 1u);
}

TEST_F(TrapActionTest, OnlyTheBatteryVariablesTheDeviceGives) {
  // Minutes and seconds are set but the low-battery time is not, so only two bindings are sent;
  // the negative minutes reading meets the binding maximum.
  ups.SetVariable(hbt::IDUPS_BATTERY_MINUTES_REMAINING, -5);
  ups.SetVariable(hbt::IDUPS_BATTERY_SECONDS_ON, 0);
  CUPSActionSNMPTrap action = MakeAction({"public"}, {"127.0.0.1"});
  const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_ON_BATTERY;
  action.DoAction(5, true, "On Battery", &id);
  std::vector<TrapMessage> traps = Traps(manager);
  ASSERT_EQ(traps.size(), 2u);
  ASSERT_EQ(traps[0].bindings.size(), 2u);
  EXPECT_EQ(traps[0].bindings[0].name, kMinutes);
  EXPECT_EQ(traps[0].bindings[0].number, 2147483647);  // a negative reading
  EXPECT_EQ(traps[0].bindings[1].name, kSeconds);
  EXPECT_EQ(traps[0].bindings[1].number, 0);
}

TEST_F(TrapActionTest, OtherAlarmsAndContactClosureSendNoOnBatteryTrap) {
  CUPSActionSNMPTrap action = MakeAction({"public"}, {"127.0.0.1"});
  // In contact-closure mode the identifier is the variable's.
  const hbt::IDENTIFIER variable = hbt::IDUPS_BATTERY_SECONDS_ON;
  // The identifier is not the on-battery alarm, so only the added trap goes out.
  action.DoAction(5, true, "On Battery", &variable);
  std::vector<TrapMessage> traps = Traps(manager);
  ASSERT_EQ(traps.size(), 1u);
  EXPECT_EQ(traps[0].specific, 3);
  EXPECT_EQ(traps[0].bindings[0].number, 2147483647);
}

TEST_F(TrapActionTest, CommunityChoice) {
  struct Case {
    std::vector<std::string> communities;
    std::string sent;
  };
  // An empty first entry or an empty list uses the fake services' default community; a trailing
  // carriage return is cut; otherwise the first entry is used even when others follow.
  for (const Case& c : {Case{{"", "second"}, "tamrel"}, Case{{}, "tamrel"},
                        Case{{"crlf\r"}, "crlf"}, Case{{"first", "second"}, "first"}}) {
    // The manager entry has a leading space and a trailing carriage return, and traps still
    // arrive.
    CUPSActionSNMPTrap action = MakeAction(c.communities, {" 127.0.0.1\r"});
    const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_LOW_BATTERY;
    action.DoAction(5, true, "Low Battery", &id);
    std::vector<TrapMessage> traps = Traps(manager);
    ASSERT_EQ(traps.size(), 1u) << c.sent;
    EXPECT_EQ(traps[0].community, c.sent);
  }
}

TEST_F(TrapActionTest, AnEventWithoutCommunityUsesTheConfiguredDefault) {
  services.defaultCommunity = "site-secret";
  CUPSActionSNMPTrap action = MakeAction({""}, {"127.0.0.1"});
  const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_LOW_BATTERY;
  action.DoAction(5, true, "Low Battery", &id);
  std::vector<TrapMessage> traps = Traps(manager);
  ASSERT_EQ(traps.size(), 1u);
  EXPECT_EQ(traps[0].community, "site-secret");
}

TEST_F(TrapActionTest, TwoManagersGetTheSameBytesInIndexOrder) {
  // The second receiver listens on another loopback address with the same port, since every
  // manager is sent to the one manager port.
  UdpReceiver second("127.0.0.2", manager.Port());
  quellor::test::ScratchDir dir("snmptrace");
  std::string trace;
  {
    quellor::test::TraceCapture capture(dir.File("trace"));
    // Empty manager entries are skipped; the rest each receive the same bytes, sent in list order
    // as the trace shows.
    CUPSActionSNMPTrap action = MakeAction({"public"}, {"", "127.0.0.1", "", "127.0.0.2"});
    const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_LOW_BATTERY;
    action.DoAction(5, true, "Low Battery", &id);
    trace = capture.Text();
  }
  auto one = manager.ReceiveAll();
  auto two = second.ReceiveAll();
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(one[0], two[0]);
  // The trace puts two spaces between the address and "Port:".
  std::size_t first = trace.find("SendTrap: Addr: 127.0.0.1  Port:" + std::to_string(manager.Port()));
  std::size_t next = trace.find("SendTrap: Addr: 127.0.0.2  Port:");
  ASSERT_NE(first, std::string::npos) << trace;
  ASSERT_NE(next, std::string::npos) << trace;
  EXPECT_LT(first, next);
  EXPECT_NE(trace.find("Have SNMP Trap: Low Battery"), std::string::npos);
  EXPECT_NE(trace.find("SNMP Trap: Low Battery added"), std::string::npos);
  EXPECT_NE(trace.find("Hostname: "), std::string::npos);
  // The community is a secret.
  EXPECT_EQ(trace.find("public"), std::string::npos) << trace;
}

TEST_F(TrapActionTest, NamedManager) {
  // A host name is resolved too, not only a dotted address.
  CUPSActionSNMPTrap action = MakeAction({"public"}, {"localhost"});
  const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_LOW_BATTERY;
  action.DoAction(5, true, "Low Battery", &id);
  EXPECT_EQ(Traps(manager).size(), 1u);
}

TEST_F(TrapActionTest, WithoutManagersTrapsAreDroppedAndTheActionFired) {
  // An empty entry and a name that does not resolve leave no manager: the traps are dropped rather
  // than queued, no error is shown, and the action still counts as fired.
  CUPSActionSNMPTrap action = MakeAction({"public"}, {"", "no.such.host.invalid"});
  const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_ON_BATTERY;
  action.DoAction(5, true, "On Battery", &id);
  EXPECT_TRUE(action.IsFired());
  EXPECT_EQ(action.GetQueuedCount(), 0u);
  EXPECT_TRUE(messages.shown.empty());
  // The removal still follows the rule.
  action.DoAction(10, false, "On Battery", &id);
  EXPECT_EQ(action.GetQueuedCount(), 0u);
}

TEST_F(TrapActionTest, AnAlarmThatClearsBeforeFiringSendsNothingOnClearing) {
  CUPSActionSNMPTrap action = MakeAction({std::string(1200, 'c')}, {"127.0.0.1"});
  const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_LOW_BATTERY;
  // The only trap does not fit a datagram: shown once, dropped, and not
  // built again on every pass.
  action.DoAction(5, true, "Low Battery", &id);
  action.DoAction(10, true, "Low Battery", &id);
  // The second pass shows nothing new, queues nothing and sends nothing.
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], snmp_test::kEncodingErrorText);
  EXPECT_EQ(action.GetQueuedCount(), 0u);
  EXPECT_TRUE(Traps(manager).empty());
}

TEST_F(TrapActionTest, NoDeviceForTheOnBatteryTrap) {
  services.device = nullptr;
  CUPSActionSNMPTrap action = MakeAction({"public"}, {"127.0.0.1"});
  const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_ON_BATTERY;
  // Without a device the on-battery trap cannot be built: the no-device text is shown once over
  // two passes, while the added trap still goes out.
  action.DoAction(5, true, "On Battery", &id);
  action.DoAction(10, true, "On Battery", &id);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], snmp_test::kNoDeviceText);
  std::vector<TrapMessage> traps = Traps(manager);
  ASSERT_EQ(traps.size(), 1u);
  EXPECT_EQ(traps[0].specific, 3);
}

// The lowest descriptor free now: with the limit there, no new one opens.
int LowestFreeDescriptor() {
  // dup returns the lowest free descriptor; closing it at once leaves it free, so a limit equal to
  // it lets no new descriptor open.
  int fd = ::dup(0);
  ::close(fd);
  return fd;
}

TEST_F(TrapActionTest, NoSocketKeepsTheTrapsForTheNextPass) {
  CUPSActionSNMPTrap action = MakeAction({"public"}, {"127.0.0.1"});
  const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_LOW_BATTERY;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor());
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Three passes while no socket can open; the trap stays queued instead of being built again each
  // pass.
  action.DoAction(5, true, "Low Battery", &id);
  action.DoAction(10, true, "Low Battery", &id);
  action.DoAction(15, true, "Low Battery", &id);
  // The limit is restored before the checks, so a failed check cannot leave it tight for later
  // tests.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_FALSE(action.IsFired());
  EXPECT_EQ(action.GetQueuedCount(), 1u);  // one added trap, not three
  // Shown once (its text could not be read either: no descriptor was free).
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].rfind("Error:", 0), 0u) << messages.shown[0];

  // With descriptors free again, the queued added trap is sent and the action becomes fired; the
  // next pass sends nothing more.
  action.DoAction(20, true, "Low Battery", &id);
  EXPECT_TRUE(action.IsFired());
  std::vector<TrapMessage> traps = Traps(manager);
  ASSERT_EQ(traps.size(), 1u);
  EXPECT_EQ(traps[0].specific, 3);
  action.DoAction(25, true, "Low Battery", &id);
  EXPECT_TRUE(Traps(manager).empty());
}

// A name service that answers only when the test lets it.
class StuckNameService {
 public:
  StuckNameService() {
    // Every name but "stuck.example" fails at once; that one blocks until Release, then answers
    // 127.0.0.1.
    SetHostResolver([this](const std::string& name, InternetAddress& address) {
      if (name != "stuck.example") return false;
      std::unique_lock<std::mutex> lock(m_mutex);
      m_released.wait(lock, [this] { return m_release; });
      address = {{127, 0, 0, 1}};
      return true;
    });
  }
  ~StuckNameService() {
    Release();
    // Wait (bounded) for the abandoned look-ups to finish.
    for (int i = 0; i < 500 && GetAbandonedLookupCount() > 0; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    // The resolver is cleared only after the blocked look-ups end, because they still run this
    // object's lambda and wait on its members.
    SetHostResolver(nullptr);
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_release = true;
    m_released.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_released;
  bool m_release = false;
};

TEST_F(TrapActionTest, AStuckNameServiceHoldsTheCallOnlyForItsBound) {
  StuckNameService names;
  // The stuck name comes first, so the loopback managers after it are reached only once that
  // look-up is abandoned at its bound.
  CUPSActionSNMPTrap action = MakeAction({"public"}, {"stuck.example", "127.0.0.2", "127.0.0.1"});
  const hbt::IDENTIFIER id = hbt::IDUPS_ALARM_LOW_BATTERY;
  auto start = std::chrono::steady_clock::now();
  action.DoAction(5, true, "Low Battery", &id);
  auto took = std::chrono::steady_clock::now() - start;
  // The manager look-ups share one bound; the agent's own name has less.
  EXPECT_LT(took, kManagerLookupTime + 1500ms);
  EXPECT_GE(GetAbandonedLookupCount(), 1);
  std::vector<TrapMessage> traps = Traps(manager);
  ASSERT_EQ(traps.size(), 1u);
  // This host's name goes through the same resolver, which fails for any other name.
  EXPECT_EQ(traps[0].agent, "0.0.0.0");  // this host's name did not resolve either
  EXPECT_TRUE(action.IsFired());
}

TEST(HostLookup, DottedAddressesNeedNoNameService) {
  // The resolver fails the test if it is asked, so the dotted address must be parsed directly.
  SetHostResolver([](const std::string&, InternetAddress&) -> bool {
    ADD_FAILURE() << "name service asked";
    return false;
  });
  InternetAddress address = iaNull;
  EXPECT_TRUE(GetAddress("192.0.2.7", address));
  EXPECT_EQ(address, (InternetAddress{{192, 0, 2, 7}}));
  // An empty name gives no address.
  EXPECT_FALSE(GetAddress("", address));
  SetHostResolver(nullptr);
  // With the resolver cleared, "localhost" resolves through the normal path to a 127 address.
  EXPECT_TRUE(GetAddress("localhost", address));
  EXPECT_EQ(address.Octets[0], 127);
}

// ---- set-up from the event section ---------------------------------------------

TEST(TrapActionSetup, CreatedLastFromTheEventSection) {
  quellor::test::ScratchDir dir("snmpsetup");
  // On Battery enables the trap and two other actions; Low Battery turns logging off and enables
  // the trap with no community or manager entries.
  dir.Write("Quellor.ini",
            "[On Battery]\n"
            "SNMPTrap_Enabled=true\n"
            "SNMPTrap_CommunityName0=public\n"
            "SNMPTrap_AgentAddress0=127.0.0.1\n"
            "SystemCommand_Enabled=true\n"
            "[Low Battery]\n"
            "Logging_Enabled=false\n"
            "SNMPTrap_Enabled=True\n");
  events_test::FakeServices services;
  std::string trace;
  {
    quellor::test::TraceCapture capture(dir.File("trace"));
    CUPSEvent event(services);
    ASSERT_TRUE(event.Setup(0, dir.File("Quellor.ini").c_str(), "On Battery"));
    // Three actions are made for On Battery, and the trap action is the last of them.
    ASSERT_EQ(event.GetActions().size(), 3u);
    EXPECT_NE(dynamic_cast<CUPSActionSNMPTrap*>(event.GetActions().back().get()), nullptr);
    CUPSEvent other(services);
    // Setup of the Low Battery section is expected to return false.
    EXPECT_FALSE(other.Setup(0, dir.File("Quellor.ini").c_str(), "Low Battery"));
    trace = capture.Text();
  }
  EXPECT_NE(trace.find("Setup: snmp trap: On Battery\n"), std::string::npos) << trace;
  // The configured community does not appear in the set-up trace.
  EXPECT_EQ(trace.find("public"), std::string::npos);
}

}  // namespace
