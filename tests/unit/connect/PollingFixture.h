// An application object built in the test process from a scratch program
// directory, with its serial port on a pseudo-terminal and the scriptable
// test driver (TestUPS.h) as "Device_DLL_0". The tests call the poll steps
// themselves, with the real clock, instead of running the main loop.
//
// User reports (daemon mode's syslog lines) and the trace are captured.
#ifndef QUELLOR_TESTS_UNIT_CONNECT_POLLINGFIXTURE_H
#define QUELLOR_TESTS_UNIT_CONNECT_POLLINGFIXTURE_H

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuellorApp.h"
#include "TestUPS.h"
#include "support/DaemonLauncher.h"
#include "support/FreePort.h"
#include "support/IniText.h"
#include "support/PtyPair.h"
#include "support/ScratchDir.h"
#include "webkit.h"

// Reaches into the application object where a test must set the scene.
class QuellorAppTestPeer {
 public:
  static void SetPassCount(CQuellorApp& app, unsigned count) { app.m_uPassCount = count; }
  static hbt::DWORD LastPoll(const CQuellorApp& app) { return app.m_dwLastPoll; }
  static hbt::DWORD HuntStart(const CQuellorApp& app) { return app.m_dwHuntStart; }
};

class PollingFixture : public ::testing::Test {
 protected:
  PollingFixture() : webPort(quellor::test::FreeTcpPort()), apiPort(quellor::test::FreeTcpPort()) {
    testups::ResetScript();
    std::string messages = quellor::test::BinDir() + "/messages";
    EXPECT_EQ(::symlink(messages.c_str(), dir.File("messages").c_str()), 0);
    ini.Set("Web Server", "Port", std::to_string(webPort))
        .Set("API", "Port", std::to_string(apiPort))
        .Set("Comms", "Port", pty.SlavePath())
        .Set("Comms", "Baud Rate", "9600")
        .Set("Comms", "UPSPollInterval", "0")
        .Set("Server", "Web Directory", dir.File("Web"))
        .Set("HBT", "Device_DLL_0", TEST_DRIVER_PLUGIN);
    websSetBindAddress("127.0.0.1");
    CQLRException::SetLog(true);
    CQLRException::SetSyslogWriter(
        [this](int, const char* line) { userReports.push_back(line != nullptr ? line : ""); });
  }

  ~PollingFixture() override {
    app.reset();
    CQLRException::SetSyslogWriter(nullptr);
    CQLRException::SetLog(false);
    hbt::CDebug::SetDefaultOutput(stderr);
    hbt::CDebug::SetTraceLevel(hbt::levelInfo);
  }

  // Builds the application object and opens its serial link.
  void Start() {
    dir.Write("Quellor.ini", ini.Text());
    std::vector<std::string> args = {dir.File("Quellor"), "-c", dir.File("Quellor.ini")};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    app = std::make_unique<CQuellorApp>(static_cast<int>(args.size()), argv.data());
    ASSERT_EQ(app->GetStartupError(), "");
    // The tests read the hunt's information lines, as a trace at level 3.
    hbt::CDebug::SetDefaultOutput(std::fopen(dir.File("trace.txt").c_str(), "w"));
    hbt::CDebug::SetTraceLevel(hbt::levelInfo);
    app->SetupComms();
    // A pass other than the first, as the tests mostly mean to see.
    QuellorAppTestPeer::SetPassCount(*app, 1);
  }

  // One poll step. With "UPSPollInterval" 0 a step in the same millisecond
  // as the last is skipped, so each waits a little first.
  void Poll() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    app->CommunicateUPS(hbt::GetMillSecCount());
  }

  // Polls every 20 ms until the test driver built a device, at most
  // timeoutMs.
  bool PollUntilConnected(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      Poll();
      if (app->IsDeviceConnected() && app->GetDevice()->IsConnected()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void SetSetting(const char* section, const char* key, const char* value) {
    app->Settings().WriteString(section, key, value);
  }

  std::string Traced() const {
    std::fflush(nullptr);
    return dir.Read("trace.txt");
  }

  static int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  }

  int UserReports(const std::string& part) const {
    int count = 0;
    for (const std::string& line : userReports) count += Count(line, part);
    return count;
  }

  quellor::test::ScratchDir dir{"quellor-poll"};
  quellor::test::PtyPair pty;
  quellor::test::IniText ini;
  unsigned short webPort;
  unsigned short apiPort;
  std::vector<std::string> userReports;
  std::unique_ptr<CQuellorApp> app;
};

#endif
