/*
 * Forwards each request of the event actions to the application object: the device, the OS
 * shutdown, the notes on UPS switch-offs, the event log and the [Server] settings. Each setting
 * getter falls back to a default when its key is empty or missing, so an action never gets a blank
 * program or community.
 */
#include "AppEventServices.h"

#include <string>

#include "DeviceHistory.h"
#include "QuellorApp.h"

namespace {

const char kServerSection[] = "Server";
const char kBroadcastProgramKey[] = "Broadcast Program";
const char kSNMPDefaultCommunityKey[] = "SNMP Default Community";

}  // namespace

hbt::CAbstractDeviceObject* CAppEventServices::GetDevice() {
  // Null while no UPS is connected, where the application's own GetDevice would throw instead.
  return m_App.IsDeviceConnected() ? m_App.GetDevice() : nullptr;
}

void CAppEventServices::ShutdownOS() { m_App.ShutdownOS(); }

void CAppEventServices::NoteUPSSwitchOffSent() { m_App.NoteOwnSwitchOff(); }

bool CAppEventServices::IsOSShutdownUnderWay() { return m_App.IsOSShutdownUnderWay(); }

bool CAppEventServices::IsOSShutdownHandedOver() { return m_App.IsOSShutdownHandedOver(); }

bool CAppEventServices::AppendEvent(std::list<std::string>& fields) {
  CDeviceHistory* log = m_App.GetEventDB();
  // False when there is no event log as well as when appending fails.
  return log != nullptr && log->Append(fields);
}

std::string CAppEventServices::GetSMTPAddress() { return m_App.GetSMTPAddress(); }

std::string CAppEventServices::GetBroadcastProgram() {
  std::string program =
      m_App.Settings().GetString(kServerSection, kBroadcastProgramKey, kDefaultBroadcastProgram);
  // The default passed to GetString covers only a missing key; an empty value is replaced here.
  return program.empty() ? kDefaultBroadcastProgram : program;
}

unsigned CAppEventServices::GetCommandTimeLimitMs() {
  // For example, 120 seconds gives 120000.
  return m_App.Settings().GetCommandTimeLimitSeconds() * 1000;
}

std::string CAppEventServices::GetSNMPDefaultCommunity() {
  std::string community = m_App.Settings().GetString(kServerSection, kSNMPDefaultCommunityKey, "");
  return community.empty() ? CEventServices::GetSNMPDefaultCommunity() : community;
}
