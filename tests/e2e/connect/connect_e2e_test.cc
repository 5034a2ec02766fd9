// The real daemon finds simulated UPSes through the baud hunt, polls them
// and finds them again after they went away.
#include <string>

#include "SimulatedUps.h"

namespace {

using e2e::CountOf;
using e2e::WaitUntil;

TEST(ConnectE2E, KelvaneIsFoundAt2400AfterTheHuntAndFoundAgainAfterItVanished) {
  quellor::test::DaemonLauncher daemon;
  const std::string link = daemon.Dir().File("ups");
  e2e::SimulatedUps ups("kelvane-sim", link, {"--baud", "2400"});
  e2e::SetUpDaemon(daemon, link, {"libDravik.so"});
  daemon.Ini().Set("Server", "Logging Interval", "0");
  daemon.Start();

  const std::string connected = "Connected to a UPS speaking the ";
  const std::string at2400 = " protocol on " + link + " at 2400 baud.";
  ASSERT_TRUE(daemon.WaitForStderr(at2400, 30000)) << daemon.Stderr();
  std::string log = daemon.Stderr();
  // The configured rate fails, the hunt starts over at 9600 after its delay,
  // then 2400 answers.
  const std::string trying = "Trying CommPort=" + link + " at BaudRate=";
  std::size_t first9600 = log.find(trying + "9600");
  std::size_t second9600 = log.find(trying + "9600", first9600 + 1);
  std::size_t at2400Try = log.find(trying + "2400");
  ASSERT_NE(first9600, std::string::npos) << log;
  ASSERT_NE(second9600, std::string::npos) << log;
  ASSERT_NE(at2400Try, std::string::npos) << log;
  EXPECT_LT(second9600, at2400Try);
  EXPECT_NE(log.find("End Baud Hunting"), std::string::npos);
  EXPECT_NE(log.find("Success:" + std::string(" ") + connected), std::string::npos) << log;
  EXPECT_EQ(daemon.Dir().Read("Quellor.ini").find("Baud Rate=9600"), std::string::npos);
  EXPECT_NE(daemon.Dir().Read("Quellor.ini").find("Baud Rate=2400"), std::string::npos);

  // Polled: data-log records come.
  ASSERT_TRUE(WaitUntil(15000, [&] { return daemon.DataLogRecords().size() >= 2; }));

  // The UPS's port vanishes, then comes back: the daemon connects again
  // without a restart.
  EXPECT_EQ(ups.Control("close"), "ok");
  ASSERT_TRUE(daemon.WaitForStderr("The UPS reported that the connection to it was lost.", 30000))
      << daemon.Stderr();
  EXPECT_EQ(ups.Control("open").rfind("ok", 0), 0u);
  ASSERT_TRUE(WaitUntil(40000, [&] { return CountOf(daemon.Stderr(), at2400) >= 2; }))
      << daemon.Stderr();
  std::size_t records = daemon.DataLogRecords().size();
  EXPECT_TRUE(WaitUntil(15000, [&] { return daemon.DataLogRecords().size() > records; }));

  // The cable pulled and plugged in again: the same port, a new connection.
  EXPECT_EQ(ups.Control("unplug"), "ok");
  ASSERT_TRUE(WaitUntil(30000, [&] {
    return CountOf(daemon.Stderr(), "The UPS reported that the connection to it was lost.") >= 2;
  })) << daemon.Stderr();
  EXPECT_EQ(ups.Control("plug"), "ok");
  ASSERT_TRUE(WaitUntil(40000, [&] { return CountOf(daemon.Stderr(), at2400) >= 3; }))
      << daemon.Stderr();
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST(ConnectE2E, Q1IsFoundThroughTheHuntBehindTheKelvaneDriverAndFollowed) {
  quellor::test::DaemonLauncher daemon;
  const std::string link = daemon.Dir().File("ups");
  e2e::SimulatedUps ups("q1-sim", link, {"--baud", "2400"});
  e2e::SetUpDaemon(daemon, link, {"libDravik.so", "libOrtivo.so"});
  daemon.Ini().Set("Server", "Logging Interval", "0");
  daemon.Start();

  ASSERT_TRUE(daemon.WaitForStderr(
      "Connected to a UPS speaking the MegaTech protocol on " + link + " at 2400 baud.", 30000))
      << daemon.Stderr();
  std::string log = daemon.Stderr();
  EXPECT_NE(log.find("Trying CommPort=" + link + " at BaudRate=9600"), std::string::npos);
  EXPECT_NE(log.find("End Baud Hunting"), std::string::npos);

  // The values follow the simulator's: a new battery charge shows in the
  // data log.
  ASSERT_TRUE(WaitUntil(15000, [&] { return !daemon.DataLogRecords().empty(); }));
  EXPECT_EQ(ups.Control("rates 0 0"), "ok");
  EXPECT_EQ(ups.Control("charge 42"), "ok");
  EXPECT_TRUE(WaitUntil(15000, [&] {
    std::vector<std::string> records = daemon.DataLogRecords();
    return !records.empty() && records.back().find(",{42}") != std::string::npos;
  })) << (daemon.DataLogRecords().empty() ? "" : daemon.DataLogRecords().back());
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
