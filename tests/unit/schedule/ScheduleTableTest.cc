// The schedule table: reading with gaps, storing, and the minute's check
// against chosen local times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "INIFile.h"
#include "QLRException.h"
#include "ScheduleTable.h"
#include "support/ScratchDir.h"

namespace {

using quellor::test::ScratchDir;

// Values of tm_wday, where 0 is Sunday.
constexpr int kMonday = 1;
constexpr int kTuesday = 2;

// 2024-03-04 was a Monday.
struct tm At(int mday, int hour, int minute, int wday = -1, int mon = 2, int year = 124) {
  struct tm t = {};
  t.tm_year = year;
  t.tm_mon = mon;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = minute;
  // Without an explicit weekday it is counted from Monday the 4th, which only fits March 2024: day
  // 11 gives (1 + 0 + 7) % 7 = 1, Monday; day 3 gives (1 + (-1) + 7) % 7 = 0, Sunday. The added 7
  // keeps the result positive when mday is below 4.
  t.tm_wday = wday >= 0 ? wday : (kMonday + (mday - 4) % 7 + 7) % 7;
  return t;
}

// Records every call the table makes as a short string, so a test can compare the whole sequence.
class RecordingTarget : public CScheduleTarget {
 public:
  void DelayedShutdown(int s) override {
    // Thrown by pointer, the way the code under test throws CQLRException.
    if (failing) throw new CQLRException(static_cast<int>(0xc0020007u));
    calls.push_back("shutdown " + std::to_string(s));
  }
  void DelayedRestart(int s, int r) override {
    calls.push_back("restart " + std::to_string(s) + " " + std::to_string(r));
  }
  void ShutdownOS() override { calls.push_back("os"); }

  bool failing = false;
  std::vector<std::string> calls;
};

// Type 0 is an entry that runs once on its date; the delay is only sent when os is set.
SSchedule OneTime(const struct tm& when, bool os = false, int osDelay = 30) {
  SSchedule e;
  e.enabled = true;
  e.type = 0;
  e.os = os;
  e.osDelay = osDelay;
  e.when = when;
  return e;
}

// Type 1 repeats on the given weekday; the tests also give 7 and 8 here for every day.
SSchedule Weekly(int wday, int hour, int minute) {
  SSchedule e;
  e.enabled = true;
  e.type = 1;
  e.when.tm_wday = wday;
  e.when.tm_hour = hour;
  e.when.tm_min = minute;
  return e;
}

class ScheduleTableTest : public ::testing::Test {
 protected:
  // A Server section is written so the tests can check that storing the schedule leaves other
  // sections alone.
  void SetUp() override { Ini("[Server]\nLogging Enabled=1\n"); }
  void Ini(const std::string& text) { dir.Write("Quellor.ini", text); }
  std::string Path() { return dir.File("Quellor.ini"); }
  std::string Key(const std::string& key) {
    return CINIFile(Path().c_str()).GetString(SCHEDULE_KEY, key.c_str(), "<none>");
  }
  // The tests take a new inode as the sign that the file was rewritten.
  ino_t Inode() {
    struct stat st = {};
    ::stat(Path().c_str(), &st);
    return st.st_ino;
  }
  // A table read from the file, with the entries stored first.
  void Start(const std::vector<SSchedule>& entries) {
    table.Read(Path());
    // Set with -1 stores the entry at the first free index, filling gaps before appending.
    for (const SSchedule& e : entries) table.Set(-1, e);
  }
  void Check(const struct tm& t) { table.Process(t, target); }

  ScratchDir dir{"schedule"};
  CScheduleTable table;
  RecordingTarget target;
};

TEST_F(ScheduleTableTest, ReadKeepsGapsAndFillsThemFirst) {
  // Entries 0 and 2 are written and 1 is left out, so the table has a gap.
  Ini("[Schedule]\nMaxSchedule=2\nType_0=1\nWeekDay_0=8\nHour_0=6\nType_2=0\nOS_2=1\n");
  table.Read(Path());
  ASSERT_EQ(table.Get().size(), 2u);
  EXPECT_TRUE(table.Get(0).enabled);
  EXPECT_EQ(table.Get(0).when.tm_wday, 8);
  EXPECT_EQ(table.Get(0).when.tm_hour, 6);
  EXPECT_EQ(table.Get(0).restartDelay, 1);  // defaults of keys not written
  EXPECT_EQ(table.Get(0).osDelay, 30);
  EXPECT_TRUE(table.Get(2).os);
  // The new entry fills the gap at index 1 and MaxSchedule stays 2.
  EXPECT_EQ(table.Set(-1, Weekly(kMonday, 1, 0)), 1);
  EXPECT_EQ(Key("Type_1"), "1");
  EXPECT_EQ(Key("MaxSchedule"), "2");
}

// Delays are read as the schedule form checks them: a text that is not a
// whole number of zero or more reads as the key's default.
TEST_F(ScheduleTableTest, DelaysThatAreNotWholeNumbersReadAsTheirDefaults) {
  const struct {
    const char* text;
    int osDelay;
    int restartDelay;
  } cases[] = {{"10min", 30, 1}, {"abc", 30, 1},  {"-5", 30, 1},
               {"1e3", 30, 1},   {" 30", 30, 30}, {"2147483647", 2147483647, 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Ini(std::string("[Schedule]\nMaxSchedule=0\nType_0=1\nOS_Delay_0=") + c.text +
        "\nRestart_Delay_0=" + c.text + "\n");
    table.Read(Path());
    EXPECT_EQ(table.Get(0).osDelay, c.osDelay);
    EXPECT_EQ(table.Get(0).restartDelay, c.restartDelay);
  }
}

// Hours of the largest delay do not fit the seconds of an int.
TEST(RestartDelaySecondsTest, TheLargestDelaysDoNotWrap) {
  SSchedule e;
  e.restartDelay = 2147483647;
  // Units 0, 1 and 2 are hours, minutes and seconds; 2147483647 of any unit is held at the largest
  // int instead of wrapping.
  for (int units : {0, 1, 2}) {
    e.restartDelayUnits = units;
    EXPECT_EQ(RestartDelaySeconds(e), 2147483647) << units;
  }
  // 596523 × 3600 = 2147482800 still fits, while 596524 × 3600 = 2147486400 would not.
  e.restartDelay = 596523;  // hours: the last whole number of them that fits
  e.restartDelayUnits = 0;
  EXPECT_EQ(RestartDelaySeconds(e), 596523 * 3600);
}

TEST_F(ScheduleTableTest, NoSectionMeansNoSchedules) {
  table.Read(Path());
  EXPECT_TRUE(table.Get().empty());
  try {
    // Asking for an index that is not in the table throws a CQLRException pointer, here with level
    // 3.
    table.Get(0);
    ADD_FAILURE() << "no exception";
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    EXPECT_EQ(error->GetLevel(), 3);
  }
}

TEST_F(ScheduleTableTest, StoreWritesTheEighteenKeysAndMaxSchedule) {
  Start({OneTime(At(4, 14, 30), true, 45)});
  const char* keys[] = {"Type_0",    "Action_0",     "Month_0",          "Day_0",
                        "Year_0",    "WeekDay_0",    "Hour_0",           "Minute_0",
                        "OS_0",      "Restart_Delay_Units_0", "Restart_Delay_0", "OS_Delay_0",
                        "Last_Month_0", "Last_Day_0", "Last_Year_0",     "Last_WeekDay_0",
                        "Last_Hour_0",  "Last_Minute_0", "MaxSchedule"};
  for (const char* key : keys) EXPECT_NE(Key(key), "<none>") << key;
  EXPECT_EQ(Key("OS_0"), "1");
  EXPECT_EQ(Key("OS_Delay_0"), "45");
  // The year is stored as tm_year, 124, not as 2024.
  EXPECT_EQ(Key("Year_0"), "124");
  // The Server section written in SetUp is still there after the store.
  EXPECT_EQ(CINIFile(Path().c_str()).GetString("Server", "Logging Enabled", ""), "1");
}

TEST_F(ScheduleTableTest, OneTimeEntryRunsOnceInItsWindowThenDisappears) {
  Start({OneTime(At(4, 14, 30), true, 30)});
  // One minute before the due time nothing runs.
  Check(At(4, 14, 29));
  EXPECT_TRUE(target.calls.empty());
  // Two minutes late is still inside the window, so the UPS shutdown with its 30 s delay goes out,
  // then the OS shutdown.
  Check(At(4, 14, 32));
  EXPECT_EQ(target.calls, (std::vector<std::string>{"shutdown 30", "os"}));
  Check(At(4, 14, 33));
  EXPECT_EQ(target.calls.size(), 2u);
  // A one-time entry that ran is removed from the file, and MaxSchedule drops to 0.
  EXPECT_EQ(Key("Type_0"), "<none>");
  EXPECT_EQ(Key("MaxSchedule"), "0");
}

TEST_F(ScheduleTableTest, OneTimeEntryWithoutOSSendsDelayZero) {
  Start({OneTime(At(4, 14, 30), false, 30)});
  Check(At(4, 14, 30));
  EXPECT_EQ(target.calls, std::vector<std::string>{"shutdown 0"});
}

TEST_F(ScheduleTableTest, OneTimeEntryOnAnotherDate) {
  // The entry for the 5th is stored first and gets index 0; the entry for the 3rd gets index 1.
  Start({OneTime(At(5, 14, 30)), OneTime(At(3, 14, 30))});
  Check(At(4, 14, 30));
  EXPECT_TRUE(target.calls.empty());
  EXPECT_TRUE(table.Get(0).enabled);   // tomorrow's waits
  EXPECT_EQ(table.Get().count(1), 0u);  // yesterday's has passed and is dropped
  EXPECT_EQ(Key("Type_0"), "0");
  EXPECT_EQ(Key("Type_1"), "<none>");
}

TEST_F(ScheduleTableTest, OneTimeEntryFiveMinutesLateIsDropped) {
  Start({OneTime(At(4, 14, 30))});
  // At five minutes late the window has passed, so the entry is dropped without running.
  Check(At(4, 14, 35));
  EXPECT_TRUE(target.calls.empty());
  EXPECT_EQ(Key("Type_0"), "<none>");
}

TEST_F(ScheduleTableTest, WeeklyEntryRunsOnceEachMonday) {
  Start({Weekly(kMonday, 6, 0)});
  // Every check from 6:00 to 6:05 falls on a due Monday, yet the stored last run keeps it to one
  // shutdown.
  for (int minute = 0; minute <= 5; ++minute) Check(At(4, 6, minute));
  EXPECT_EQ(target.calls, std::vector<std::string>{"shutdown 0"});
  EXPECT_EQ(Key("Last_Hour_0"), "6");
  EXPECT_EQ(Key("Last_Minute_0"), "0");
  EXPECT_EQ(Key("Last_Day_0"), "4");
  // Tuesday is not the entry's day.
  Check(At(5, 6, 0, kTuesday));
  EXPECT_EQ(target.calls.size(), 1u);
  // A week later the last run no longer matches, so it runs again at 6:02 and stays enabled.
  Check(At(11, 6, 2));  // the next Monday
  EXPECT_EQ(target.calls.size(), 2u);
  EXPECT_TRUE(table.Get(0).enabled);
}

TEST_F(ScheduleTableTest, LastRunSurvivesARestart) {
  Start({Weekly(kMonday, 6, 0)});
  Check(At(4, 6, 1));
  // A fresh table reads the last run from the file and so does not run the entry again at 6:03.
  CScheduleTable restarted;
  restarted.Read(Path());
  restarted.Process(At(4, 6, 3), target);
  EXPECT_EQ(target.calls.size(), 1u);
}

// The service records each entry the UPS took before the OS shutdown, so
// the record is there when the server goes down.
TEST_F(ScheduleTableTest, EachEntryIsRecordedBeforeTheOSShutdown) {
  class NamingTarget : public RecordingTarget {
   public:
    void CarriedOut(int index, const SSchedule& entry) override {
      calls.push_back("entry " + std::to_string(index) + (entry.os ? " with os" : ""));
    }
  } naming;
  Start({Weekly(kMonday, 6, 0), OneTime(At(4, 6, 0), true, 30)});
  // Each entry's UPS command is followed by its CarriedOut call, and the OS shutdown comes only
  // after all of them.
  table.Process(At(4, 6, 1), naming);
  EXPECT_EQ(naming.calls, (std::vector<std::string>{"shutdown 0", "entry 0", "shutdown 30",
                                                    "entry 1 with os", "os"}));
}

TEST_F(ScheduleTableTest, EveryDayValuesRunOnAnyDay) {
  Start({Weekly(7, 22, 0), Weekly(8, 22, 0)});
  // Both 7 and 8 run on a Tuesday, and below on a Wednesday at 22:04, four minutes late but still
  // inside the window.
  Check(At(5, 22, 0, kTuesday));
  EXPECT_EQ(target.calls.size(), 2u);
  Check(At(6, 22, 4, 3));
  EXPECT_EQ(target.calls.size(), 4u);
}

TEST_F(ScheduleTableTest, EntryJustAfterMidnightThatNeverRan) {
  Start({Weekly(8, 0, 3)});
  // 0:02 is before the entry's 0:03.
  Check(At(4, 0, 2));
  EXPECT_TRUE(target.calls.empty());
  // 0:07 is four minutes late, and with no last run recorded the entry runs.
  Check(At(4, 0, 7));
  EXPECT_EQ(target.calls.size(), 1u);
}

struct UnitCase {
  int units;
  int seconds;
};

class RestartUnitTest : public ScheduleTableTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(RestartUnitTest, RestartDelayInSeconds) {
  SSchedule e = Weekly(8, 12, 0);
  e.action = 1;
  e.restartDelay = 2;
  e.restartDelayUnits = GetParam().units;
  Start({e});
  Check(At(4, 12, 0));
  EXPECT_EQ(target.calls,
            std::vector<std::string>{"restart 0 " + std::to_string(GetParam().seconds)});
}

// Two units: 0 gives 2 × 3600 = 7200 s, 1 gives 120 s, 2 gives 2 s; 3 and -1 give 0.
INSTANTIATE_TEST_SUITE_P(Units, RestartUnitTest,
                         ::testing::Values(UnitCase{0, 7200}, UnitCase{1, 120}, UnitCase{2, 2},
                                           UnitCase{3, 0}, UnitCase{-1, 0}));

TEST_F(ScheduleTableTest, DeletingTheOnlyEntryLeavesMaxScheduleZero) {
  Start({Weekly(kMonday, 6, 0)});
  SSchedule gone = table.Get(0);
  gone.enabled = false;
  // Storing a disabled entry removes it from the file.
  table.Set(0, gone);
  EXPECT_EQ(Key("Type_0"), "<none>");
  EXPECT_EQ(Key("MaxSchedule"), "0");
}

TEST_F(ScheduleTableTest, QuietCheckLeavesTheFileAlone) {
  Start({Weekly(kMonday, 6, 0), OneTime(At(9, 10, 0))});
  Check(At(4, 5, 0));  // the first store may reorder the file
  ino_t before = Inode();
  // Minutes with nothing due leave the file untouched, so its inode does not change.
  for (int minute = 1; minute < 30; ++minute) Check(At(4, 5, minute));
  EXPECT_EQ(Inode(), before);
  Check(At(4, 6, 0));  // a run changes the table: one rewrite
  EXPECT_NE(Inode(), before);
}

// Whatever keeps the UPS command from going out (the suite's exceptions or
// any other), the entry counts as run and is stored, it starts no OS
// shutdown, the target hears why, and the other entries still run.
TEST_F(ScheduleTableTest, FailedCommandIsReportedAndStartsNoOSShutdown) {
  // Each of the first three delays fails in its own way: a CQLRException pointer, a standard
  // exception, and an int.
  class FailingTarget : public RecordingTarget {
   public:
    void DelayedShutdown(int s) override {
      if (s == 30) throw new CQLRException(static_cast<int>(0xc0020007u));
      if (s == 40) throw std::runtime_error("driver bug");
      if (s == 50) throw 7;
      RecordingTarget::DelayedShutdown(s);
    }
    void NotCarriedOut(int index, const SSchedule&, const std::string& reason) override {
      calls.push_back("not " + std::to_string(index) + ": " + reason);
    }
  } failing;
  Start({OneTime(At(4, 14, 30), true, 30), OneTime(At(4, 14, 30), true, 40),
         OneTime(At(4, 14, 30), true, 50), OneTime(At(4, 14, 30), true, 60)});
  table.Process(At(4, 14, 30), failing);
  // Three reports of entries not carried out, one shutdown for the fourth entry, then the OS
  // shutdown started by it alone.
  ASSERT_EQ(failing.calls.size(), 5u);
  // The first reason comes from the exception's text, so only its start is checked.
  EXPECT_EQ(failing.calls[0].rfind("not 0: ", 0), 0u) << failing.calls[0];
  EXPECT_EQ(failing.calls[1], "not 1: an unexpected failure (driver bug)");
  EXPECT_EQ(failing.calls[2], "not 2: an unexpected failure");
  EXPECT_EQ(failing.calls[3], "shutdown 60");
  EXPECT_EQ(failing.calls[4], "os");
  // Failed or not, every one-time entry counts as run and is removed.
  for (int index = 0; index < 4; ++index) EXPECT_EQ(Key("Type_" + std::to_string(index)), "<none>");
  // A minute later nothing is retried.
  table.Process(At(4, 14, 31), failing);
  EXPECT_EQ(failing.calls.size(), 5u);
}

// Records what the table tells of entries that wait for the UPS; the UPS
// answers while answers is set.
class WaitingTarget : public RecordingTarget {
 public:
  bool UPSAnswers() override { return answers; }
  void CarriedOut(int index, const SSchedule&) override {
    calls.push_back("carried out " + std::to_string(index));
  }
  void NotCarriedOut(int index, const SSchedule&, const std::string& reason) override {
    calls.push_back("not " + std::to_string(index) + ": " + reason);
  }
  void WaitingForUPS(int index, const SSchedule&, const struct tm& end) override {
    // Minutes are not padded, so 12:05 prints as 12:5.
    calls.push_back("waiting " + std::to_string(index) + " until " + HourMinute(end));
  }
  void WindowEnded(int index, const SSchedule&, const struct tm& end) override {
    calls.push_back("window ended " + std::to_string(index) + " at " + HourMinute(end));
  }
  static std::string HourMinute(const struct tm& t) {
    return std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min);
  }

  bool answers = false;
};

class ScheduleWaitingTest : public ScheduleTableTest {
 protected:
  // Check runs the minute's due check; Pass only re-checks entries already waiting for the UPS.
  void Check(const struct tm& t) { table.Process(t, ups); }
  void Pass(const struct tm& t) { table.ProcessWaiting(t, ups); }

  WaitingTarget ups;
};

// The UPS is silent when the entry falls due: said once, and the entry runs
// on the first pass the UPS answers inside the window.
TEST_F(ScheduleWaitingTest, AnEntryDueWhileNoUPSAnswersRunsWhenOneAnswersInItsWindow) {
  // Due at 12:00, so its window ends at 12:05.
  Start({OneTime(At(4, 12, 0), true, 120)});
  Check(At(4, 12, 0));
  EXPECT_EQ(ups.calls, std::vector<std::string>{"waiting 0 until 12:5"});
  EXPECT_TRUE(table.HasWaiting());
  EXPECT_EQ(Key("Type_0"), "0");  // still in use
  // A check and a pass while it still waits add no second report.
  Check(At(4, 12, 1));
  Pass(At(4, 12, 2));
  EXPECT_EQ(ups.calls.size(), 1u);
  ups.answers = true;
  // At 12:04, inside the window, the UPS answers, so the entry runs on this pass.
  Pass(At(4, 12, 4));
  EXPECT_EQ(ups.calls, (std::vector<std::string>{"waiting 0 until 12:5", "shutdown 120",
                                                 "carried out 0", "os"}));
  EXPECT_FALSE(table.HasWaiting());
  EXPECT_EQ(Key("Type_0"), "<none>");
}

// No UPS answers before the window ends: only then is the entry not carried
// out. A repeating entry runs again on its next day.
TEST_F(ScheduleWaitingTest, AnEntryIsNotCarriedOutOnlyWhenItsWindowEnds) {
  Start({Weekly(8, 12, 0), OneTime(At(4, 12, 1), true, 60), Weekly(8, 23, 58)});
  // Both of the first two entries are due or inside their window at 12:01 and wait, entry 1 until
  // 12:06.
  Check(At(4, 12, 1));
  Pass(At(4, 12, 5));
  EXPECT_EQ(ups.calls, (std::vector<std::string>{"waiting 0 until 12:5", "waiting 1 until 12:6",
                                                 "window ended 0 at 12:5"}));
  Pass(At(4, 12, 6));
  EXPECT_EQ(ups.calls.back(), "window ended 1 at 12:6");
  EXPECT_EQ(Key("Type_1"), "<none>");  // a one-time entry's moment has passed
  EXPECT_FALSE(table.HasWaiting());
  Check(At(4, 12, 7));
  EXPECT_EQ(ups.calls.size(), 4u);

  // The 23:58 entry's window would reach past midnight, so it ends at 0:00.
  Check(At(4, 23, 59));  // the window of an entry at 23:58 ends at midnight
  Pass(At(5, 0, 0));
  EXPECT_EQ(ups.calls.back(), "window ended 2 at 0:0");

  ups.answers = true;
  // The repeating entry runs the next day once the UPS answers, and its last run is stored.
  Check(At(5, 12, 0));
  EXPECT_EQ(ups.calls.back(), "carried out 0");
  EXPECT_EQ(Key("Last_Day_0"), "5");
}

// An entry the administrator changes while it waits falls due by its new
// settings; its old window ends unreported.
TEST_F(ScheduleWaitingTest, AWaitingEntryThatIsChangedWaitsNoLonger) {
  Start({Weekly(8, 12, 0)});
  Check(At(4, 12, 0));
  // Changing the entry while it waits takes it off the waiting list.
  table.Set(0, Weekly(8, 18, 0));
  EXPECT_FALSE(table.HasWaiting());
  // The old window's end at 12:05 goes unreported.
  Check(At(4, 12, 5));
  EXPECT_EQ(ups.calls, std::vector<std::string>{"waiting 0 until 12:5"});
}

TEST(MinuteDifferenceTest, TimeAndDate) {
  struct tm a = At(4, 14, 30), b = At(4, 13, 45);
  // Same date: the minute difference, 14:30 minus 13:45 = 45, with its sign.
  EXPECT_EQ(_time_diff_minute(a, b), 45);
  EXPECT_EQ(_time_diff_minute(b, a), -45);
  struct tm later = At(5, 0, 0), earlier = At(4, 23, 59);
  // On different dates the result is 1000 with the sign of the order, even a minute apart.
  EXPECT_EQ(_date_diff_minute(later, earlier), 1000);
  EXPECT_EQ(_date_diff_minute(earlier, later), -1000);
  // Outside March 2024 the weekday is passed explicitly, as At requires.
  struct tm nextYear = At(1, 0, 0, 0, 0, 125), thisYear = At(31, 0, 0, 0, 11, 124);
  EXPECT_EQ(_date_diff_minute(nextYear, thisYear), 1000);
  // With equal dates the result is the same as _time_diff_minute.
  EXPECT_EQ(_date_diff_minute(a, b), 45);
}

// ---- the settings file's one-rewrite section replacement ---------------------

class ReplaceSectionTest : public ::testing::Test {
 protected:
  ScratchDir dir{"replace"};
};

TEST_F(ReplaceSectionTest, ReplacesOnlyThatSectionInOneRewrite) {
  dir.Write("a.ini", "[First]\nA=1\n[Schedule]\nOld=1\nType_0=5\n[Last]\nZ=9\n");
  CINIFile ini(dir.File("a.ini").c_str());
  ini.ReplaceSection("Schedule", {{"Type_0", "1"}, {"MaxSchedule", "0"}});
  // The section's old keys are dropped and the new section is written after the others.
  EXPECT_EQ(dir.Read("a.ini"), "[First]\nA=1\n[Last]\nZ=9\n[Schedule]\nType_0=1\nMaxSchedule=0\n");
}

TEST_F(ReplaceSectionTest, UnchangedContentIsNotRewritten) {
  dir.Write("a.ini", "[Schedule]\nType_0=1\nMaxSchedule=0\n");
  struct stat before = {}, after = {};
  ::stat(dir.File("a.ini").c_str(), &before);
  CINIFile(dir.File("a.ini").c_str())
      .ReplaceSection("Schedule", {{"Type_0", "1"}, {"MaxSchedule", "0"}});
  ::stat(dir.File("a.ini").c_str(), &after);
  // Content that would not change is not written, so the inode stays.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(ReplaceSectionTest, LineEndInAValueRefusesTheWhole) {
  dir.Write("a.ini", "[Schedule]\nType_0=1\n");
  CINIFile(dir.File("a.ini").c_str())
      .ReplaceSection("Schedule", {{"Type_0", "2"}, {"Evil", "1\n[Server]\nPort=1"}});
  // One value with a line end refuses the whole replacement, so the file keeps its old content.
  EXPECT_EQ(dir.Read("a.ini"), "[Schedule]\nType_0=1\n");
}

}  // namespace
