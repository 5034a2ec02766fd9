// How the texts of an alarm section's action settings and of the
// schedules' delays are read: in one place for the event and the schedule
// table that act on them, the start-up's review of the settings file and
// the pages that write them, so that they never disagree.
//
// A delay is a whole number of seconds, blanks around it allowed: "10min",
// "1e3" or "abc" are not delays. A text that is not one, or that lies below
// its key's range, is read as if the key were absent, that is as the key's
// default; the start-up names it and says what that means. The defaults are
// the safe side for a server's disks: the operating system is shut down at
// once rather than never, and the UPS is not told to switch off.
//
// An action is on when its "_Enabled" key reads exactly "true"; any other
// text is off.
#ifndef QUELLOR_EVENTS_ACTIONSETTINGS_H
#define QUELLOR_EVENTS_ACTIONSETTINGS_H

#include <functional>
#include <string>
#include <vector>

#include "SettingNumbers.h"

namespace actionsettings {

// A key holding a delay in seconds: a whole number from its lowest (-1
// where -1 turns the part off, else 0); below it, or not a whole number,
// it is read as its default.
typedef ini::SNumberKey SDelayKey;

// The delay keys of an alarm section, in the order of the page.
const std::vector<SDelayKey>& AlarmDelayKeys();
// The alarm section's delay key of that name, or null.
const SDelayKey* FindAlarmDelayKey(const std::string& key);
// The "_Enabled" key of the action the delay belongs to.
const char* EnabledKeyOf(const SDelayKey& key);

typedef ini::NumberText DelayText;

struct SDelayReading {
  DelayText kind;
  // The seconds the daemon uses.
  int seconds;
};

// The text of a delay key as the daemon reads it; an empty or blank text
// is an absent key.
SDelayReading ReadDelay(const std::string& text, const SDelayKey& key);

// Why a text is not read as written and how it is read instead, e.g.
// `"10min" is not a whole number of seconds; it is read as 0, as if it
// were not set: ...`. Empty for a delay read as written, and for an empty
// one unless actionOn: an action switched on with its delay left empty
// was most likely meant to be filled in.
std::string DelayReadingNote(const SDelayKey& key, const std::string& text,
                             bool actionOn = false);

// The delay keys of a schedule entry, its index appended to the key:
// "OS_Delay_" (seconds the UPS waits after the entry's time when the
// server is shut down too) and "Restart_Delay_" (in the entry's unit).
const SDelayKey& ScheduleOSDelayKey();
const SDelayKey& ScheduleRestartDelayKey();

// The "_Enabled" keys of an alarm section.
const std::vector<const char*>& AlarmSwitchKeys();

// Whether the text of an "_Enabled" key turns its action on.
bool IsSwitchOn(const std::string& text);

// Whether the text of an "_Enabled" key is one the daemon knows: "true",
// "false", or empty (an absent key).
bool IsSwitchText(const std::string& text);

// The value of a key of one alarm section (empty when absent).
typedef std::function<std::string(const std::string& key)> SectionValue;

// An action that is on but has nothing to run.
struct SIdleAction {
  const char* enabledKey;
  // In words: "the system command is on, but no command is set".
  std::string problem;
};

// Every action of the section that is on with nothing to run.
std::vector<SIdleAction> FindIdleActions(const SectionValue& value);

}  // namespace actionsettings

#endif
