/*
 * Works out the next rate of the hunt from the current one, with no state beyond the rate itself.
 */
#include "BaudHunt.h"

CBaudHunt::Step CBaudHunt::Next(hbt::DWORD now, hbt::DWORD huntStart, unsigned* rate) {
  switch (m_uBaud) {
    case 0:
      // Unsigned difference: a start of 0xFFFFFF00 and a now of 0x700 give 0x800 (2048 ms), which
      // is past the delay.
      if (static_cast<hbt::DWORD>(now - huntStart) <= kStartDelayMs) {
        *rate = 0;
        return Step::kWait;
      }
      m_uBaud = 9600;
      break;
    case 9600:
      m_uBaud = 2400;
      break;
    case 2400:
      m_uBaud = 1200;
      break;
    case 1200:
      m_uBaud = 19200;
      break;
    case 19200:
      m_uBaud = 300;
      break;
    default:  // 300: every rate failed
      m_uBaud = 9600;
      *rate = m_uBaud;
      return Step::kCycleDone;
  }
  *rate = m_uBaud;
  return Step::kRate;
}
