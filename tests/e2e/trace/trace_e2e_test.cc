// What clients can make the daemon write. Under a flood of connections and
// lines from strangers on four loopback addresses the trace file stays
// within its limit, says how many lines it left out, and no byte a client
// sent reaches it unescaped. With the trace off, a polled UPS and a Status
// page fetched again and again write nothing to standard error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../Q1Daemon.h"
#include "HBT.h"
#include "../api/ApiClient.h"
#include "../web/FirstStartUsers.h"
#include "../web/WebClient.h"
#include "support/CountOf.h"
#include "support/DaemonLauncher.h"
#include "support/WaitUntil.h"

namespace {

using e2e::ApiClient;
using quellor::test::CountOf;
using quellor::test::DaemonLauncher;
using namespace std::chrono_literals;

constexpr char kAdminPassword[] = "Trace-Admin-1";
constexpr char kViewerPassword[] = "Trace-Viewer-2";
constexpr std::size_t kTraceLimit = 1024 * 1024;  // [Debug] Trace File Size=1

// Strangers' connections, each sending lines without logging in; every
// address opens more than its cap allows, so most are refused.
void Flood(unsigned short port, int rounds) {
  const char* addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  std::string lines;
  for (int i = 0; i < 50; ++i) lines += "getvalue(x)\r";
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<ApiClient>> clients;
    for (const char* from : addresses) {
      for (int i = 0; i < 4; ++i) {
        try {
          clients.push_back(std::make_unique<ApiClient>(port, 0, from));
          clients.back()->Send(lines, 1000);
        } catch (...) {
          // A refused or reset connection is part of the flood.
        }
      }
    }
  }
}

TEST(TraceE2E, TheTraceFileStaysWithinItsLimitUnderAFloodAndClientTextIsEscaped) {
  DaemonLauncher daemon;
  daemon.Ini()
      .Set("Debug", "On", "1")
      .Set("Debug", "Level", "3")
      .Set("Debug", "Trace File Size", "1")
      .Set("API", "Max Connections Per Address", "2");
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();

  {
    ApiClient stranger(daemon.ApiPort());
    ASSERT_EQ("successfully connected", stranger.ReadLine().value_or("<none>"));
    EXPECT_EQ("login(***, ***)=6",
              stranger.Ask("login(\x1b[2J\x9b" "31m\xc2\x85" "evil\xe2\x80\xa8T1:forged, pw)"));
  }
  Flood(daemon.ApiPort(), 100);
  // The first line after the window of client lines (10 s) tells how many
  // were left out.
  std::this_thread::sleep_for(11s);
  ApiClient late(daemon.ApiPort());
  ASSERT_EQ("successfully connected", late.ReadLine().value_or("<none>"));
  daemon.Stop();

  const std::string trace = daemon.TraceFile();
  const std::string aside = daemon.Dir().Read("agtrace.log.1");
  EXPECT_LE(trace.size(), kTraceLimit);
  EXPECT_LE(aside.size(), kTraceLimit);
  EXPECT_NE(trace.find("trace lines about clients that have not logged in were left out"),
            std::string::npos);
  // Escaped once, by the trace itself.
  EXPECT_NE(trace.find("failed login for user \"\\x1B[2J\\x9B31m\\xC2\\x85evil"
                       "\\xE2\\x80\\xA8T1:forged\""),
            std::string::npos)
      << trace.substr(0, 4000);
  for (const char raw : {'\x1b', '\x9b', '\x85', '\r'}) {
    EXPECT_EQ(trace.find(raw), std::string::npos) << static_cast<int>(raw);
  }
  EXPECT_EQ(trace.find("\nT1:forged"), std::string::npos);
}

// Failed logins from as many addresses, each answered before the next is
// sent: `most` of them, or as many as this machine gets through in half a
// window of client lines, so that all fall into one window however slowly
// passwords are checked. The number that failed.
int FailedLogins(unsigned short port, int most) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(hbt::CDebug::kClientWindowMs / 2);
  int failed = 0;
  for (int i = 0; i < most && std::chrono::steady_clock::now() < end; ++i) {
    const std::string from = "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(10 + i % 200);
    try {
      ApiClient client(port, 0, from.c_str());
      if (client.ReadLine().value_or("") != "successfully connected") continue;
      if (client.Ask("login(nobody" + std::to_string(i) + ",wrong)") == "login(***, ***)=6") ++failed;
    } catch (...) {
      // A refused connection is not a failed login; the count tells.
    }
  }
  return failed;
}

const char kLeftOut[] = "trace lines about clients that have not logged in were left out";

// "T2:<count> <kLeftOut>", the line telling how many lines were left out.
std::string LeftOutLine(int count) {
  return "T2:" + std::to_string(count) + " " + kLeftOut;
}

// A burst of failed logins, then silence: the count of the lines left out
// comes when the window ends without any other line to carry it, and what
// a window still open at the stop left out comes at the stop.
TEST(TraceE2E, TheCountOfLeftOutLinesComesWhenItsWindowEndsAndAtTheStop) {
  DaemonLauncher daemon;
  daemon.Ini().Set("Debug", "On", "0");
  daemon.Start();
  ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  const int written = static_cast<int>(hbt::CDebug::kClientLinesPerWindow);

  const auto burst = std::chrono::steady_clock::now();
  const int first = FailedLogins(daemon.ApiPort(), 200);
  std::printf("[ measure  ] %d failed logins in %lld ms\n", first,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - burst)
                                         .count()));
  ASSERT_GT(first, written) << daemon.Stderr();
  const std::string afterBurst = daemon.Stderr();
  EXPECT_EQ(CountOf(afterBurst, "failed login for user"), written) << afterBurst;
  ASSERT_TRUE(quellor::test::WaitUntil([&] { return daemon.Stderr().find(kLeftOut) != std::string::npos; },
                                       30s))
      << daemon.Stderr();
  // Nothing else was traced to carry it.
  const std::string told = daemon.Stderr().substr(afterBurst.size());
  EXPECT_EQ(told, LeftOutLine(first - written) + "\n");

  const int second = FailedLogins(daemon.ApiPort(), 50);
  ASSERT_GT(second, written) << daemon.Stderr();
  daemon.Stop();
  const std::string atStop = daemon.Stderr();
  EXPECT_EQ(CountOf(atStop, kLeftOut), 2) << atStop.substr(afterBurst.size());
  EXPECT_NE(atStop.find(LeftOutLine(second - written)), std::string::npos)
      << atStop.substr(afterBurst.size());
}

TEST(TraceE2E, WithTheTraceOffAPolledUpsAndItsStatusPageWriteNothingToStandardError) {
  DaemonLauncher daemon;
  webe2e::WriteFirstStartUsers(daemon.Dir().File("umconfig.txt"), kAdminPassword,
                               kViewerPassword);
  auto ups = e2e::StartQ1Ups(daemon);
  daemon.Ini().Set("Debug", "On", "0").Set("Debug", "Level", "3");
  e2e::StartAndWaitForPolling(daemon, *ups);
  ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  const std::string atStart = daemon.Stderr();

  // The page asks for variables a Q1 UPS lacks, on every view.
  const auto end = std::chrono::steady_clock::now() + 30s;
  int fetched = 0;
  while (std::chrono::steady_clock::now() < end) {
    EXPECT_EQ(webe2e::Get(daemon.WebPort(), "/Contents/status.asp", "viewer", kViewerPassword)
                  .Status,
              200);
    ApiClient client(daemon.ApiPort());
    EXPECT_EQ("successfully connected", client.ReadLine().value_or("<none>"));
    EXPECT_EQ("login(***, ***)=0", client.Ask(std::string("login(viewer,") + kViewerPassword + ")"));
    EXPECT_EQ("getvalue(Battery Capacity)", client.Ask("getvalue(Battery Capacity)").substr(0, 26));
    ++fetched;
    std::this_thread::sleep_for(1s);
  }
  EXPECT_GE(fetched, 10);
  EXPECT_EQ(daemon.Stderr(), atStart);
}

}  // namespace
