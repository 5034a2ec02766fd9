// One SNMPv1 trap waiting to be sent: its trap numbers, its enterprise and
// its variable bindings in order. The UPS MIB's identifiers used by the
// traps are here too (zero-ended, relative to 1.3.6.1; see MIBData.h).
#ifndef QUELLOR_EVENTS_SNMPTRAP_H
#define QUELLOR_EVENTS_SNMPTRAP_H

#include <memory>
#include <vector>

#include "MIBData.h"

// upsTraps, 1.3.6.1.2.1.33.2: the enterprise of every trap.
extern const unsigned Objid_Enterprise[];
// upsEstimatedMinutesRemaining, 1.3.6.1.2.1.33.1.2.3
extern const unsigned Objid_upsTrapOnBattery_upsEstimatedMinutesRemaining[];
// upsSecondsOnBattery, 1.3.6.1.2.1.33.1.2.2
extern const unsigned Objid_upsTrapOnBattery_upsSecondsOnBattery[];
// upsConfigLowBattTime, 1.3.6.1.2.1.33.1.9.7
extern const unsigned Objid_upsTrapOnBattery_upsConfigLowBattTime[];
// upsAlarmId, 1.3.6.1.2.1.33.1.6.2.1.1
extern const unsigned Objid_upsTrapAlarmEntryAdded_upsAlarmId[];
extern const unsigned Objid_upsTrapAlarmEntryRemoved_upsAlarmId[];
// upsAlarmDescr, 1.3.6.1.2.1.33.1.6.2.1.2
extern const unsigned Objid_upsTrapAlarmEntryAdded_upsAlarmDescr[];
extern const unsigned Objid_upsTrapAlarmEntryRemoved_upsAlarmDescr[];

// The generic trap number of every trap sent: enterpriseSpecific.
constexpr unsigned kGenericEnterpriseSpecific = 6;
// Specific trap numbers of the UPS MIB.
constexpr unsigned kTrapOnBattery = 1;
constexpr unsigned kTrapAlarmEntryAdded = 3;
constexpr unsigned kTrapAlarmEntryRemoved = 4;

class CSNMPTrap {
 public:
  // enterprise is copied.
  CSNMPTrap(unsigned genericTrap, unsigned specificTrap, const unsigned* enterprise);
  virtual ~CSNMPTrap();

  CSNMPTrap(const CSNMPTrap&) = delete;
  CSNMPTrap& operator=(const CSNMPTrap&) = delete;

  // Appends a binding (named with SetOID).
  void AddBinding(std::unique_ptr<CMIBData> binding);

  unsigned GetGenericTrap() const { return m_nGeneric; }
  unsigned GetSpecificTrap() const { return m_nSpecific; }
  const unsigned* GetEnterprise() const { return m_Enterprise.data(); }
  const std::vector<std::unique_ptr<CMIBData>>& GetBindings() const { return m_Bindings; }

 private:
  unsigned m_nGeneric;
  unsigned m_nSpecific;
  std::vector<unsigned> m_Enterprise;
  std::vector<std::unique_ptr<CMIBData>> m_Bindings;
};

#endif
