#include "ScheduleTable.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "ActionFailure.h"
#include "ActionSettings.h"
#include "INIFile.h"
#include "NumberSettings.h"
#include "QLRException.h"

namespace {

constexpr int kNoSchedule = static_cast<int>(0xc0020008u);
// The window of a due entry: the scheduled minute and the four after it,
// minutes -4 to 0 from now.
constexpr int kWindowMinutes = -4;
constexpr int kWindowLength = 1 - kWindowMinutes;
// A last run this many minutes or fewer before the scheduled time lies in
// the current window.
constexpr int kRanInWindow = 5;

std::string Key(const char* name, int index) { return name + std::to_string(index); }

struct STimeKeys {
  const char* minute;
  const char* hour;
  const char* day;
  const char* month;
  const char* year;
  const char* weekDay;
};
const STimeKeys kWhenKeys = {"Minute_", "Hour_", "Day_", "Month_", "Year_", "WeekDay_"};
const STimeKeys kLastKeys = {"Last_Minute_", "Last_Hour_", "Last_Day_",
                             "Last_Month_",  "Last_Year_", "Last_WeekDay_"};

struct tm ReadTime(CINIFile& ini, const STimeKeys& keys, int index) {
  struct tm t = {};
  t.tm_min = ini.GetInt(SCHEDULE_KEY, Key(keys.minute, index).c_str(), 0);
  t.tm_hour = ini.GetInt(SCHEDULE_KEY, Key(keys.hour, index).c_str(), 0);
  t.tm_mday = ini.GetInt(SCHEDULE_KEY, Key(keys.day, index).c_str(), 0);
  t.tm_mon = ini.GetInt(SCHEDULE_KEY, Key(keys.month, index).c_str(), 0);
  t.tm_year = ini.GetInt(SCHEDULE_KEY, Key(keys.year, index).c_str(), 0);
  t.tm_wday = ini.GetInt(SCHEDULE_KEY, Key(keys.weekDay, index).c_str(), 0);
  return t;
}

// A delay that is not a whole number in its range reads as its default;
// the start-up names it.
int ReadDelay(CINIFile& ini, const actionsettings::SDelayKey& key, int index) {
  return actionsettings::ReadDelay(ini.GetString(SCHEDULE_KEY, Key(key.key, index).c_str(), ""), key)
      .seconds;
}

void AddEntryKeys(CINIFile::Entries& out, int index, const SSchedule& e) {
  auto add = [&](const char* name, int value) {
    out.emplace_back(Key(name, index), std::to_string(value));
  };
  add("Type_", e.type);
  add("Action_", e.action);
  add("Month_", e.when.tm_mon);
  add("Day_", e.when.tm_mday);
  add("Year_", e.when.tm_year);
  add("WeekDay_", e.when.tm_wday);
  add("Hour_", e.when.tm_hour);
  add("Minute_", e.when.tm_min);
  add("OS_", e.os ? 1 : 0);
  add("Restart_Delay_Units_", e.restartDelayUnits);
  add("Restart_Delay_", e.restartDelay);
  add("OS_Delay_", e.osDelay);
  add("Last_Month_", e.last.tm_mon);
  add("Last_Day_", e.last.tm_mday);
  add("Last_Year_", e.last.tm_year);
  add("Last_WeekDay_", e.last.tm_wday);
  add("Last_Hour_", e.last.tm_hour);
  add("Last_Minute_", e.last.tm_min);
}

// Minutes from the scheduled time to now: negative once it has passed; a
// one-time entry on another date is +-1000 away. False for a repeating
// entry on another day of the week.
bool DistanceToNow(SSchedule& entry, struct tm& now, int* distance) {
  if (entry.type == 0) {
    *distance = _date_diff_minute(entry.when, now);
    return true;
  }
  if (entry.when.tm_wday < 7 && entry.when.tm_wday != now.tm_wday) return false;
  *distance = _time_diff_minute(entry.when, now);
  return true;
}

// Empty when the UPS took the entry's command, else why not; whatever the
// target throws is taken here.
std::string SendEntryCommand(const SSchedule& entry, int shutdownDelay, CScheduleTarget& target) {
  try {
    if (entry.action == 1) {
      target.DelayedRestart(shutdownDelay, RestartDelaySeconds(entry));
    } else {
      target.DelayedShutdown(shutdownDelay);
    }
    return std::string();
  } catch (...) {
    return DescribeCommandFailure();
  }
}

// The hour and minute at which the entry's window ends: five minutes after
// its time, at midnight at the latest.
struct tm WindowEnd(const SSchedule& entry, const struct tm& now) {
  struct tm end = now;
  const int minutes =
      std::min(entry.when.tm_hour * 60 + entry.when.tm_min + kWindowLength, 24 * 60);
  end.tm_hour = minutes / 60 % 24;
  end.tm_min = minutes % 60;
  return end;
}

bool RanInThisWindow(SSchedule& entry, const struct tm& now) {
  struct tm scheduled = now;
  scheduled.tm_hour = entry.when.tm_hour;
  scheduled.tm_min = entry.when.tm_min;
  return _date_diff_minute(scheduled, entry.last) <= kRanInWindow;
}

}  // namespace

int _time_diff_minute(struct tm& a, struct tm& b) {
  return (a.tm_min - b.tm_min) + (a.tm_hour - b.tm_hour) * 60;
}

int _date_diff_minute(struct tm& a, struct tm& b) {
  if (a.tm_year != b.tm_year) return a.tm_year > b.tm_year ? 1000 : -1000;
  if (a.tm_mon != b.tm_mon) return a.tm_mon > b.tm_mon ? 1000 : -1000;
  if (a.tm_mday != b.tm_mday) return a.tm_mday > b.tm_mday ? 1000 : -1000;
  return _time_diff_minute(a, b);
}

int RestartDelaySeconds(const SSchedule& entry) {
  long long unit = 0;
  switch (entry.restartDelayUnits) {
    case 0:
      unit = 3600;
      break;
    case 1:
      unit = 60;
      break;
    case 2:
      unit = 1;
      break;
    default:
      return 0;
  }
  // Hours of an int do not fit an int of seconds: beyond, the longest, which
  // the UPS refuses or cuts as it does any delay it cannot count.
  return static_cast<int>(std::clamp<long long>(entry.restartDelay * unit, INT_MIN, INT_MAX));
}

CScheduleTarget::~CScheduleTarget() = default;

bool CScheduleTarget::UPSAnswers() { return true; }

void CScheduleTarget::Runs(int, const SSchedule&) {}

void CScheduleTarget::CarriedOut(int, const SSchedule&) {}

void CScheduleTarget::NotCarriedOut(int, const SSchedule&, const std::string&) {}

void CScheduleTarget::WaitingForUPS(int, const SSchedule&, const struct tm&) {}

void CScheduleTarget::WindowEnded(int, const SSchedule&, const struct tm&) {}

void CScheduleTable::Read(const std::string& iniFile) {
  m_strINIFile = iniFile;
  m_Table.clear();
  CINIFile ini(iniFile.c_str());
  // Past the highest index it is read as that index; the set-up review
  // names it.
  const ini::SNumberKey& max = numbersettings::MaxScheduleKey();
  const int highest =
      static_cast<int>(ini::ReadNumber(ini.GetString(SCHEDULE_KEY, max.key, ""), max).value);
  for (int index = 0; index <= highest; ++index) {
    const ini::SNumberKey& typeKey = numbersettings::ScheduleTypeKey();
    int type = ini.GetInt(SCHEDULE_KEY, Key(typeKey.key, index).c_str(),
                          static_cast<int>(typeKey.fallback));
    if (type == typeKey.fallback) continue;
    SSchedule entry;
    entry.enabled = true;
    entry.type = type;
    entry.os = ini.GetInt(SCHEDULE_KEY, Key("OS_", index).c_str(), 0) != 0;
    entry.action = ini.GetInt(SCHEDULE_KEY, Key("Action_", index).c_str(), 0);
    entry.restartDelayUnits = ini.GetInt(SCHEDULE_KEY, Key("Restart_Delay_Units_", index).c_str(), 0);
    entry.restartDelay = ReadDelay(ini, actionsettings::ScheduleRestartDelayKey(), index);
    entry.osDelay = ReadDelay(ini, actionsettings::ScheduleOSDelayKey(), index);
    entry.when = ReadTime(ini, kWhenKeys, index);
    entry.last = ReadTime(ini, kLastKeys, index);
    m_Table[index] = entry;
  }
}

SSchedule& CScheduleTable::Get(int index) {
  auto found = m_Table.find(index);
  if (found == m_Table.end()) throw new CQLRException(kNoSchedule);
  return found->second;
}

int CScheduleTable::FreeIndex() const {
  for (const auto& [index, entry] : m_Table) {
    if (!entry.enabled) return index;
  }
  int free = 0;
  for (const auto& [index, entry] : m_Table) {
    if (index != free) break;
    ++free;
  }
  return free;
}

void CScheduleTable::DropTrailingUnused() {
  auto keepUpTo = m_Table.begin();
  for (auto it = m_Table.begin(); it != m_Table.end(); ++it) {
    if (it->second.enabled) keepUpTo = it;
  }
  if (keepUpTo != m_Table.end()) m_Table.erase(std::next(keepUpTo), m_Table.end());
}

int CScheduleTable::Set(int index, const SSchedule& entry) {
  if (index < 0) index = FreeIndex();
  // A changed entry falls due anew by its new settings.
  m_Waiting.erase(index);
  m_Table[index] = entry;
  DropTrailingUnused();
  Store();
  return index;
}

void CScheduleTable::Store() {
  CINIFile::Entries entries;
  int highest = 0;
  for (const auto& [index, entry] : m_Table) {
    if (!entry.enabled) continue;
    AddEntryKeys(entries, index, entry);
    highest = index;
  }
  entries.emplace_back("MaxSchedule", std::to_string(highest));
  CINIFile(m_strINIFile.c_str()).ReplaceSection(SCHEDULE_KEY, entries);
}

void CScheduleTable::Process(const struct tm& t, CScheduleTarget& target) {
  struct tm now = t;
  std::vector<int> indexes;
  for (const auto& [index, entry] : m_Table) indexes.push_back(index);
  for (int index : indexes) Visit(index, now, target);
  Set(-1, SSchedule());
}

void CScheduleTable::ProcessWaiting(const struct tm& t, CScheduleTarget& target) {
  struct tm now = t;
  std::vector<int> indexes;
  for (const auto& [index, end] : m_Waiting) indexes.push_back(index);
  bool changed = false;
  for (int index : indexes) changed = Visit(index, now, target) || changed;
  if (changed) Set(-1, SSchedule());
}

bool CScheduleTable::Visit(int index, struct tm& now, CScheduleTarget& target) {
  auto found = m_Table.find(index);
  if (found == m_Table.end() || !found->second.enabled) {
    m_Waiting.erase(index);
    return false;
  }
  SSchedule& entry = found->second;
  int distance = 0;
  const bool today = DistanceToNow(entry, now, &distance);
  if (!today || distance < kWindowMinutes || distance > 0) {
    // Past its window (or the day, or the clock, has moved on since).
    bool changed = m_Waiting.count(index) > 0 && EndWaiting(index, entry, target);
    if (today && distance < kWindowMinutes && entry.type == 0 && entry.enabled) {
      entry.enabled = false;
      changed = true;
    }
    return changed;
  }
  if (RanInThisWindow(entry, now)) {
    m_Waiting.erase(index);
    return false;
  }
  if (!target.UPSAnswers()) {
    Wait(index, entry, now, target);
    return false;
  }
  return Run(index, entry, now, target);
}

void CScheduleTable::Wait(int index, const SSchedule& entry, const struct tm& now,
                          CScheduleTarget& target) {
  if (m_Waiting.count(index) > 0) return;
  const struct tm end = WindowEnd(entry, now);
  m_Waiting[index] = end;
  target.WaitingForUPS(index, entry, end);
}

bool CScheduleTable::EndWaiting(int index, SSchedule& entry, CScheduleTarget& target) {
  const struct tm end = m_Waiting[index];
  m_Waiting.erase(index);
  target.WindowEnded(index, entry, end);
  if (entry.type != 0) return false;
  entry.enabled = false;
  return true;
}

bool CScheduleTable::Run(int index, SSchedule& entry, struct tm& now, CScheduleTarget& target) {
  m_Waiting.erase(index);
  const int shutdownDelay = entry.os ? entry.osDelay : 0;
  target.Runs(index, entry);
  if (entry.type == 0) {
    entry.enabled = false;
  } else {
    entry.last = now;
  }
  // A UPS that answers and still fails the command refuses it: a Kelvane
  // UPS's refusal and a reply lost on the link cannot be told apart, and a
  // command sent again on every pass could hold a refusing UPS's count-down
  // off indefinitely.
  const std::string failure = SendEntryCommand(entry, shutdownDelay, target);
  // Copies: the store may drop the entry from the table.
  SSchedule ran = entry;
  Set(index, ran);
  if (!failure.empty()) {
    // The OS stays up: a server halted without the UPS's power cycle
    // would stay off.
    target.NotCarriedOut(index, ran, failure);
    return true;
  }
  target.CarriedOut(index, ran);
  if (ran.os) target.ShutdownOS();
  return true;
}
