#include "ShutdownDelays.h"

#include "EventKeys.h"
#include "INIFile.h"
#include "ServiceCodes.h"

std::unique_ptr<CQLRException> CheckShutdownDelays(const std::string& section, int osDelay,
                                                   int upsDelay) {
  if (osDelay == -1 || upsDelay == kNoUPSCommand) return nullptr;
  // In 64 bits: settings files may hold any int.
  const long long gap = static_cast<long long>(upsDelay) - osDelay;
  if (gap >= kHaltAllowanceSeconds) return nullptr;
  const std::string advised = std::to_string(static_cast<long long>(osDelay) + kHaltAllowanceSeconds);
  const bool before = gap < 0;
  const std::string seconds = std::to_string(before ? -gap : gap);
  return std::make_unique<CQLRException>(before ? qlr::kUPSCutsBeforeOS : qlr::kUPSCutsJustAfterOS,
                                         5, section.c_str(), seconds.c_str(),
                                         std::to_string(upsDelay).c_str(),
                                         std::to_string(osDelay).c_str(), advised.c_str());
}

std::unique_ptr<CQLRException> CheckShutdownSection(const char* iniFile, const std::string& section) {
  CINIFile file(iniFile);
  std::string enabled = file.GetString(section.c_str(), EP_SHUTDOWN_ENABLED, "");
  while (!enabled.empty() && enabled.back() == '\r') enabled.pop_back();
  if (enabled != STR_TRUE) return nullptr;
  return CheckShutdownDelays(section, file.GetInt(section.c_str(), EP_SHUTDOWN_OS_DELAY, 0),
                             file.GetInt(section.c_str(), EP_SHUTDOWN_UPS_DELAY, kNoUPSCommand));
}
