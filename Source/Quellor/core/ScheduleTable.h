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
  virtual void DelayedShutdown(int shutdownSeconds) = 0;
  virtual void DelayedRestart(int shutdownSeconds, int restartSeconds) = 0;
  virtual void ShutdownOS() = 0;
  // The UPS took the command of the entry with that index: called before
  // the OS shutdown, so that its record is there when the server goes down.
  virtual void CarriedOut(int index, const SSchedule& entry);
  // The UPS command failed for the reason given (the UPS is not connected,
  // it refused ...); the entry starts no OS shutdown.
  virtual void NotCarriedOut(int index, const SSchedule& entry, const std::string& reason);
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
  // has passed, and stores the table. An entry whose UPS command fails
  // counts as run, is handed to the target's NotCarriedOut and starts no
  // OS shutdown; the other entries go on.
  void Process(const struct tm& t, CScheduleTarget& target);

 private:
  int FreeIndex() const;
  void DropTrailingUnused();
  void Store();

  std::string m_strINIFile;
  ScheduleMap m_Table;
};

#endif
