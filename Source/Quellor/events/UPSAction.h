// The abstract event action and the firing rule most actions share.
//
// An action is called once per main-loop pass with the pass time and whether
// its alarm is still present. The rule: an action acts with its "add"
// variant once, when the alarm has lasted for the action's delay, and with
// its "remove" variant once more on the call that sees the alarm gone after
// that. An alarm that clears before the delay has passed causes nothing.
//
// Delays are measured as the time elapsed since set-up, summed from the
// differences of consecutive clock readings, so the wrap of the 32-bit
// millisecond clock can neither fire an action early nor hold it back.
#ifndef QUELLOR_EVENTS_UPSACTION_H
#define QUELLOR_EVENTS_UPSACTION_H

#include <cstdint>

#include "EventServices.h"
#include "HBT.h"

// Milliseconds since a start reading of hbt::GetMillSecCount.
class CElapsedTime {
 public:
  explicit CElapsedTime(hbt::DWORD start) : m_dwLast(start) {}
  // The time from the start to now. A reading earlier than the one before
  // (a caller's stale time) adds nothing.
  std::uint64_t At(hbt::DWORD now);

 private:
  hbt::DWORD m_dwLast;
  std::uint64_t m_qwElapsed = 0;
};

// A delay in whole seconds from an INI key, counted from set-up. A negative
// delay has passed from the start.
class CActionDelay {
 public:
  CActionDelay(hbt::DWORD setupTime, int seconds)
      : m_Elapsed(setupTime), m_nDelayMs(static_cast<std::int64_t>(seconds) * 1000) {}
  // Elapsed time >= delay.
  bool Reached(hbt::DWORD now);
  // Elapsed time > delay (the OS shutdown waits one tick more).
  bool Exceeded(hbt::DWORD now);

 private:
  CElapsedTime m_Elapsed;
  std::int64_t m_nDelayMs;
};

class CUPSAction {
 public:
  explicit CUPSAction(CEventServices& services) : m_Services(services) {}
  virtual ~CUPSAction();

  CUPSAction(const CUPSAction&) = delete;
  CUPSAction& operator=(const CUPSAction&) = delete;

  // One call per pass. name is the event's name, id the alarm's identifier.
  virtual void DoAction(unsigned long now, bool active, const char* name,
                        const hbt::IDENTIFIER* id) = 0;

  // Appends "Alarm <name>" and "added" or "removed" (the stored active
  // flag) to the event log; a failed append is traced.
  void LogEvent(const char* name);

  bool IsFired() const { return m_bFired; }
  bool IsActive() const { return m_bActive; }
  // Whether it still owes a silent UPS a command that must not be lost with
  // the alarm: its event is kept (and called) until it is owed no more.
  virtual bool OwesUPSCommand() const { return false; }

 protected:
  enum Firing { fireNothing, fireAdd, fireRemove };
  // The shared rule; due tells whether the action's delay has passed. The
  // stored active flag becomes active.
  Firing ApplyFiringRule(bool active, bool due);
  // For actions with a rule of their own.
  bool SetActive(bool active);
  void SetFired(bool fired) { m_bFired = fired; }
  CEventServices& Services() { return m_Services; }

 private:
  CEventServices& m_Services;
  bool m_bFired = false;
  // An event is created on a pass on which its alarm is present.
  bool m_bActive = true;
};

#endif
