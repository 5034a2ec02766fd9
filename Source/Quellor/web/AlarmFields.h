// The Alarm actions page's fields, checked before any of them is written:
// every delay must be a whole number of seconds in its range, and no action
// may be left on with nothing to run. A section is saved whole or not at
// all: half of a change (the shutdown switched on, its new delay refused)
// could shut a server down at a moment nobody chose.
#ifndef QUELLOR_WEB_ALARMFIELDS_H
#define QUELLOR_WEB_ALARMFIELDS_H

#include <string>
#include <vector>

#include "ActionSettings.h"

namespace webform {

struct SFormField {
  std::string name;
  std::string value;
};

// Checks the fields posted for one section, whose stored values `stored`
// gives for the keys that were not posted. Returns the messages of the
// failed checks, each naming its field; with none, the delays among the
// fields hold their plain number (" 30" becomes "30").
std::vector<std::string> CheckAlarmFields(std::vector<SFormField>& fields,
                                          const actionsettings::SectionValue& stored);

}  // namespace webform

#endif
