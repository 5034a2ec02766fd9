// The UPS's alarms while the link to it is lost.
//
// A UPS that stops answering has not stopped being in trouble: the alarms it
// showed last stay present, so their events keep running their deadlines,
// and none is taken as cleared. A UPS last seen on battery that stops
// answering is critical (its battery may be running down unseen), so from
// the moment the link is declared lost it also counts as "Low Battery".
// Once the UPS answers again, its own alarms take over.
#ifndef QUELLOR_CORE_HELDALARMS_H
#define QUELLOR_CORE_HELDALARMS_H

#include <string>
#include <vector>

#include "AlarmTable.h"

class CHeldAlarms {
 public:
  // The alarms the answering UPS shows now. Ends a loss; true when it did.
  bool NoteSeen(const std::vector<SPresentAlarm>& present);
  // The link is declared lost. lowBattery is the description of the low
  // battery alarm (the name of its settings section). True when this
  // starts a loss with the UPS last seen on battery: the alarm is then
  // taken as present. A loss already in progress changes nothing.
  bool NoteLost(const std::string& lowBattery);
  bool IsLost() const { return m_bLost; }
  // The alarms to act on while the link is lost.
  std::vector<SPresentAlarm> Present() const;

 private:
  bool WasOnBattery() const;
  bool Holds(const hbt::IDENTIFIER& id) const;

  std::vector<SPresentAlarm> m_LastSeen;
  bool m_bLost = false;
  bool m_bLowBatteryAdded = false;
  std::string m_strLowBattery;
};

#endif
