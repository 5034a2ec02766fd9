// The modem-control lines of the serial link, as the contact-closure mode
// uses them. A UPS without a serial protocol signals through relay contacts
// that connect the asserted DTR/RTS supply to an input line:
//
//   pinLowBattery   (0)  DCD  asserted while the battery is low
//   pinOnBattery    (1)  CTS  asserted while the UPS runs on battery
//   pinDataSetReady (2)  DSR  read like the others, not used by the service
//   pinSupply       (3)  DTR and RTS, driven together; SetPin(pinSupply,
//                        false) asserts them, which powers the contacts
//
// "Open" means not asserted, so IsPinOpen(pinLowBattery) false means the
// battery is low. A line whose state cannot be read (a closed port, a
// pseudo-terminal, which has no modem lines) reads as open. A port that has
// gone away (a USB adapter pulled, a hung-up line) is a link failure, not an
// open line: read as open it would show a healthy UPS for ever.
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "Identifiers.h"
#include "SerialCommunications.h"

namespace hbt {

namespace {

int LineBit(CSerialCommunicationsObject::Pin pin) {
  switch (pin) {
    case CSerialCommunicationsObject::pinLowBattery: return TIOCM_CAR;
    case CSerialCommunicationsObject::pinOnBattery: return TIOCM_CTS;
    case CSerialCommunicationsObject::pinDataSetReady: return TIOCM_DSR;
    case CSerialCommunicationsObject::pinSupply: return TIOCM_DTR;
  }
  return 0;
}

}  // namespace

bool CSerialCommunicationsObject::IsPinOpen(Pin pin) const {
  const int bit = LineBit(pin);
  int lines = 0;
  if (bit == 0 || !IsOpen()) return true;
  if (ioctl(m_hDevice, TIOCMGET, &lines) != 0) {
    if (errno == EIO || errno == ENXIO || errno == ENODEV) Throw(ceInvalidHandle);
    return true;
  }
  return (lines & bit) == 0;
}

void CSerialCommunicationsObject::SetPin(Pin pin, bool bOpen) {
  if (pin != pinSupply || !IsOpen()) return;
  const int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(m_hDevice, bOpen ? TIOCMBIC : TIOCMBIS, &lines) != 0) {
    CDebug::Trace(levelInfo, "Serial port %s: cannot drive DTR/RTS: %s\n", GetDeviceName(),
                  std::strerror(errno));
  }
}

}  // namespace hbt
