/*
 * Tests the simulator control commands in two ways: first by calling the interpreters on
 * simulators built in the test process, then by starting the simulator programs as children. In
 * the child tests, control lines go in through standard input or a FIFO, and the host side of the
 * pty is played by a HostLine, just as a driver would use it. The checks cover the replies, the
 * effect on the unit's answers, what the log records, the cleanup after SIGTERM, and exit status 2
 * for bad options.
 */
#include "Control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "HostLine.h"
#include "KelvaneSim.h"
#include "Q1Sim.h"

namespace quellor::sim {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::HostLine;

// When QUELLOR_BIN_DIR is unset this is empty, so the program paths built below start at the root
// directory.
std::string BinDir() {
  const char* dir = std::getenv("QUELLOR_BIN_DIR");
  return dir ? dir : "";
}

// The process id suffix keeps test processes running at the same time from sharing a scratch file.
std::string Scratch(const std::string& name) {
  return ::testing::TempDir() + name + "-" + std::to_string(getpid());
}

TEST(Control, KelvaneCommandsChangeTheUnitAndBadOnesAreRefused) {
  KelvaneSim sim;
  bool quit = false;
  const struct {
    const char* line;
    bool ok;
  } table[] = {
      {"battery", true},        {"lowbatt", true},          {"line", true},
      {"silent", true},         {"truncate", true},         {"corrupt", true},
      {"noise", true},          {"normal", true},           {"charge 55", true},
      {"taillost", true},
      {"rates 1 0.5", true},    {"baud 2400", true},        {"mismatch garbage", true},
      {"pace on", true},        {"delay 10", true},         {"unplug", true},
      {"plug", true},           {"alarm overload on", true}, {"alarms", true},
      {"clear", true},          {"condition 2", true},      {"refuse UID", true},
      {"accept UID", true},     {"override ST1 1,2", true}, {"restore", true},
      {"status", true},         {"gap 800", true},          {"gap 0", true},
      {"", false},              {"fly", false},             {"charge", false},
      {"charge 101", false},    {"charge x", false},        {"baud 1234", false},
      {"baud -5", false},       {"baud 1e30", false},       {"condition 1e30", false},
      {"mismatch loud", false}, {"pace maybe", false},      {"delay -1", false},
      {"alarm nothing on", false}, {"alarm overload", false}, {"bit 1 1", false},
      {"none", false},          {"battery now", false},     {"gap -1", false},
      {"gap", false},
  };
  // All rows run in order on one simulator, so the checks after the loop see the state the
  // accepted rows left behind. rfind(prefix, 0) == 0 means the answer starts with that prefix.
  for (const auto& row : table) {
    std::string answer = ApplyKelvaneControl(sim, row.line, &quit);
    EXPECT_EQ(answer.rfind(row.ok ? "ok" : "error: ", 0), 0u) << row.line << " -> " << answer;
  }
  EXPECT_FALSE(quit);
  EXPECT_EQ(sim.Baud(), 2400u);
  EXPECT_NEAR(sim.BatteryCharge(), 55.0, 1.0);  // recharging since
  EXPECT_EQ(ApplyKelvaneControl(sim, "quit", &quit), "ok");
  EXPECT_TRUE(quit);
}

TEST(Control, Q1CommandsChangeTheUnitAndBadOnesAreRefused) {
  Q1Sim sim;
  bool quit = false;
  // The reply carries the status bits after the change, counted from the left: bit 4 is the fourth
  // character. "auto" releases the forced bit.
  EXPECT_EQ(ApplyQ1Control(sim, "bit 4 1", &quit), "ok 00010001");
  EXPECT_EQ(ApplyQ1Control(sim, "bit 4 auto", &quit), "ok 00000001");
  EXPECT_EQ(ApplyQ1Control(sim, "battery", &quit), "ok");
  EXPECT_EQ(sim.StatusBits(), "10000001");
  EXPECT_EQ(ApplyQ1Control(sim, "model qjn", &quit), "ok");
  EXPECT_EQ(sim.Model(), Q1Model::kQjn);
  EXPECT_EQ(ApplyQ1Control(sim, "echo off", &quit), "ok");
  // "alarms" is accepted by the Kelvane interpreter but refused here.
  for (const char* bad : {"bit 8 1", "bit 1 2", "bit x 1", "model q2", "echo", "alarms"})
    EXPECT_EQ(ApplyQ1Control(sim, bad, &quit).rfind("error: ", 0), 0u) << bad;
  EXPECT_NE(ApplyQ1Control(sim, "status", &quit).find("bits=10000001"), std::string::npos);
}

TEST(SimProgram, Q1SimIsDrivenThroughItsStandardInput) {
  std::string logFile = Scratch("q1-sim.log");
  // The first line q1-sim writes to standard output is the path of its pty slave.
  ChildProcess child({BinDir() + "/q1-sim", "--log", logFile, "--exit-on-eof"});
  auto path = child.ReadLine(5s);
  ASSERT_TRUE(path) << "no pty path from q1-sim";
  ASSERT_EQ(path->rfind("/dev/pts/", 0), 0u) << *path;

  // Held by pointer so it can be replaced after the reopen, which closes the old descriptor.
  auto host = std::make_unique<HostLine>(*path, B2400);
  EXPECT_EQ(host->Ask("Q1\r").size(), 47u);
  EXPECT_EQ(child.Control("battery"), "ok");
  // Offset 38 holds the eight status bits in the 47-byte reply; the battery state sets them to
  // 10000001.
  EXPECT_EQ(host->Ask("Q1\r").substr(38, 8), "10000001");
  EXPECT_EQ(child.Control("bit 4 1"), "ok 10010001");
  EXPECT_EQ(child.Control("fly").value_or("").rfind("error: ", 0), 0u);

  EXPECT_EQ(child.Control("close"), "ok");
  // Reopening yields a new pty; the reply is "ok " followed by its path, which substr(3) strips
  // off.
  auto reopened = child.Control("open");
  ASSERT_TRUE(reopened);
  ASSERT_EQ(reopened->rfind("ok /dev/pts/", 0), 0u) << *reopened;
  host = std::make_unique<HostLine>(reopened->substr(3), B2400);
  EXPECT_EQ(host->Ask("Q1\r").size(), 47u);

  EXPECT_EQ(child.Control("quit"), "ok");
  EXPECT_EQ(child.Wait(30s), 0);

  std::ifstream in(logFile);
  std::stringstream log;
  log << in.rdbuf();
  // The log shows the carriage return of the request escaped as \r.
  EXPECT_NE(log.str().find("host> Q1\\r"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("ups > (000.0 000.0 120.3"), std::string::npos);
  std::remove(logFile.c_str());
}

TEST(SimProgram, KelvaneSimListensOnAFifoAndEndsOnSigterm) {
  std::string fifo = Scratch("kelvane.ctl");
  std::string link = Scratch("kelvane.tty");
  std::string logFile = Scratch("kelvane-sim.log");
  ChildProcess child({BinDir() + "/kelvane-sim", "--control", fifo, "--link", link, "--log",
                      logFile, "--baud", "2400", "--state", "battery"});
  // The first output line only signals readiness; its text is not checked.
  ASSERT_TRUE(child.ReadLine(5s));
  HostLine host(link, B2400);
  std::string st1 = host.Ask("^P003ST1");
  // substr(5, size - 6) drops the five-character "^Dnnn" header and the closing carriage return
  // before the fields are split on commas.
  EXPECT_EQ(SplitFields(st1.substr(5, st1.size() - 6))[2], "3") << st1;  // discharging

  {
    // Closing the stream at the end of this scope ends the write. The answer comes back on the
    // child's standard output, not on the FIFO.
    std::ofstream control(fifo);
    control << "lowbatt\n";
  }
  EXPECT_EQ(child.ReadLine(3s), "ok");
  st1 = host.Ask("^P003ST1");
  EXPECT_EQ(SplitFields(st1.substr(5, st1.size() - 6))[1], "1") << st1;  // low

  kill(child.Pid(), SIGTERM);
  // Wait reports a signal death as 128 plus the signal number, so 0 means the program handled
  // SIGTERM and exited normally.
  EXPECT_EQ(child.Wait(30s), 0);
  struct stat st{};
  EXPECT_NE(stat(fifo.c_str(), &st), 0);   // removed
  EXPECT_NE(lstat(link.c_str(), &st), 0);  // removed with the pty
  std::remove(logFile.c_str());
}

TEST(SimProgram, RefusesBadOptions) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--baud", "1234"},
                                        {"--state", "flying"},
                                        {"--model", "qjn"},  // Q1 only
                                        {"--delay"}}) {
    args.insert(args.begin(), BinDir() + "/kelvane-sim");
    ChildProcess child(args);
    // Each option set is invalid: a bad value, a Q1-only option, or a missing value. Each must end
    // the program with status 2.
    EXPECT_EQ(child.Wait(30s), 2) << args[1];
  }
}

}  // namespace
}  // namespace quellor::sim
