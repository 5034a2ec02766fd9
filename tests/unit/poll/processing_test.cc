// The variable table: refresh, change and state flags, name maps, the data
// log's timing and fields, export and purge, and contact-closure mode.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PollingFixture.h"

namespace {

using std::chrono::milliseconds;
using std::this_thread::sleep_for;

// Takes ownership of an exception the code under test throws by pointer, so it is deleted as soon
// as its text has been read.
std::string ErrorText(CQLRException* raw) {
  std::unique_ptr<CQLRException> error(raw);
  hbt::tstring text;
  error->GetText(text);
  return text;
}

// Runs the application against the scripted test device; each test connects first, then drives
// passes by hand through Process.
class ProcessingTest : public PollingFixture {
 protected:
  // Connected at 9600 with the table built; "Logging Interval" as given.
  void Connect(const char* loggingInterval = "1") {
    // The scripted device answers at 9600, so the poll that Start begins finds it at that speed.
    testups::TheScript().answerBaud = 9600;
    ini.Set("Server", "Logging Interval", loggingInterval);
    Start();
    ASSERT_TRUE(PollUntilConnected(3000));
    // Kept so a test can change the values the device reports between passes.
    device = testups::Current();
  }

  // The 2 ms pause makes each pass get a later millisecond count than the one before, so passes do
  // not share a timestamp.
  void Process() {
    sleep_for(milliseconds(2));
    app->ProcessUPS(hbt::GetMillSecCount());
  }

  // LookupVariable throws a CQLRException pointer for an identifier not in the table, so this only
  // suits polled variables.
  ProcessedVariable& Record(const hbt::IDENTIFIER& id) { return *app->LookupVariable(id); }

  // Every data-log record written so far, oldest file first.
  std::vector<std::string> DataLogLines() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("DataLog"))) {
      files.push_back(entry.path().string());
    }
    // directory_iterator yields entries in no set order; sorting the paths by name gives the order
    // the comment above promises.
    std::sort(files.begin(), files.end());
    std::vector<std::string> lines;
    for (const std::string& file : files) {
      std::ifstream in(file);
      // Each line read is one record; a file's lines keep their order.
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }

  testups::Device* device = nullptr;
};

TEST_F(ProcessingTest, FirstRefreshFlagsEverythingThenOnlyWhatChanged) {
  Connect();
  Process();
  // The identifier is printed in hex so a failure names the entry that was not flagged.
  for (const auto& entry : app->GetLatestVariables()) {
    EXPECT_TRUE(entry.second->m_bChanged) << std::hex << static_cast<hbt::DWORD>(entry.first);
  }
  EXPECT_EQ(Record(testups::kTemperature).m_Value.nValue, 20);

  // Only the temperature moves from 20 to 21, so the other entries below must lose their changed
  // flag.
  device->SetInt(testups::kTemperature, 21);
  Process();
  EXPECT_TRUE(Record(testups::kTemperature).m_bChanged);
  EXPECT_EQ(Record(testups::kTemperature).m_Value.nValue, 21);
  EXPECT_FALSE(Record(testups::kVoltage).m_bChanged);
  EXPECT_FALSE(Record(testups::kCondition).m_bChanged);
  EXPECT_FALSE(Record(testups::kLineVolts).m_bChanged);
  // Identifier-typed values never compare equal.
  EXPECT_TRUE(Record(testups::kSerial).m_bChanged);

  // An array counts as changed when its count or any element differs; here the second element goes
  // to 229.
  device->SetLines({230, 229});
  Process();
  EXPECT_TRUE(Record(testups::kLineVolts).m_bChanged);
  EXPECT_EQ((*Record(testups::kLineVolts).m_Value.GetArray())[1]->nValue, 229);
}

TEST_F(ProcessingTest, RefreshWaitsForThePollInterval) {
  Connect();
  // With this interval the second pass falls well inside it, so the value set below is not read
  // and the table keeps 20.
  SetSetting("Comms", "UPSPollInterval", "60000");
  Process();  // the first refresh is due at once
  device->SetInt(testups::kTemperature, 22);
  Process();
  EXPECT_EQ(Record(testups::kTemperature).m_Value.nValue, 20);
}

// The alarm actions and the API's clients read the table in the pass where
// the alarms changed, not up to a poll interval later.
TEST_F(ProcessingTest, ANewAlarmSetRefreshesTheTableAtOnce) {
  Connect();
  SetSetting("Comms", "UPSPollInterval", "60000");
  Process();
  device->SetInt(testups::kTemperature, 23);
  // A new alarm set forces a refresh despite the interval, which is why 23 is read at once.
  device->SetAlarms({testups::kAlarm});
  Process();
  EXPECT_EQ(Record(testups::kTemperature).m_Value.nValue, 23);
  EXPECT_TRUE(Record(testups::kTemperature).m_bChanged);

  // The same alarms again: the interval holds.
  device->SetInt(testups::kTemperature, 24);
  Process();
  EXPECT_EQ(Record(testups::kTemperature).m_Value.nValue, 23);

  // Clearing the alarms is a change of the set too, so this pass refreshes and 24 comes in.
  device->SetAlarms({});
  Process();
  EXPECT_EQ(Record(testups::kTemperature).m_Value.nValue, 24);
}

// One row per pass: the values the device reports and the flags each variable must then carry.
struct StateCase {
  int temperature;
  const char* condition;
  bool temperatureWarning, temperatureCritical, conditionWarning, conditionCritical;
};

TEST_F(ProcessingTest, WarningAndCriticalFollowTheDescriptions) {
  Connect();
  // 27 puts the temperature in its warning range and Weak is a warning condition; 35 reaches the
  // critical range with a good condition.
  const StateCase cases[] = {
      {20, "Good", false, false, false, false},
      {27, "Weak", true, false, true, false},
      {30, "Dead", true, false, false, true},  // warning and critical range: a warning only
      {35, "Good", false, true, false, false},
  };
  for (const StateCase& c : cases) {
    device->SetInt(testups::kTemperature, c.temperature);
    device->SetText(testups::kCondition, c.condition);
    Process();
    EXPECT_EQ(Record(testups::kTemperature).m_bWarning, c.temperatureWarning) << c.temperature;
    EXPECT_EQ(Record(testups::kTemperature).m_bCritical, c.temperatureCritical) << c.temperature;
    EXPECT_EQ(Record(testups::kCondition).m_bWarning, c.conditionWarning) << c.condition;
    EXPECT_EQ(Record(testups::kCondition).m_bCritical, c.conditionCritical) << c.condition;
  }
  // The previous state is kept beside the new one.
  EXPECT_TRUE(Record(testups::kTemperature).m_bPrevWarning);
  // The last row, 35, is critical, while the row before it, 30, left a warning, which
  // m_bPrevWarning still shows.
  EXPECT_TRUE(Record(testups::kTemperature).m_bCritical);

  // One element of 85 is enough to make the whole array critical.
  device->SetLines({230, 85});
  Process();
  EXPECT_TRUE(Record(testups::kLineVolts).m_bCritical);
}

TEST_F(ProcessingTest, TableAndNameMapsComeFromTheDevice) {
  Connect();
  const ProcessedVariableMap& table = app->GetLatestVariables();
  EXPECT_EQ(table.count(testups::kSecret), 0u);  // internal
  EXPECT_EQ(table.count(testups::kTemperature), 1u);
  EXPECT_TRUE(Record(testups::kVoltage).m_bWritable);
  EXPECT_FALSE(Record(testups::kTemperature).m_bWritable);
  EXPECT_EQ(app->LookupId("Temperature"), testups::kTemperature);
  EXPECT_EQ(app->LookupId("Secret"), testups::kSecret);  // named, though not polled
  EXPECT_STREQ(app->LookupId(testups::kCondition), "Condition");
  EXPECT_EQ(app->LookupAlarm("Test Alarm"), testups::kAlarm);
  EXPECT_EQ(app->LookupCommand("Test Command"), testups::kCommand);

  try {
    // An unknown identifier throws; the message shows it as eight upper-case hex digits.
    app->LookupId(hbt::IDENTIFIER(0x7f0000abUL));
    FAIL() << "no exception";
  } catch (CQLRException* raw) {
    EXPECT_EQ(ErrorText(raw),
              " CQuellorApp::LookupId() failed for 0x7F0000AB: Member not found in list "
              "m_MapIdToText.\n");
  }
  try {
    // Lower case fails: the text map is searched for the exact name.
    app->LookupId("temperature");  // names are exact
    FAIL() << "no exception";
  } catch (CQLRException* raw) {
    EXPECT_NE(ErrorText(raw).find("member not found in list m_MapTextToId"), std::string::npos);
  }
  try {
    // kSecret has a name but no table entry, so the lookup fails in the table itself.
    app->LookupVariable(testups::kSecret);
    FAIL() << "no exception";
  } catch (CQLRException* raw) {
    EXPECT_NE(ErrorText(raw).find("m_LastVariables"), std::string::npos);
  }
}

TEST_F(ProcessingTest, OneFailingVariableDoesNotStopTheOthers) {
  Connect();
  Process();
  // From now on the device fails every read of kCondition while still reporting the other
  // variables.
  testups::TheScript().failingGets.insert(testups::kCondition);
  // Three passes: the temperature follows the device each time, while the condition keeps its last
  // good value, Good, and is never flagged changed.
  for (int i = 0; i < 3; ++i) {
    device->SetInt(testups::kTemperature, 40 + i);
    device->SetText(testups::kCondition, "Dead");
    Process();
    EXPECT_EQ(Record(testups::kTemperature).m_Value.nValue, 40 + i);
    EXPECT_EQ(Record(testups::kCondition).m_Value.strValue, "Good");
    EXPECT_FALSE(Record(testups::kCondition).m_bChanged);
  }
  const std::string text =
      "The UPS reported an error while its variables were read, set, described or logged.";
  // The user hears of the failure once, while the trace gets one line per failed read, three in
  // all.
  EXPECT_EQ(UserReports(text), 1);
  EXPECT_EQ(Count(Traced(), "Reading the variable Condition (0x7F000002) failed"), 3);

  // With the failure gone the next pass reads Dead, flags it critical and traces the recovery
  // once.
  testups::TheScript().failingGets.clear();
  Process();
  EXPECT_EQ(Record(testups::kCondition).m_Value.strValue, "Dead");
  EXPECT_TRUE(Record(testups::kCondition).m_bCritical);
  EXPECT_EQ(Count(Traced(), "The variable Condition reads again"), 1);
}

TEST_F(ProcessingTest, DataLogRecordsAtTheIntervalAndOnStateChanges) {
  Connect("1");  // one minute: only the first record is due by time
  std::vector<std::string> columns;
  {
    // The names come back as a list and are copied into a vector for indexing.
    std::list<std::string> names;
    app->GetLogColumnNames(names);
    columns.assign(names.begin(), names.end());
  }
  // Date and Time plus the four logged variables make at least six columns.
  ASSERT_GE(columns.size(), 6u);
  EXPECT_EQ(columns[0], "Date");
  EXPECT_EQ(columns[1], "Time");
  EXPECT_EQ(std::vector<std::string>(columns.end() - 4, columns.end()),
            (std::vector<std::string>{"Temperature", "Condition", "Voltage", "Line Volts"}));

  Process();
  std::vector<std::string> lines = DataLogLines();
  ASSERT_EQ(lines.size(), 1u);
  // Each value is written in braces and an array's elements nest inside their own braces.
  EXPECT_NE(lines[0].find(",{20},{Good},{230},{{230}{231}}"), std::string::npos) << lines[0];

  device->SetInt(testups::kTemperature, 21);  // a change, but no change of state
  Process();
  EXPECT_EQ(DataLogLines().size(), 1u);

  device->SetInt(testups::kTemperature, 26);  // enters a warning
  Process();
  lines = DataLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(",{26},{Good},"), std::string::npos) << lines[1];

  Process();  // stays a warning
  EXPECT_EQ(DataLogLines().size(), 2u);
  // Leaving a warning is a state change as well, so a third record appears.
  device->SetInt(testups::kTemperature, 20);  // leaves it
  Process();
  EXPECT_EQ(DataLogLines().size(), 3u);

  // A state change of a variable that is not logged writes nothing: the
  // identifier-typed one has no states, so change the interval instead.
  SetSetting("Server", "Logging Interval", "0");
  // With an interval of 0 every pass is due, so these two passes add two records: 3 becomes 5.
  Process();
  Process();
  EXPECT_EQ(DataLogLines().size(), 5u);
  // Disabled logging writes nothing even though the interval still makes every pass due.
  SetSetting("Server", "Logging Enabled", "0");
  Process();
  EXPECT_EQ(DataLogLines().size(), 5u);
}

TEST_F(ProcessingTest, FailedAppendIsReportedOnceAndRecoveryIsTraced) {
  Connect("0");
  // The log's directory is taken away before its first record.
  std::filesystem::remove_all(dir.File("DataLog"));
  dir.Write("DataLog", "not a directory\n");
  // Three failing passes: the first is reported and traced with where it failed, the next two are
  // traced only as repeats.
  for (int i = 0; i < 3; ++i) Process();
  const std::string text =
      "The UPS reported an error while its variables were read, set, described or logged.";
  EXPECT_EQ(UserReports(text), 1);
  std::string trace = Traced();
  EXPECT_EQ(Count(trace, "A data log record cannot be written in "), 1) << trace;
  EXPECT_EQ(Count(trace, "A data log record cannot be written, again"), 2);

  // With the directory back the next pass writes, and the recovery is traced once.
  std::filesystem::remove(dir.File("DataLog"));
  std::filesystem::create_directory(dir.File("DataLog"));
  Process();
  EXPECT_EQ(DataLogLines().size(), 1u);
  EXPECT_EQ(Count(Traced(), "Data log records are written again"), 1);
}

TEST_F(ProcessingTest, ExportWritesOnlyANewPlainFileInTheExportDirectory) {
  Connect("0");
  // Two due passes give two records; with the header line the export has three line ends.
  Process();
  Process();
  app->ExportLogFile("week.csv");
  std::string exported = dir.Read("Export/week.csv");
  EXPECT_EQ(exported.rfind("Date,Time,", 0), 0u) << exported;
  EXPECT_EQ(Count(exported, "\n"), 3);

  // Refused in turn: a parent path, an absolute path, an empty name, a name starting with a dot,
  // and the name already exported.
  const char* refused[] = {"../escape.csv", "/tmp/quellor-export-escape.csv", "", ".hidden",
                           "week.csv"};
  for (const char* name : refused) {
    try {
      app->ExportLogFile(name);
      ADD_FAILURE() << "exported to " << name;
    } catch (CQLRException* raw) {
      EXPECT_EQ(ErrorText(raw), " Exporting the data log failed.\n") << name;
    }
  }
  EXPECT_FALSE(dir.Exists("escape.csv"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/quellor-export-escape.csv"));
  // The refused attempts left the earlier export as it was.
  EXPECT_EQ(dir.Read("Export/week.csv"), exported);

  // Nothing but the export is left in the directory.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("Export"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"week.csv"}));
}

TEST_F(ProcessingTest, PurgeEmptiesTheDataLog) {
  Connect("0");
  Process();
  ASSERT_EQ(DataLogLines().size(), 1u);
  app->PurgeDataLog();
  EXPECT_TRUE(DataLogLines().empty());
  // Nothing is asserted here; a thrown exception would fail the test.
  app->PurgeEventLog();
}

TEST_F(ProcessingTest, DroppedDeviceEmptiesTableAndMaps) {
  Connect();
  Process();
  // The device stops answering, and with answerBaud 0 the next poll finds none, so the table and
  // maps are emptied.
  device->Lose();
  testups::TheScript().answerBaud = 0;
  Poll();
  EXPECT_TRUE(app->GetLatestVariables().empty());
  // The pointer is deleted and an int thrown in its place, so nothing leaks and EXPECT_THROW can
  // name a type.
  EXPECT_THROW(
      {
        try {
          app->LookupId("Temperature");
        } catch (CQLRException* raw) {
          delete raw;
          throw 1;
        }
      },
      int);
}

// A separate fixture because these tests start in contact-closure mode instead of connecting to
// the scripted device.
class ContactClosureTest : public PollingFixture {};

TEST_F(ContactClosureTest, ThreeFixedVariablesFromTheLines) {
  ini.Set("Server", "Contact Closure UPS", "1");
  Start();
  QuellorAppTestPeer::SetPassCount(*app, 0);
  app->ProcessUPS(hbt::GetMillSecCount());
  const ProcessedVariableMap& table = app->GetLatestVariables();
  // Contact-closure mode has exactly three variables, read from the port's lines.
  ASSERT_EQ(table.size(), 3u);
  // A pseudo-terminal shows every line open.
  EXPECT_EQ(app->LookupVariable(hbt::IDUPS_BATTERY_STATUS)->m_Value.strValue, "OK");
  EXPECT_EQ(app->LookupVariable(hbt::IDUPS_OUTPUT_SOURCE)->m_Value.strValue, "Normal");
  EXPECT_EQ(app->LookupVariable(hbt::ID_MODEL)->m_Value.strValue, "Contact Closure UPS");
  EXPECT_FALSE(app->LookupVariable(hbt::ID_MODEL)->m_bWritable);
  EXPECT_EQ(app->LookupId("Battery Status"), hbt::IDUPS_BATTERY_STATUS);
  EXPECT_STREQ(app->LookupId(hbt::IDUPS_OUTPUT_SOURCE), "Output Source");
  for (const auto& entry : table) EXPECT_TRUE(entry.second->m_bChanged);
  // Contact-closure mode defines no alarms, so every alarm lookup throws.
  try {
    app->LookupAlarm("On Battery");
    ADD_FAILURE() << "alarm map not empty";
  } catch (CQLRException* raw) {
    delete raw;
  }
  // Battery Status and Output Source are logged, Model is not.
  std::list<std::string> columns;
  app->GetLogColumnNames(columns);
  EXPECT_EQ(std::vector<std::string>(columns.begin(), columns.end()),
            (std::vector<std::string>{"Date", "Time", "Battery Status", "Output Source"}));
}

TEST_F(ContactClosureTest, APortThatWentAwayIsDroppedNotReadAsHealthy) {
  ini.Set("Server", "Contact Closure UPS", "1");
  Start();
  QuellorAppTestPeer::SetPassCount(*app, 0);
  app->ProcessUPS(hbt::GetMillSecCount());
  ASSERT_NE(app->GetCommLink(), nullptr);
  // Closing the master end takes the port away under the open link.
  pty.CloseMaster();
  // As in Process, the pause makes the second pass get a later millisecond count.
  sleep_for(milliseconds(2));
  app->ProcessUPS(hbt::GetMillSecCount());
  // The next pass opens the port again by name and reports it if it stays away.
  EXPECT_EQ(app->GetCommLink(), nullptr);
  EXPECT_EQ(Count(Traced(), "cannot be read; reopening the port"), 1);
}

// A link whose lines are asserted: low battery and running on battery.
class AssertedLines : public hbt::CSerialCommunicationsObject {
 public:
  // Every pin reads as closed, that is, every line asserted.
  bool IsPinOpen(Pin) const override { return false; }
};

TEST(ContactClosureValueTest, AssertedLinesMeanLowBatteryOnBattery) {
  AssertedLines link;
  CContactClosureVariables variables;
  // ReadValue is static and reads straight from the link; no table or connection is needed.
  EXPECT_EQ(CContactClosureVariables::ReadValue(hbt::IDUPS_BATTERY_STATUS, link).strValue, "Low");
  EXPECT_EQ(CContactClosureVariables::ReadValue(hbt::IDUPS_OUTPUT_SOURCE, link).strValue,
            "Battery");
  // Both are warnings by their descriptions.
  const auto& entries = variables.Entries();
  // The entries are indexed in the order battery status, output source, model, the order the three
  // checks below use.
  EXPECT_TRUE(is_set(CContactClosureVariables::ReadValue(hbt::IDUPS_BATTERY_STATUS, link),
                     hbt::Warning, entries[0].pInfo));
  EXPECT_TRUE(is_set(CContactClosureVariables::ReadValue(hbt::IDUPS_OUTPUT_SOURCE, link),
                     hbt::Warning, entries[1].pInfo));
  // The model is a fixed text, so no state applies to it.
  EXPECT_FALSE(is_set(CContactClosureVariables::ReadValue(hbt::ID_MODEL, link), hbt::Warning,
                      entries[2].pInfo));
}

}  // namespace
