// The event-log action: a record when the alarm appears (on the pass that
// sets the event up: it has no delay) and one when it clears.
#ifndef QUELLOR_EVENTS_UPSACTIONLOG_H
#define QUELLOR_EVENTS_UPSACTIONLOG_H

#include "UPSAction.h"

class CUPSActionLog : public CUPSAction {
 public:
  explicit CUPSActionLog(CEventServices& services) : CUPSAction(services) {}
  void DoAction(unsigned long now, bool active, const char* name,
                const hbt::IDENTIFIER* id) override;
};

#endif
