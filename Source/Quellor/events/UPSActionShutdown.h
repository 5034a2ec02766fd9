// The shutdown action: tells the UPS to switch off after its own delay and,
// separately, shuts the operating system down after another delay.
//
//  - UPS part (off with delay -1): on the first call, the UPS shutdown
//    command with the UPS delay goes out at once; when the alarm clears
//    afterwards, the abort command follows.
//  - OS part (off with delay -1): once more than the OS delay has passed
//    since set-up with the alarm still present, the service's OS shutdown
//    starts. With delay 0 that is the call after the first one, so the
//    other actions of the first pass have run. It is never undone.
// Failures of the UPS part are reported (to the system log as well) and do
// not stop the OS part. The trace gives the delay the UPS really counts.
#ifndef QUELLOR_EVENTS_UPSACTIONSHUTDOWN_H
#define QUELLOR_EVENTS_UPSACTIONSHUTDOWN_H

#include <string>

#include "UPSAction.h"

class CUPSActionShutdown : public CUPSAction {
 public:
  // A delay of -1 turns its part off.
  CUPSActionShutdown(CEventServices& services, hbt::DWORD setupTime, int osDelaySeconds,
                     int upsDelaySeconds);
  void DoAction(unsigned long now, bool active, const char* name,
                const hbt::IDENTIFIER* id) override;

  bool IsOSShutdownEnabled() const { return m_bOSShutdown; }
  bool IsUPSShutdownEnabled() const { return m_bUPSShutdown; }

 private:
  // Sends the command; what keeps it from going out is reported here.
  void SendShutdown(const std::string& alarm);
  void SendShutdownCommand(const std::string& alarm);
  void SendAbort();

  bool m_bOSShutdown;
  bool m_bUPSShutdown;
  bool m_bOSShutdownDone = false;
  bool m_bUPSCommandSent = false;
  CActionDelay m_OSDelay;
  int m_nUPSDelay;
};

#endif
