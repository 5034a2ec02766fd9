/*
 * Applies the shared firing rule with a delay counted from set-up, and on add and on remove
 * broadcasts the event name and its state to all terminals.
 */
#include "UPSActionBroadcast.h"

#include <string>

#include "ChildCommands.h"

void CUPSActionBroadcast::DoAction(unsigned long now, bool active, const char* name,
                                   const hbt::IDENTIFIER*) {
  bool due = m_Delay.Reached(static_cast<hbt::DWORD>(now));
  if (ApplyFiringRule(active, due) != fireNothing) Broadcast(name);
}

void CUPSActionBroadcast::StaticBroadcast(CEventServices& services, const char* text) {
  BroadcastToTerminals(services, text != nullptr ? text : "");
}

void CUPSActionBroadcast::Broadcast(const char* name) {
  // ApplyFiringRule has already stored the active flag, which yields "added" on the add pass and
  // "removed" on the remove pass.
  std::string text = std::string(name != nullptr ? name : "") + " " +
                     (IsActive() ? "added" : "removed");
  StaticBroadcast(Services(), text.c_str());
}
