// The console broadcast: "<name> added" to every terminal when the alarm has
// lasted for the delay, "<name> removed" when it clears after that.
#ifndef QUELLOR_EVENTS_UPSACTIONBROADCAST_H
#define QUELLOR_EVENTS_UPSACTIONBROADCAST_H

#include "UPSAction.h"

class CUPSActionBroadcast : public CUPSAction {
 public:
  CUPSActionBroadcast(CEventServices& services, hbt::DWORD setupTime, int delaySeconds)
      : CUPSAction(services), m_Delay(setupTime, delaySeconds) {}
  void DoAction(unsigned long now, bool active, const char* name,
                const hbt::IDENTIFIER* id) override;

  // Writes text unchanged to every terminal; failures are reported.
  static void StaticBroadcast(CEventServices& services, const char* text);
  // StaticBroadcast of name, a blank, and "added" or "removed".
  void Broadcast(const char* name);

 private:
  CActionDelay m_Delay;
};

#endif
