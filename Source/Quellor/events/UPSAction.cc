/*
 * Implements the wrap-proof elapsed-time clock, the delay checks built on it, the shared firing
 * rule of CUPSAction and its event-log record. ApplyFiringRule stores the active flag that
 * LogEvent reads.
 */
#include "UPSAction.h"

#include <list>
#include <string>

std::uint64_t CElapsedTime::At(hbt::DWORD now) {
  // Unsigned subtraction wraps: a reading of 5 after 0xFFFFFFF0 gives a step of 21.
  hbt::DWORD step = now - m_dwLast;
  // Readings come from one pass after another; a difference of more than
  // half the clock's range can only be a reading from before the last one.
  if (step < 0x80000000u) {
    m_qwElapsed += step;
    m_dwLast = now;
  }
  return m_qwElapsed;
}

bool CActionDelay::Reached(hbt::DWORD now) {
  // The signed cast lets a negative delay such as -3 s (-3000 ms) count as reached at 0 ms.
  return static_cast<std::int64_t>(m_Elapsed.At(now)) >= m_nDelayMs;
}

bool CActionDelay::Exceeded(hbt::DWORD now) {
  return static_cast<std::int64_t>(m_Elapsed.At(now)) > m_nDelayMs;
}

CUPSAction::~CUPSAction() = default;

bool CUPSAction::SetActive(bool active) {
  bool changed = active != m_bActive;
  m_bActive = active;
  return changed;
}

CUPSAction::Firing CUPSAction::ApplyFiringRule(bool active, bool due) {
  bool changed = SetActive(active);
  // This rule never clears m_bFired, so each event gets at most one add.
  if (!m_bFired && active && due) {
    m_bFired = true;
    return fireAdd;
  }
  // A remove needs the flag to change to inactive on this call and an earlier add, so an alarm
  // cleared before its delay returns fireNothing.
  if (changed && !active && m_bFired) return fireRemove;
  return fireNothing;
}

void CUPSAction::LogEvent(const char* name) {
  std::list<std::string> fields{std::string("Alarm ") + (name != nullptr ? name : ""),
                                m_bActive ? "added" : "removed"};
  if (!m_Services.AppendEvent(fields)) {
    hbt::CDebug::Trace(hbt::levelError, "Event log: could not record \"Alarm %s\" %s\n",
                       name != nullptr ? name : "", m_bActive ? "added" : "removed");
  }
}
