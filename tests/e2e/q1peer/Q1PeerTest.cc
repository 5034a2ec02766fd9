// An independent check that the Q1 simulator speaks real Q1: NUT's nutdrv_qx,
// run as a black box in its dump mode against the simulator's pty, must read
// the values the simulator reports, and its shutdown mode must send the
// shutdown commands the simulator logs. nutdrv_qx talks at 2400 bit/s only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Q1Sim.h"

namespace quellor::sim {
namespace {

using namespace std::chrono_literals;

// Looks first at the path in NUTDRV_QX (which may be unset, hence the null check), then at two
// usual install paths, and returns the first that is executable; the empty string means none was
// found, and SetUp turns that into a skip.
std::string FindNutdrvQx() {
  const char* given = std::getenv("NUTDRV_QX");
  for (const char* path : {given, "/lib/nut/nutdrv_qx", "/usr/lib/nut/nutdrv_qx"})
    if (path && access(path, X_OK) == 0) return path;
  return "";
}

// One driver run's result, filled by RunDriver; a run that could not even create its pipes comes
// back as this default, with status -1 and nothing read.
struct Outcome {
  int status = -1;  // exit status, or -1 when it had to be killed
  std::string out;
  std::string err;
  // Key is the text before the first ": " of a line, value the text after it; a repeated key keeps
  // its last value.
  std::map<std::string, std::string> values;  // "key: value" lines of the dump
};

// Runs the driver with a time limit; its output is collected as it comes so a
// full pipe never stalls it.
Outcome RunDriver(const std::vector<std::string>& argv, const std::string& statePath,
            std::chrono::seconds limit = 30s) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The child gets only this environment: the state path of the test's temporary directory and a
  // minimal PATH, nothing inherited from the test process.
  std::string env = "NUT_STATEPATH=" + statePath;
  std::vector<char*> envp{const_cast<char*>(env.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                          nullptr};
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  // In the child, stdin comes from /dev/null and stdout and stderr go to the pipes; O_CLOEXEC
  // closes the original pipe descriptors at exec, and 127 is the exit status when execve itself
  // fails.
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its write ends, or its reads would never see end of file after the child
  // exits.
  close(out[1]);
  close(err[1]);
  Outcome o;
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<pollfd> fds{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  bool killed = false;
  // Reads both pipes until each reports end of file or an error; poll waits at most the time left,
  // so the loop cannot outlast the deadline.
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    // At the deadline the child is killed and reading stops; the status then becomes -1 even if
    // the child had already ended.
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    // A poll timeout or an interrupted poll just loops; the next pass rechecks the deadline.
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0) continue;
    for (auto& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buf[1024];
      ssize_t n = read(p.fd, buf, sizeof buf);
      // A hang-up with nothing left to read gives 0 here; a negative fd makes poll skip the entry
      // from then on.
      if (n <= 0) {
        p.fd = -1;
        --open;
        continue;
      }
      (p.fd == out[0] ? o.out : o.err).append(buf, static_cast<size_t>(n));
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a normal exit of a child that was not killed gives a status; one ended by a signal also
  // reads as -1.
  o.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(o.out);
  for (std::string line; std::getline(lines, line);) {
    auto colon = line.find(": ");
    if (colon != std::string::npos) o.values[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return o;
}

class Q1PeerTest : public ::testing::Test {
 protected:
  // GTEST_SKIP leaves statePath_ empty, so TearDown removes no directory; mkdtemp replaces the
  // XXXXXX to give each test its own NUT state directory.
  void SetUp() override {
    driver_ = FindNutdrvQx();
    if (driver_.empty()) GTEST_SKIP() << "nutdrv_qx is not installed (Debian package nut-server)";
    std::string base = ::testing::TempDir() + "q1peer-XXXXXX";
    std::vector<char> dir(base.begin(), base.end());
    dir.push_back('\0');
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    statePath_ = dir.data();
    sim_.Start();
  }
  void TearDown() override {
    sim_.Stop();
    if (!statePath_.empty()) std::filesystem::remove_all(statePath_);
  }

  std::vector<std::string> Args(const std::vector<std::string>& extra) {
    std::vector<std::string> args{driver_, "-s", "simups"};
    if (geteuid() == 0) args.insert(args.end(), {"-u", "root"});
    // The port is the host side of the simulator's pty, and protocol=megatec fixes the subdriver
    // instead of leaving it to the driver's choice.
    args.insert(args.end(), {"-x", "port=" + sim_.HostPath(), "-x", "protocol=megatec"});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  Outcome Dump(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = extra;
    // -d 2 is put after any extra options and gives the dump mode whose "key: value" lines
    // RunDriver parses.
    args.insert(args.end(), {"-d", "2"});
    return RunDriver(Args(args), statePath_);
  }

  std::string driver_;
  std::string statePath_;
  Q1Sim sim_;
};

TEST_F(Q1PeerTest, DumpShowsTheStatusRatingAndIdentification) {
  Outcome o = Dump();
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const std::map<std::string, std::string> expected = {
      // Q1
      {"input.voltage", "120.3"},
      {"input.voltage.fault", "120.3"},
      {"output.voltage", "120.3"},
      {"ups.load", "35"},
      {"input.frequency", "60.0"},
      {"battery.voltage", "27.40"},
      {"ups.temperature", "25.0"},
      {"ups.status", "OL"},
      {"ups.beeper.status", "enabled"},
      {"ups.type", "online"},
      // F
      {"input.voltage.nominal", "120"},
      {"input.current.nominal", "12.0"},
      {"battery.voltage.nominal", "24.0"},
      {"input.frequency.nominal", "60"},
      // I
      {"device.mfr", "ORVIK"},
      {"device.model", "OR-1000"},
      {"ups.firmware", "2.30"},
  };
  // operator[] inserts an empty value for a missing key, so a value the driver never printed fails
  // as a mismatch rather than crashing.
  for (const auto& [key, value] : expected) EXPECT_EQ(o.values[key], value) << key << "\n" << o.out;
  for (const char* command : {"Q1", "F", "I"})
    EXPECT_FALSE(sim_.Log().Requests(command).empty()) << command;
}

TEST_F(Q1PeerTest, StatusBitsReadAsNutStatuses) {
  const struct {
    PowerState power;
    // ForceStatusBit gets bit != 0, so bit 0 is forced off (beeper disabled) and every other
    // listed bit forced on; after the row the force is cleared with nullopt so the next row starts
    // from plain power states.
    int bit;  // forced on (or off for bit 0), -1 for none
    const char* key;
    const char* value;
  } table[] = {
      {PowerState::kOnLine, -1, "ups.status", "OL"},
      {PowerState::kOnBattery, -1, "ups.status", "OB"},
      {PowerState::kLowBattery, -1, "ups.status", "OB LB"},
      {PowerState::kOnLine, 5, "ups.status", "OL BYPASS"},
      {PowerState::kOnLine, 2, "ups.status", "OL CAL"},
      {PowerState::kOnLine, 1, "ups.status", "OL FSD"},
      {PowerState::kOnLine, 3, "ups.type", "offline / line interactive"},
      {PowerState::kOnLine, 0, "ups.beeper.status", "disabled"},
  };
  for (const auto& row : table) {
    sim_.SetPowerState(row.power);
    if (row.bit >= 0) sim_.ForceStatusBit(row.bit, row.bit != 0);
    Outcome o = Dump();
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.values[row.key], row.value) << "bit " << row.bit << "\n" << o.out;
    // Off the mains the simulator reports no input voltage, read by the driver as "0.0".
    if (row.power != PowerState::kOnLine) {
      EXPECT_EQ(o.values["input.voltage"], "0.0");
    }
    if (row.bit >= 0) sim_.ForceStatusBit(row.bit, std::nullopt);
  }
}

TEST_F(Q1PeerTest, ShutdownModeSendsCancelThenShutdownWithRestore) {
  const struct {
    std::vector<std::string> options;
    const char* data;
    // Worked example: offdelay=12 s is 0.2 min, sent as ".2", and ondelay=120 s is 2 min, sent as
    // "R0002"; offdelay=120 s is 2 min, sent as "02".
    double delayMinutes;
    int restoreMinutes;
  } table[] = {
      {{}, ".5R0003", 0.5, 3},  // the driver's defaults: 30 s off, 180 s on
      {{"-x", "offdelay=12", "-x", "ondelay=120"}, ".2R0002", 0.2, 2},
      {{"-x", "offdelay=120", "-x", "ondelay=600"}, "02R0010", 2, 10},
  };
  for (const auto& row : table) {
    // Only log entries after this point are compared, so the cancel and shutdown of earlier rows
    // are not counted again.
    size_t from = sim_.Log().Size();
    std::vector<std::string> extra = row.options;
    extra.push_back("-k");
    Outcome o = RunDriver(Args(extra), statePath_);
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    std::vector<std::string> sent;
    auto entries = sim_.Log().Entries();
    for (size_t i = from; i < entries.size(); ++i)
      if (entries[i].direction == Direction::kFromHost && (entries[i].command == "S" ||
                                                            entries[i].command == "C"))
        sent.push_back(entries[i].command + entries[i].data);
    EXPECT_EQ(sent, std::vector<std::string>({"C", std::string("S") + row.data})) << o.err;
    auto shutdown = sim_.LastShutdown();
    ASSERT_TRUE(shutdown);
    EXPECT_DOUBLE_EQ(shutdown->delayMinutes, row.delayMinutes);
    EXPECT_EQ(shutdown->restoreMinutes, row.restoreMinutes);
    EXPECT_TRUE(sim_.ShutdownPending());
  }
}

TEST_F(Q1PeerTest, AUnitWithoutIdentificationNeedsNovendor) {
  sim_.SetModel(Q1Model::kPlain);
  Outcome o = Dump({"-x", "novendor"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.values["ups.status"], "OL");
  EXPECT_EQ(o.values["input.voltage.nominal"], "120");
  // count, not operator[], so the check adds no key; the plain model gives no identification, and
  // novendor lets the driver go on without it.
  EXPECT_EQ(o.values.count("device.model"), 0u);
}

TEST_F(Q1PeerTest, NothingIsReadAtAnotherRate) {
  // The driver speaks only 2400 bit/s, so at 9600 it must fail and no Q1 request may reach the
  // simulator's log.
  sim_.SetBaud(9600);
  Outcome o = Dump();
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.values.count("ups.status"), 0u);
  EXPECT_TRUE(sim_.Log().Requests("Q1").empty());
}

}  // namespace
}  // namespace quellor::sim
