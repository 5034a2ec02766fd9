#include "AppEventServices.h"

#include <cstdlib>
#include <string>

#include "DeviceHistory.h"
#include "QuellorApp.h"

namespace {

const char kServerSection[] = "Server";
const char kBroadcastProgramKey[] = "Broadcast Program";
const char kCommandTimeLimitKey[] = "Command Time Limit";
const char kSNMPDefaultCommunityKey[] = "SNMP Default Community";
constexpr unsigned long kMaxCommandTimeLimitSeconds = 86400;

}  // namespace

hbt::CAbstractDeviceObject* CAppEventServices::GetDevice() {
  return m_App.IsDeviceConnected() ? m_App.GetDevice() : nullptr;
}

void CAppEventServices::ShutdownOS() { m_App.ShutdownOS(); }

void CAppEventServices::NoteUPSSwitchOffSent() { m_App.NoteOwnSwitchOff(); }

bool CAppEventServices::IsOSShutdownUnderWay() { return m_App.IsOSShutdownUnderWay(); }

bool CAppEventServices::IsOSShutdownHandedOver() { return m_App.IsOSShutdownHandedOver(); }

bool CAppEventServices::AppendEvent(std::list<std::string>& fields) {
  CDeviceHistory* log = m_App.GetEventDB();
  return log != nullptr && log->Append(fields);
}

std::string CAppEventServices::GetSMTPAddress() { return m_App.GetSMTPAddress(); }

std::string CAppEventServices::GetBroadcastProgram() {
  std::string program =
      m_App.Settings().GetString(kServerSection, kBroadcastProgramKey, kDefaultBroadcastProgram);
  return program.empty() ? kDefaultBroadcastProgram : program;
}

unsigned CAppEventServices::GetCommandTimeLimitMs() {
  std::string text = m_App.Settings().GetString(kServerSection, kCommandTimeLimitKey, "");
  char* end = nullptr;
  unsigned long seconds = std::strtoul(text.c_str(), &end, 10);
  bool valid = !text.empty() && text[0] >= '0' && text[0] <= '9' && seconds >= 1 &&
               seconds <= kMaxCommandTimeLimitSeconds;
  if (!valid) seconds = kDefaultCommandTimeLimitSeconds;
  return static_cast<unsigned>(seconds * 1000);
}

std::string CAppEventServices::GetSNMPDefaultCommunity() {
  std::string community = m_App.Settings().GetString(kServerSection, kSNMPDefaultCommunityKey, "");
  return community.empty() ? CEventServices::GetSNMPDefaultCommunity() : community;
}
