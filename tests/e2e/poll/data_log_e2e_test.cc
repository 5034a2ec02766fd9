// The daemon's data log against a simulated Q1 UPS: a record at the logging
// interval, another as soon as a logged value enters or leaves a warning or
// critical state, and value fields in the brace encoding.
#include <string>
#include <vector>

#include "../connect/SimulatedUps.h"

namespace {

using e2e::WaitUntil;

// "stamp,{..},{..},..." with every field after the stamp one brace group.
bool FieldsAreBraceEncoded(const std::string& record) {
  std::size_t comma = record.find(',');
  if (comma == std::string::npos) return false;
  std::string rest = record.substr(comma + 1);
  std::size_t start = 0;
  int fields = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find("},{", start);
    std::string field = rest.substr(start, end == std::string::npos ? std::string::npos
                                                                    : end + 1 - start);
    if (field.size() < 2 || field.front() != '{' || field.back() != '}') return false;
    ++fields;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return fields > 0;
}

// A record without its stamp.
std::string Values(const std::string& record) { return record.substr(record.find(',')); }

TEST(DataLogE2E, RecordsAtTheIntervalAndWhenALoggedStateChanges) {
  quellor::test::DaemonLauncher daemon;
  const std::string link = daemon.Dir().File("ups");
  e2e::SimulatedUps ups("q1-sim", link, {"--baud", "2400"});
  e2e::SetUpDaemon(daemon, link, {"libOrtivo.so"});
  daemon.Ini().Set("Comms", "Baud Rate", "2400").Set("Server", "Logging Interval", "1");
  daemon.Start();
  ASSERT_TRUE(daemon.WaitForStderr("Connected to a UPS speaking the MegaTech protocol", 30000))
      << daemon.Stderr();

  // The first refresh writes a record at once; the interval (a minute) is
  // then far off.
  ASSERT_TRUE(WaitUntil(15000, [&] { return daemon.DataLogRecords().size() == 1; }));
  std::vector<std::string> records = daemon.DataLogRecords();
  EXPECT_TRUE(FieldsAreBraceEncoded(records[0])) << records[0];
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(daemon.DataLogRecords().size(), 1u);

  // A low battery is a warning or critical state of a logged variable.
  EXPECT_EQ(ups.Control("lowbatt"), "ok");
  ASSERT_TRUE(WaitUntil(15000, [&] { return daemon.DataLogRecords().size() >= 2; }))
      << daemon.Stderr();
  records = daemon.DataLogRecords();
  EXPECT_TRUE(FieldsAreBraceEncoded(records[1])) << records[1];
  EXPECT_NE(Values(records[1]), Values(records[0]));

  // Staying low writes nothing more; back on line leaves the state: one more,
  // with the values of the start again (so no late record of the low
  // battery can pass for it).
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::size_t settled = daemon.DataLogRecords().size();
  EXPECT_EQ(ups.Control("line"), "ok");
  EXPECT_EQ(ups.Control("charge 100"), "ok");
  const std::string lineValues = Values(records[0]);
  EXPECT_TRUE(WaitUntil(15000, [&] {
    records = daemon.DataLogRecords();
    for (std::size_t i = settled; i < records.size(); ++i) {
      if (Values(records[i]) == lineValues) return true;
    }
    return false;
  })) << "no record with the values on line power: " << lineValues;
  EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
