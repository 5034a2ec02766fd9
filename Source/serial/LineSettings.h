// Terminal attributes for the link's line settings, and the check that a
// port took them.
#ifndef QUELLOR_SERIAL_LINESETTINGS_H
#define QUELLOR_SERIAL_LINESETTINGS_H

#include <termios.h>

#include "SerialCommunications.h"

namespace hbt {
namespace serial {

// The terminal speed code for a rate in bits per second; rates the link
// does not know give B9600.
speed_t SpeedCode(unsigned baudRate);

// Raw, non-blocking attributes for the settings: every input, output and
// local flag cleared, receiver on, modem lines ignored, the character size
// (5, 6 or 7, else 8), parity and stop bits, reads returning at once. The
// other control characters are kept from current.
termios MakeLineAttributes(const termios& current, unsigned baudRate, unsigned byteSize,
                           eParity parity, eStopBits stopBits);

// Whether the attributes read back from a port carry the wanted settings.
// A pseudo-terminal always runs 8 data bits without parity, so there only
// the speed has to match.
bool LineSettingsTookEffect(const termios& wanted, const termios& actual,
                            bool pseudoTerminal);

// True for the slave end of a pseudo-terminal (UNIX 98 or legacy BSD).
bool IsPseudoTerminal(int fd);

}  // namespace serial
}  // namespace hbt

#endif
