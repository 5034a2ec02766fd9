// What the event log and the clients learn of a power failure, against the
// real daemon and a simulated Q1 UPS: the UPS that stops answering and
// answers again, a schedule entry carried out, each as a record of its own
// on the Event log page; and the deadline of an alarm that the daemon first
// sees when the link comes back, counted from that moment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>

#include "PowerFailDaemon.h"
#include "support/CountOf.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quellor::sim::PowerState;
using quellor::test::HttpReply;
using quellor::test::WaitUntil;

constexpr char kLinkLost[] = "The UPS reported that the connection to it was lost.";
constexpr char kConnected[] = "Connected to a UPS speaking the MegaTech protocol";
constexpr char kStoppedRecord[] = ",UPS stopped answering,declared";
constexpr char kAnswersRecord[] = ",UPS answers again,declared";

long long Ms(Clock::duration d) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The local time stamp ("YYYY/MM/DD HH:MM:SS") of the first event-log line
// holding text, as seconds since the epoch; -1 when there is none.
std::time_t RecordTime(const std::string& log, const std::string& text) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) == std::string::npos) continue;
    struct tm t = {};
    if (::strptime(line.c_str(), "%Y/%m/%d %H:%M:%S", &t) == nullptr) return -1;
    t.tm_isdst = -1;
    return std::mktime(&t);
  }
  return -1;
}

class PowerFailRecordsE2ETest : public powerfail::PowerFailDaemonTest {
 protected:
  void PullCableAndWaitForTheLoss() {
    sim->SetCableConnected(false);
    ASSERT_TRUE(daemon.WaitForStderr(kLinkLost, 60000)) << daemon.Stderr();
  }
  void ReconnectAndWaitForTheReturn() {
    sim->SetCableConnected(true);
    ASSERT_TRUE(WaitUntil([&] { return quellor::test::CountOf(daemon.Stderr(), kConnected) >= 2; },
                          60s))
        << daemon.Stderr();
  }
  // The Event log page shows every record with its two fields. The page
  // counts the records first, then shows them, as its script asks.
  void ExpectOnTheEventLogPage(const std::vector<std::string>& fields) {
    HttpReply counted = AsViewer("/Contents/eventlog.asp?first=1&per=50&count=-1");
    ASSERT_EQ(counted.Status, 200);
    const std::string marker = "<span id=\"count\">";
    const std::size_t at = counted.Body.find(marker);
    ASSERT_NE(at, std::string::npos) << counted.Body;
    const int count = std::atoi(counted.Body.c_str() + at + marker.size());
    ASSERT_GT(count, 0) << counted.Body;
    HttpReply page =
        AsViewer("/Contents/eventlog.asp?first=1&per=50&count=" + std::to_string(count));
    ASSERT_EQ(page.Status, 200);
    for (const std::string& field : fields) {
      EXPECT_NE(page.Body.find("<td>" + field + "</td>"), std::string::npos)
          << field << "\n" << page.Body;
    }
  }
};

TEST_F(PowerFailRecordsE2ETest, LinkLossAndReturnAreRecordedWhenDeclared) {
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  const std::time_t pulled = std::time(nullptr);
  ASSERT_NO_FATAL_FAILURE(PullCableAndWaitForTheLoss());
  // The record is stamped once the loss has been reported: the bound is
  // taken after it is there.
  WaitForRecord(kStoppedRecord);
  const std::time_t declaredLost = std::time(nullptr);
  std::this_thread::sleep_for(2s);
  const std::time_t reconnected = std::time(nullptr);
  ASSERT_NO_FATAL_FAILURE(ReconnectAndWaitForTheReturn());
  WaitForRecord(kAnswersRecord);
  const std::time_t declaredBack = std::time(nullptr);

  const std::string log = daemon.EventLogText();
  EXPECT_EQ(quellor::test::CountOf(log, kStoppedRecord), 1) << log;
  EXPECT_EQ(quellor::test::CountOf(log, kAnswersRecord), 1) << log;
  EXPECT_LT(log.find(kStoppedRecord), log.find(kAnswersRecord)) << log;
  const std::time_t lostAt = RecordTime(log, kStoppedRecord);
  const std::time_t backAt = RecordTime(log, kAnswersRecord);
  EXPECT_GE(lostAt, pulled) << log;
  EXPECT_LE(lostAt, declaredLost) << log;
  EXPECT_GE(backAt, reconnected) << log;
  EXPECT_LE(backAt, declaredBack) << log;
  // A link failing on line power raises no alarm.
  EXPECT_EQ(log.find("Alarm"), std::string::npos) << log;
  ExpectOnTheEventLogPage({"UPS stopped answering", "UPS answers again", "declared"});
  EXPECT_EQ(daemon.Stop(), 0);
}

// The mains fail while the link is down; the daemon learns of it when the
// UPS answers again. The OS delay counts from then, never from the start of
// the pass that spent seconds finding the UPS.
TEST_F(PowerFailRecordsE2ETest, DeadlineAfterTheLinkReturnsCountsFromTheAlarmRecord) {
  daemon.Ini()
      .Set("On Battery", "Shutdown_Enabled", "true")
      .Set("On Battery", "Shutdown_OS_Delay", "10");
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  ASSERT_NO_FATAL_FAILURE(PullCableAndWaitForTheLoss());
  sim->SetPowerState(PowerState::kOnBattery);
  std::this_thread::sleep_for(2s);
  sim->SetCableConnected(true);

  const Clock::time_point recorded = WaitForRecord(",Alarm On Battery,added");
  ASSERT_TRUE(WaitUntil([&] { return ShutdownCalled(); }, 60s, 20ms)) << daemon.Stderr();
  const Clock::time_point shutdown = Clock::now();
  std::printf("[ measure  ] alarm record after the link returned -> OS shutdown (delay 10 s): "
              "%lld ms\n",
              Ms(shutdown - recorded));
  // Slowness only makes it later; 9 s leaves room for the two polls that
  // saw the record and the shutdown.
  EXPECT_GE(shutdown - recorded, 9s);
  EXPECT_LE(shutdown - recorded, 30s);
  const std::string log = daemon.EventLogText();
  EXPECT_LT(log.find(kAnswersRecord), log.find(",Alarm On Battery,added")) << log;
  ASSERT_TRUE(daemon.WaitExit(30000).has_value()) << daemon.Stderr();
}

// A schedule entry due now: the UPS gets its command, and the event log
// says which entry did it.
TEST_F(PowerFailRecordsE2ETest, AScheduleEntryCarriedOutIsRecordedAndNamed) {
  const std::time_t now = std::time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  daemon.Ini()
      .Set("Schedule", "MaxSchedule", "0")
      .Set("Schedule", "Type_0", "1")  // repeating
      .Set("Schedule", "WeekDay_0", "7")  // every day
      .Set("Schedule", "Action_0", "0")
      .Set("Schedule", "OS_0", "0")
      .Set("Schedule", "Hour_0", std::to_string(local.tm_hour))
      .Set("Schedule", "Minute_0", std::to_string(local.tm_min));
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndWaitForPolling(daemon, *sim));
  const char kRecord[] = ",Scheduled UPS shutdown (schedule entry 0),carried out";
  WaitForRecord(kRecord);
  ASSERT_TRUE(WaitUntil([&] { return !sim->Log().Requests("S").empty(); }, 10s));
  EXPECT_EQ(quellor::test::CountOf(daemon.EventLogText(), kRecord), 1) << daemon.EventLogText();
  ExpectOnTheEventLogPage({"Scheduled UPS shutdown (schedule entry 0)", "carried out"});
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
