/*
 * Holds the UPS MIB identifiers used by traps and the trap object itself. The trap copies its
 * enterprise identifier and owns its bindings in the order they are added.
 */
#include "SNMPTrap.h"

// Each list is ended by a trailing 0.
const unsigned Objid_Enterprise[] = {2, 1, 33, 2, 0};
const unsigned Objid_upsTrapOnBattery_upsEstimatedMinutesRemaining[] = {2, 1, 33, 1, 2, 3, 0};
const unsigned Objid_upsTrapOnBattery_upsSecondsOnBattery[] = {2, 1, 33, 1, 2, 2, 0};
const unsigned Objid_upsTrapOnBattery_upsConfigLowBattTime[] = {2, 1, 33, 1, 9, 7, 0};
const unsigned Objid_upsTrapAlarmEntryAdded_upsAlarmId[] = {2, 1, 33, 1, 6, 2, 1, 1, 0};
const unsigned Objid_upsTrapAlarmEntryRemoved_upsAlarmId[] = {2, 1, 33, 1, 6, 2, 1, 1, 0};
const unsigned Objid_upsTrapAlarmEntryAdded_upsAlarmDescr[] = {2, 1, 33, 1, 6, 2, 1, 2, 0};
const unsigned Objid_upsTrapAlarmEntryRemoved_upsAlarmDescr[] = {2, 1, 33, 1, 6, 2, 1, 2, 0};

CSNMPTrap::CSNMPTrap(unsigned genericTrap, unsigned specificTrap, const unsigned* enterprise)
    : m_nGeneric(genericTrap), m_nSpecific(specificTrap), m_Enterprise(CopyObjectId(enterprise)) {}

CSNMPTrap::~CSNMPTrap() = default;

void CSNMPTrap::AddBinding(std::unique_ptr<CMIBData> binding) {
  // Null bindings are dropped, so the encoder never receives one.
  if (binding) m_Bindings.push_back(std::move(binding));
}
