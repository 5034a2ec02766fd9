/*
 * Tests drive a KelvaneSim over a pseudo-terminal through a HostLine, sending caret-framed
 * requests ("^P" queries and "^S" sets, each with a three-digit body length) and checking each
 * reply's marker, declared length, data and trailer. Before each test the fixture starts the
 * simulator and then opens the host side at 9600 baud. Helpers build frames, split data replies
 * into fields, and read the line to check that it stays silent. Tests also change the simulator
 * directly (power state, alarms, faults, line rate, cable) and check both the replies and the
 * simulator's request log. The last test builds its own simulator with a link path so it can close
 * and reopen the port.
 */
#include "KelvaneSim.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <thread>

#include "HostLine.h"

namespace quellor::sim {
namespace {

using namespace std::chrono_literals;
using test::HostLine;

// One reply taken apart; declared stays -1 unless the reply is a data reply of at least five
// bytes.
struct Reply {
  std::string marker;  // "^D", "^1", "^0"...
  int declared = -1;   // the length digits of a data reply
  std::string data;
  std::string trailer;
};

// Checks the framing of one reply and takes it apart.
Reply Parse(const std::string& raw) {
  Reply r;
  // With fewer than two bytes every field stays empty, so the marker checks in the tests fail.
  if (raw.size() < 2) return r;
  r.marker = raw.substr(0, 2);
  // Replies other than data replies carry no length, so everything after the marker is the
  // trailer, e.g. "\r" of "^1\r".
  if (r.marker != "^D") {
    r.trailer = raw.substr(2);
    return r;
  }
  if (raw.size() < 5) return r;
  // The three characters after "^D" are the decimal data length; for "^D0011\r" declared is 1,
  // data is "1" and trailer is "\r".
  r.declared = std::atoi(raw.substr(2, 3).c_str());
  // substr takes at most declared bytes, so a cut-off reply yields data shorter than declared,
  // which the truncation test checks.
  r.data = raw.substr(5, r.declared);
  // Whatever follows the declared data is the trailer; a reply that ends exactly at the data gives
  // an empty trailer.
  r.trailer = raw.size() > 5u + r.declared ? raw.substr(5 + r.declared) : "";
  return r;
}

// Builds a request as '^', the kind letter, the body length as three zero-padded digits, then the
// body, e.g. Frame('P', "ST1") is "^P003ST1".
std::string Frame(char kind, const std::string& body) {
  char length[8];
  std::snprintf(length, sizeof length, "%03zu", body.size());
  return std::string("^") + kind + length + body;
}

class KelvaneSimTest : public ::testing::Test {
 protected:
  // The simulator starts first, and then the host line opens the path that the running simulator
  // reports.
  void SetUp() override {
    sim_.Start();
    host_ = std::make_unique<HostLine>(sim_.HostPath(), B9600);
  }

  std::string Raw(char kind, const std::string& body) { return host_->Ask(Frame(kind, body)); }
  Reply Query(const std::string& command) { return Parse(Raw('P', command)); }
  // A reply that is not a data reply is recorded as a non-fatal failure, and its data is still
  // split.
  std::vector<std::string> Fields(const std::string& command) {
    Reply r = Query(command);
    EXPECT_EQ(r.marker, "^D") << command;
    return SplitFields(r.data);
  }
  // The command name and its data go into one body with no separator, e.g. Set("PSD", "300") sends
  // "^S006PSD300", as the log check below confirms.
  std::string Set(const std::string& command, const std::string& data) {
    return Raw('S', command + data);
  }
  // Sends raw bytes and returns whatever the line delivers, so tests where the unit must not
  // answer expect an empty string.
  std::string Silence(const std::string& bytes) {
    host_->Send(bytes);
    return host_->ReadQuiet(300ms, 1s);
  }

  KelvaneSim sim_;
  std::unique_ptr<HostLine> host_;
};

// Each query must come back as "^D", a length equal to its data, a single "\r" trailer and the
// listed number of comma-separated fields.
TEST_F(KelvaneSimTest, EveryQueryGetsAWellFormedReplyWithItsFields) {
  const struct {
    const char* command;
    size_t fields;
  } queries[] = {
      {"AP1", 45}, {"AP2", 39}, {"ST1", 9},  {"ST2", 14}, {"ST3", 15}, {"ST4", 11},
      {"ST5", 15}, {"STR", 2},  {"NOM", 12}, {"UBR", 1},  {"UID", 1},  {"VER", 1},
      {"MOD", 1},  {"SDA", 1},  {"ATR", 1},
  };
  for (const auto& q : queries) {
    std::string raw = Raw('P', q.command);
    Reply r = Parse(raw);
    EXPECT_EQ(r.marker, "^D") << raw;
    EXPECT_EQ(static_cast<size_t>(r.declared), r.data.size()) << raw;
    EXPECT_EQ(r.trailer, "\r") << raw;
    EXPECT_EQ(SplitFields(r.data).size(), q.fields) << q.command << ": " << raw;
  }
}

// AP1 and AP2 list codes; insert(...).second is false for a repeat, so a code reported twice, even
// across the two lists, fails.
TEST_F(KelvaneSimTest, ReportsEveryCodeThatAQueryCarries) {
  std::set<int> codes;
  for (const char* ap : {"AP1", "AP2"})
    for (const auto& f : Fields(ap)) EXPECT_TRUE(codes.insert(std::atoi(f.c_str())).second) << f;
  std::set<int> expected;
  // Codes 1 to 89 without the five listed ones make 84 codes, matching the 45 fields of AP1 plus
  // the 39 of AP2.
  for (int c = 1; c <= 89; ++c)
    if (c != 55 && c != 80 && c != 83 && c != 85 && c != 88) expected.insert(c);
  EXPECT_EQ(codes, expected);
}

TEST_F(KelvaneSimTest, OnLineValuesAreThoseOfAHealthyUnit) {
  auto st1 = Fields("ST1");
  EXPECT_EQ(st1[0], "0");    // condition good
  EXPECT_EQ(st1[1], "0");    // status OK
  EXPECT_EQ(st1[5], "100");  // charge
  EXPECT_EQ(st1[6], "276");  // 27.6 V
  auto st2 = Fields("ST2");
  EXPECT_EQ(st2[1], "1");
  EXPECT_EQ(st2[3], "1200");
  EXPECT_EQ(st2[6], "");  // no second line
  auto st3 = Fields("ST3");
  EXPECT_EQ(st3[0], "0");
  EXPECT_EQ(st3[3], "1200");
  EXPECT_EQ(st3[6], "35");
  // In a healthy unit all 15 ST5 fields are "0".
  EXPECT_EQ(Fields("ST5"), SplitFields("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"));
  EXPECT_EQ(Query("NOM").data, "120,600,120,600,1500,1050,2,2,96,138,01152020,1825");
  EXPECT_EQ(Query("UBR").data, "9600");
}

// Each state change is checked in ST1, ST2, ST3 and ST5, and returning to kOnLine must clear every
// flag it set.
TEST_F(KelvaneSimTest, PowerStatesShowInTheReplies) {
  sim_.SetPowerState(PowerState::kOnBattery);
  auto st1 = Fields("ST1");
  EXPECT_EQ(st1[1], "0");  // not low yet
  EXPECT_EQ(st1[2], "3");  // discharging
  EXPECT_EQ(Fields("ST2")[3], "0");
  EXPECT_EQ(Fields("ST3")[0], "1");
  EXPECT_EQ(Fields("ST5")[1], "1");  // input bad
  EXPECT_EQ(Fields("ST2")[0], "1");  // one line bad so far

  sim_.SetPowerState(PowerState::kLowBattery);
  EXPECT_EQ(Fields("ST1")[1], "1");
  EXPECT_EQ(sim_.GetPowerState(), PowerState::kLowBattery);

  sim_.SetPowerState(PowerState::kOnLine);
  EXPECT_EQ(Fields("ST1")[1], "0");
  EXPECT_EQ(Fields("ST3")[0], "0");
  EXPECT_EQ(Fields("ST5")[1], "0");
}

TEST_F(KelvaneSimTest, ChargeFallsOnBatteryAndTurnsLow) {
  sim_.SetChargeRates(20.0, 0.0);
  sim_.SetBatteryCharge(30.0);
  sim_.SetPowerState(PowerState::kOnBattery);
  // The charge is read after the switch to battery, so the comparison covers only the fall during
  // the sleep.
  int before = std::atoi(Fields("ST1")[5].c_str());
  std::this_thread::sleep_for(600ms);
  auto st1 = Fields("ST1");
  EXPECT_LT(std::atoi(st1[5].c_str()), before);
  EXPECT_EQ(st1[1], "1");  // low at 20 %
}

TEST_F(KelvaneSimTest, ForcedAlarmsAppearInTheirFields) {
  sim_.SetAlarm(KelvaneAlarm::kOverload, true);
  sim_.SetAlarm(KelvaneAlarm::kBypassBad, true);
  auto st5 = Fields("ST5");
  EXPECT_EQ(st5[3], "1");
  EXPECT_EQ(st5[4], "1");
  // Exactly two fields reading "1" shows that forcing these two alarms sets no other ST5 field.
  EXPECT_EQ(std::count(st5.begin(), st5.end(), "1"), 2);
  sim_.SetAlarm(KelvaneAlarm::kOverload, false);
  EXPECT_EQ(Fields("ST5")[3], "0");
}

// Each accepted set is acknowledged with "^1\r" and then read back by the matching query or
// simulator accessor.
TEST_F(KelvaneSimTest, SetCommandsAreAcknowledgedAndTakeEffect) {
  EXPECT_EQ(Set("UID", "Rack 4"), "^1\r");
  EXPECT_EQ(Query("UID").data, "Rack 4");
  EXPECT_EQ(Set("SDA", "2"), "^1\r");
  EXPECT_EQ(Query("SDA").data, "2");
  EXPECT_EQ(Set("ATR", "2"), "^1\r");
  EXPECT_EQ(Query("ATR").data, "2");
  // Positional: empty positions keep their values.
  EXPECT_EQ(Set("NOM", "230,500,,,1500,,"), "^1\r");
  // Only positions 1, 2 and 5 carry values, and 5 already held 1500, so the only changes are 230
  // and 500, and positions 8 to 12, which the body never reaches, keep their values.
  EXPECT_EQ(Query("NOM").data, "230,500,120,600,1500,1050,2,2,96,138,01152020,1825");
  // Eleven leading commas put "01032001" in the eleventh position, index 10 of NominalField.
  EXPECT_EQ(Set("NOM", ",,,,,,,,,,01032001,"), "^1\r");
  EXPECT_EQ(sim_.NominalField(10), "01032001");

  // TST 1 starts a test that STR reports as 2, and TST -1 stops it, so STR reads 0 again.
  EXPECT_EQ(Set("TST", "1"), "^1\r");
  EXPECT_EQ(Fields("STR")[0], "2");  // in progress
  EXPECT_EQ(Set("TST", "-1"), "^1\r");
  EXPECT_EQ(Fields("STR")[0], "0");

  EXPECT_EQ(Set("PSD", "300"), "^1\r");
  auto st5 = Fields("ST5");
  EXPECT_EQ(st5[13], "1");  // shutdown pending
  EXPECT_EQ(st5[14], "0");  // not imminent yet
  EXPECT_EQ(Set("PSD", "-1"), "^1\r");
  EXPECT_EQ(Fields("ST5")[13], "0");
  // After the cancel, STD and RWD are accepted, and the simulator again reports a pending
  // shutdown.
  EXPECT_EQ(Set("STD", "180"), "^1\r");
  EXPECT_EQ(Set("RWD", "60"), "^1\r");
  EXPECT_TRUE(sim_.ShutdownPending());

  // The log keeps every PSD request in order, with data being the text after the command name and
  // bytes being the full frame, which has no carriage return.
  auto psd = sim_.Log().Requests("PSD");
  ASSERT_EQ(psd.size(), 2u);
  EXPECT_EQ(psd[0].data, "300");
  EXPECT_EQ(psd[0].bytes, "^S006PSD300");
  EXPECT_EQ(psd[1].data, "-1");
}

TEST_F(KelvaneSimTest, ShutdownTurnsTheOutputOffAndStartupBackOn) {
  // WaitFor's result is compared with 0, and a negative value means no log entry matched within 30
  // s.
  EXPECT_EQ(Set("PSD", "0"), "^1\r");
  ASSERT_TRUE(sim_.Log().WaitFor([](const LogEntry& e) { return e.data == "shutdown: output off"; },
                                 30s) >= 0);
  auto st5 = Fields("ST5");
  EXPECT_EQ(st5[5], "1");  // output off
  EXPECT_EQ(st5[6], "1");  // shut down by command
  EXPECT_EQ(Fields("ST3")[3], "0");
  // STD 0 starts the unit again, and ST3 shows the 1200 output once the log reports the output
  // back on.
  EXPECT_EQ(Set("STD", "0"), "^1\r");
  ASSERT_TRUE(sim_.Log().WaitFor([](const LogEntry& e) { return e.data == "startup: output on"; },
                                 30s) >= 0);
  EXPECT_EQ(Fields("ST3")[3], "1200");
}

// The UPS keeps counting while its host is gone (a daemon stopped and
// started again) and reports the count-down to the next host, which can
// cancel it.
TEST_F(KelvaneSimTest, APendingShutdownOutlivesItsHostAndIsCancelled) {
  EXPECT_EQ(Set("PSD", "180"), "^1\r");
  // Resetting host_ closes the host side before a new HostLine opens the same path, and the
  // count-down must survive the gap.
  host_.reset();
  host_ = std::make_unique<HostLine>(sim_.HostPath(), B9600);
  EXPECT_TRUE(sim_.ShutdownPending());
  EXPECT_EQ(Fields("ST5")[13], "1");  // shutdown pending
  EXPECT_EQ(Set("PSD", "-1"), "^1\r");
  EXPECT_FALSE(sim_.ShutdownPending());
  EXPECT_EQ(Fields("ST5")[13], "0");
  EXPECT_TRUE(sim_.OutputOn());
}

// Each of these gets "^0\r": unknown or lower-case names, out-of-range TST and SDA values, a
// non-numeric or negative PSD delay other than -1, a comma inside UID, and 13 NOM positions where
// NOM has 12.
TEST_F(KelvaneSimTest, RefusesWhatItDoesNotKnow) {
  const struct {
    char kind;
    const char* body;
  } refused[] = {
      {'P', "XYZ"},         {'P', "st1"},         {'S', "XYZ1"},       {'S', "TST9"},
      {'S', "SDA3"},        {'S', "PSDabc"},      {'S', "PSD-5"},      {'S', "UIDa,b"},
      {'S', "NOM1,2,3,4,5,6,7,8,9,10,11,12,13"},
  };
  for (const auto& r : refused) EXPECT_EQ(Raw(r.kind, r.body), "^0\r") << r.body;
  // RefuseSet makes an otherwise valid set fail until it is called again with false.
  sim_.RefuseSet("UID");
  EXPECT_EQ(Set("UID", "x"), "^0\r");
  sim_.RefuseSet("UID", false);
  EXPECT_EQ(Set("UID", "x"), "^1\r");
}

TEST_F(KelvaneSimTest, AnswersFramesSplitAcrossWritesAndAfterNoise) {
  // The leading "\r\n" is noise, and the three writes together form "^P003ST1", so the parser must
  // skip the noise and put the pieces back together.
  host_->Send("\r\n^P0");
  std::this_thread::sleep_for(50ms);
  host_->Send("03S");
  std::this_thread::sleep_for(50ms);
  std::string raw = host_->Ask("T1");
  EXPECT_EQ(Parse(raw).marker, "^D") << raw;
  EXPECT_TRUE(sim_.Log().WaitForRequest("ST1", 30s));
}

TEST_F(KelvaneSimTest, DropsAnIncompleteFrameAfterAPause) {
  host_->Send("^P003S");
  // "^P003S" declares three body bytes but carries one; once the pause logs the drop, the next
  // query must be answered on its own.
  EXPECT_GE(sim_.Log().WaitFor([](const LogEntry& e) { return e.data == "incomplete frame dropped"; },
                               30s),
            0);
  EXPECT_EQ(Query("ST1").marker, "^D");
}

TEST_F(KelvaneSimTest, FaultsShapeTheReplies) {
  sim_.SetReplyFault(ReplyFault::kSilent);
  EXPECT_EQ(Silence(Frame('P', "ST1")), "");
  // A silent reply still logs the request, which shows the frame was read but not answered.
  EXPECT_TRUE(sim_.Log().WaitForRequest("ST1", 30s));

  sim_.SetReplyFault(ReplyFault::kTruncated);
  Reply truncated = Query("ST3");
  EXPECT_EQ(truncated.marker, "^D");
  // The data is at least two bytes short of the declared length.
  EXPECT_LT(truncated.data.size() + 1, static_cast<size_t>(truncated.declared));
  // A truncated set reply keeps only the caret and the carriage return.
  EXPECT_EQ(Set("UID", "a"), "^\r");

  sim_.SetReplyFault(ReplyFault::kCorrupted);
  // Corruption turns a query's marker into "^E" and a set's acknowledgement into "^0".
  EXPECT_EQ(Query("ST1").marker, "^E");
  EXPECT_EQ(Set("UID", "a"), "^0\r");

  sim_.SetReplyFault(ReplyFault::kNoise);
  std::string noisy = Raw('P', "ST3");
  std::string printable;
  bool sawNoise = false;
  // Printable bytes are kept and carriage returns are dropped without counting as noise, so the
  // rebuilt reply has an empty trailer and only its length is checked.
  for (unsigned char c : noisy) {
    if (c >= 32 && c <= 126)
      printable += static_cast<char>(c);
    else if (c != '\r')
      sawNoise = true;
  }
  EXPECT_TRUE(sawNoise);
  Reply cleaned = Parse(printable);
  EXPECT_EQ(cleaned.marker, "^D");
  EXPECT_EQ(static_cast<size_t>(cleaned.declared), cleaned.data.size());

  sim_.SetReplyFault(ReplyFault::kNone);
  EXPECT_EQ(Query("ST1").marker, "^D");
}

TEST_F(KelvaneSimTest, OverriddenQueriesAndSupportedCodes) {
  // The supported-code lists replace the AP1 and AP2 data, and OverrideQuery replaces any single
  // query's data, even with an empty one.
  sim_.SetSupportedCodes("24,36", "39");
  EXPECT_EQ(Query("AP1").data, "24,36");
  EXPECT_EQ(Query("AP2").data, "39");
  sim_.OverrideQuery("ST1", "1,2,3,4,5,6,7,8,9,10");
  EXPECT_EQ(Query("ST1").data, "1,2,3,4,5,6,7,8,9,10");
  sim_.OverrideQuery("AP1", "");
  EXPECT_EQ(Raw('P', "AP1"), "^D000\r");
  // ClearOverrides brings ST1 back to its nine built-in fields.
  sim_.ClearOverrides();
  EXPECT_EQ(Fields("ST1").size(), 9u);
  // With an empty trailer the SDA reply is the six bytes "^D0011", and ReadQuiet checks that
  // nothing follows them.
  sim_.SetTrailer("");
  host_->Send(Frame('P', "SDA"));
  const std::string reply =
      host_->ReadUntil([](const std::string& s) { return s.size() >= 6; }, 30s);
  EXPECT_EQ(reply + host_->ReadQuiet(200ms, 1s), "^D0011");
}

// Linux ptys always report 8 data bits without parity, so over a pty only
// the speed can be wrong.
TEST_F(KelvaneSimTest, SilentAtOtherRates) {
  for (speed_t speed : {B2400, B1200, B19200, B300, B38400}) {
    host_->SetLine(speed);
    EXPECT_EQ(Silence(Frame('P', "AP1")), "") << speed;
  }
  // An empty AP1 log shows that no frame sent at a wrong rate was ever decoded.
  EXPECT_TRUE(sim_.Log().Requests("AP1").empty());
  host_->SetLine(B9600);
  EXPECT_EQ(Query("AP1").marker, "^D");
}

TEST_F(KelvaneSimTest, GarbageAtAnotherRateWhenAsked) {
  // With the garbage policy, a mismatched rate produces bytes that are not a data reply, and after
  // SetBaud(2400) the unit answers at the host's rate and reports 2400 in UBR.
  sim_.SetMismatchPolicy(MismatchPolicy::kGarbage);
  host_->SetLine(B2400);
  std::string got = Silence(Frame('P', "AP1"));
  EXPECT_FALSE(got.empty());
  EXPECT_NE(got.substr(0, 2), "^D");
  sim_.SetBaud(2400);
  EXPECT_EQ(Query("UBR").data, "2400");
}

TEST_F(KelvaneSimTest, PulledCableSilencesTheUnit) {
  sim_.SetCableConnected(false);
  EXPECT_EQ(Silence(Frame('P', "ST1")), "");
  sim_.SetCableConnected(true);
  EXPECT_EQ(Query("ST1").marker, "^D");
}

TEST(KelvaneSimPort, ClosedPtyLooksLikeAVanishedAdapterAndComesBackUnderTheLink) {
  // The process id keeps the link name unique to this run inside the test temp directory.
  std::string link = ::testing::TempDir() + "kelvane-link-" + std::to_string(getpid());
  KelvaneSim::Options options;
  options.linkPath = link;
  KelvaneSim sim(options);
  sim.Start();
  ASSERT_EQ(sim.HostPath(), link);
  // HostPath is the link, and SlavePath is the pty behind it, which must vanish when the port
  // closes.
  std::string firstPty = sim.SlavePath();
  HostLine host(link, B9600);
  EXPECT_EQ(host.Ask(Frame('P', "SDA")), "^D0011\r");

  sim.ClosePort();
  struct stat st{};
  // After ClosePort neither the link nor the first pty exists, and the open host descriptor reads
  // end of file at once and fails writes with EIO.
  EXPECT_NE(lstat(link.c_str(), &st), 0);
  EXPECT_NE(stat(firstPty.c_str(), &st), 0);
  char byte;
  EXPECT_EQ(read(host.Fd(), &byte, 1), 0);  // end of file at once
  // errno is cleared so that the EIO check reflects this write only.
  errno = 0;
  EXPECT_EQ(write(host.Fd(), "x", 1), -1);
  EXPECT_EQ(errno, EIO);

  // ReopenPort returns the same link path, and a new HostLine opened on it is answered as before.
  EXPECT_EQ(sim.ReopenPort(), link);
  HostLine again(link, B9600);
  EXPECT_EQ(again.Ask(Frame('P', "SDA")), "^D0011\r");
  sim.Stop();
}

}  // namespace
}  // namespace quellor::sim
