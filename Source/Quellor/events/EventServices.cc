/*
 * Defines the settings' default texts and the default bodies of the optional hooks: the notes do
 * nothing, no OS shutdown is ever reported, and the community is the built-in default.
 */
#include "EventServices.h"

const char kDefaultBroadcastProgram[] = "/usr/bin/wall";
const char kDefaultSNMPCommunity[] = "tamrel";

CEventServices::~CEventServices() = default;

std::string CEventServices::GetSNMPDefaultCommunity() { return kDefaultSNMPCommunity; }

void CEventServices::NoteUPSSwitchOffSent() {}

bool CEventServices::IsOSShutdownUnderWay() { return false; }

bool CEventServices::IsOSShutdownHandedOver() { return false; }

void CEventServices::OweUPSSwitchOff() {}

void CEventServices::SettleOwedUPSSwitchOff() {}
