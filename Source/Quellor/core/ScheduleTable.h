// Planned UPS shutdowns and restarts: once on a date, every week on a day,
// or every day, at a given time. The table is kept in the INI section
// "Schedule" under indexed keys (index appended: "Type_0", "Hour_0" ...)
// with "MaxSchedule", the highest index in use (0 when none is).
//
// Entries not in use are never stored, so their indexes become gaps after a
// restart. Storing rewrites the section once, atomically, and leaves the
// file alone when its contents would not change.
#ifndef QUELLOR_CORE_SCHEDULETABLE_H
#define QUELLOR_CORE_SCHEDULETABLE_H

#include <ctime>
#include <map>
#include <string>

#define SCHEDULE_KEY "Schedule"

struct SSchedule {
  // In use; an entry not in use is never examined or stored.
  bool enabled = false;
  // Also shut the operating system down.
  bool os = false;
  // 0: once, on the date in when; any other value: repeating, on when's day
  // of the week (7 or 8: every day).
  int type = 0;
  // 1: delayed restart; any other value: delayed shutdown.
  int action = 0;
  // restartDelay's unit: 0 hours, 1 minutes, 2 seconds.
  int restartDelayUnits = 0;
  int restartDelay = 0;
  // Seconds given to the UPS before it switches off when os is set.
  int osDelay = 0;
  // Minute, hour, day of the month, month 0-11, years since 1900 and day of
  // the week are used.
  struct tm when = {};
  // The last run; all 0 for an entry that never ran.
  struct tm last = {};
};

typedef std::map<int, SSchedule> ScheduleMap;

// (a's minute - b's minute) + (a's hour - b's hour) * 60; dates ignored.
int _time_diff_minute(struct tm& a, struct tm& b);
// By year, then month, then day: 1000 when a's first differing one is
// greater, -1000 when smaller; on the same date _time_diff_minute(a, b).
int _date_diff_minute(struct tm& a, struct tm& b);

// The restart delay in seconds: hours, minutes or seconds by the unit, 0
// for an unknown unit.
int RestartDelaySeconds(const SSchedule& entry);

// What a due entry does to the world.
class CScheduleTarget {
 public:
  virtual ~CScheduleTarget();
  // Whether a UPS answers now; here always.
  virtual bool UPSAnswers();
  // The entry with that index runs now: called before its UPS command.
  virtual void Runs(int index, const SSchedule& entry);
  virtual void DelayedShutdown(int shutdownSeconds) = 0;
  virtual void DelayedRestart(int shutdownSeconds, int restartSeconds) = 0;
  virtual void ShutdownOS() = 0;
  // The UPS took the command of the entry with that index: called before
  // the OS shutdown, so that its record is there when the server goes down.
  virtual void CarriedOut(int index, const SSchedule& entry);
  // The UPS command failed for the reason given (the UPS refused it ...);
  // the entry starts no OS shutdown.
  virtual void NotCarriedOut(int index, const SSchedule& entry, const std::string& reason);
  // The entry is due while no UPS answers: it waits for one until its
  // window ends at windowEnd (hour and minute). Called once per window.
  virtual void WaitingForUPS(int index, const SSchedule& entry, const struct tm& windowEnd);
  // No UPS answered before the waiting entry's window ended at windowEnd:
  // it is not carried out, and starts no OS shutdown.
  virtual void WindowEnded(int index, const SSchedule& entry, const struct tm& windowEnd);
};

class CScheduleTable {
 public:
  // The highest index read: a larger "MaxSchedule" can only come from a
  // damaged file, and reading it would hold the service up for a long time.
  static constexpr int kHighestIndex = 9999;

  // Loads the section of iniFile; later stores go to the same file.
  void Read(const std::string& iniFile);

  // The entry with that index; none: throws a new CQLRException 0xc0020008.
  SSchedule& Get(int index);
  ScheduleMap& Get() { return m_Table; }

  // Stores the entry under the index (a negative index: the first entry not
  // in use, else the lowest free index), drops the entries not in use at
  // the end of the table and stores the section. Returns the index used.
  int Set(int index, const SSchedule& entry);

  // The minute's check at local time t: runs every entry that is due and
  // has not run in its window, switches off one-time entries whose moment
  // has passed, and stores the table. An entry whose UPS command the UPS
  // refuses counts as run, is handed to the target's NotCarriedOut and
  // starts no OS shutdown; the other entries go on. An entry that falls
  // due while no UPS answers waits for one until its window ends.
  void Process(const struct tm& t, CScheduleTarget& target);

  // Between the minute's checks: the waiting entries run as soon as a UPS
  // answers, and those whose window has ended at local time t are not
  // carried out.
  bool HasWaiting() const { return !m_Waiting.empty(); }
  void ProcessWaiting(const struct tm& t, CScheduleTarget& target);

 private:
  int FreeIndex() const;
  void DropTrailingUnused();
  void Store();
  // One entry at local time now; false when the table did not change.
  bool Visit(int index, struct tm& now, CScheduleTarget& target);
  bool Run(int index, SSchedule& entry, struct tm& now, CScheduleTarget& target);
  void Wait(int index, const SSchedule& entry, const struct tm& now, CScheduleTarget& target);
  bool EndWaiting(int index, SSchedule& entry, CScheduleTarget& target);

  std::string m_strINIFile;
  ScheduleMap m_Table;
  // The entries that fell due while no UPS answered, each with the end of
  // its window; in memory only: after a restart the first check finds them
  // due again.
  std::map<int, struct tm> m_Waiting;
};

#endif
