// An application object started from a scratch program directory, with the
// build's message file, free ports and a serial port that does not exist.
// The web server binds 127.0.0.1 only.
#ifndef QUELLOR_TESTS_UNIT_APP_APPFIXTURE_H
#define QUELLOR_TESTS_UNIT_APP_APPFIXTURE_H

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MessageHost.h"
#include "QuellorApp.h"
#include "support/DaemonLauncher.h"
#include "support/FreePort.h"
#include "support/IniText.h"
#include "support/ScratchDir.h"
#include "webkit.h"

class AppFixture : public ::testing::Test {
 protected:
  AppFixture() : webPort(quellor::test::FreeTcpPort()), apiPort(quellor::test::FreeTcpPort()) {
    std::string messages = quellor::test::BinDir() + "/messages";
    EXPECT_EQ(::symlink(messages.c_str(), dir.File("messages").c_str()), 0);
    ini.Set("Web Server", "Port", std::to_string(webPort))
        .Set("API", "Port", std::to_string(apiPort))
        .Set("Comms", "Port", dir.File("no-serial-port"))
        .Set("Server", "Web Directory", dir.File("Web"));
    websSetBindAddress("127.0.0.1");
  }

  ~AppFixture() override {
    app.reset();
    hbt::CDebug::SetDefaultOutput(stderr);
    hbt::CDebug::SetTraceLevel(hbt::levelInfo);
  }

  // Writes the INI file (unless told not to) and builds the application
  // object from "<scratch>/Quellor -c <scratch>/Quellor.ini".
  void Start(bool writeIni = true) {
    if (writeIni) dir.Write("Quellor.ini", ini.Text());
    std::vector<std::string> args = {dir.File("Quellor"), "-c", dir.File("Quellor.ini")};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    app = std::make_unique<CQuellorApp>(static_cast<int>(args.size()), argv.data());
  }

  // Trace lines of every level go to a file in the scratch directory from
  // now on.
  void CaptureTrace() {
    hbt::CDebug::SetDefaultOutput(std::fopen(dir.File("trace.txt").c_str(), "w"));
    hbt::CDebug::SetTraceLevel(hbt::levelInfo);
  }
  std::string Traced() {
    std::fflush(nullptr);
    return dir.Read("trace.txt");
  }
  std::string Ini() const { return dir.Read("Quellor.ini"); }

  quellor::test::ScratchDir dir{"quellor-app"};
  quellor::test::IniText ini;
  unsigned short webPort;
  unsigned short apiPort;
  std::unique_ptr<CQuellorApp> app;
};

#endif
