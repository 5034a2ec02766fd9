// The baud-rate hunt that finds a UPS whose speed differs from the
// configured one: after a failed identification it waits a little, then
// tries 9600, 2400, 1200, 19200 and 300 bit/s, one rate per connection
// attempt, and starts over at 9600 once every rate has failed.
//
// Only the rate sequence and its flags live here; the application object
// keeps the hunt-start stamp and does the reporting, so this class is plain
// arithmetic over the millisecond clock.
#ifndef QUELLOR_CORE_BAUDHUNT_H
#define QUELLOR_CORE_BAUDHUNT_H

#include "HBT.h"

class CBaudHunt {
 public:
  // How long after a failed identification the first rate is tried.
  static constexpr hbt::DWORD kStartDelayMs = 2000;

  enum class Step {
    kWait,       // too early: no attempt on this poll
    kRate,       // try the rate given
    kCycleDone,  // every rate failed; the rate given (9600) starts the next cycle
  };

  // The step for the poll at now when the hunt started at huntStart
  // (unsigned 32-bit difference, so a wrapping clock is fine). *rate gets
  // the rate to try (0 with kWait).
  Step Next(hbt::DWORD now, hbt::DWORD huntStart, unsigned* rate);

  // Back to the beginning: the next step waits kStartDelayMs, then 9600.
  void Restart() { m_uBaud = 0; }
  unsigned CurrentRate() const { return m_uBaud; }

  // Reports of an empty response and of a failed driver search reach the
  // user while set; cleared when a whole cycle failed, set again on a
  // connection.
  bool FirstEmptyResponse() const { return m_bFirstEmptyResponse; }
  // The report of an exhausted cycle reaches the user while set.
  bool FirstIdentificationFailure() const { return m_bFirstIdentificationFailure; }
  void NoteCycleReported() {
    m_bFirstEmptyResponse = false;
    m_bFirstIdentificationFailure = false;
  }
  void NoteConnected() {
    m_bFirstEmptyResponse = true;
    m_bFirstIdentificationFailure = true;
  }

 private:
  unsigned m_uBaud = 0;
  bool m_bFirstEmptyResponse = true;
  bool m_bFirstIdentificationFailure = true;
};

// A condition that would be reported on every poll: the user hears of it
// once, the trace every time after, until Clear() says it went away.
class CRepeatedReport {
 public:
  // True the first time after construction or Clear().
  bool First() {
    bool first = !m_bReported;
    m_bReported = true;
    return first;
  }
  bool Reported() const { return m_bReported; }
  void Clear() { m_bReported = false; }

 private:
  bool m_bReported = false;
};

#endif
