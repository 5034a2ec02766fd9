/*
 * Turns the link's line settings into raw terminal attributes, and checks whether a port actually
 * took them once they have been applied. MakeLineAttributes gets its speed code from SpeedCode.
 * LineSettingsTookEffect compares the wanted attributes with those read back. IsPseudoTerminal
 * picks out pty slaves by their device major; for those, the check compares only the speeds.
 */
#include "LineSettings.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace hbt {
namespace serial {

namespace {

struct SpeedEntry {
  unsigned rate;
  speed_t code;
};

// SpeedCode searches this table in order. A rate not listed, such as 14400, falls back to B9600.
const SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},
};

// Device majors of pseudo-terminal slaves: UNIX 98 ptys (/dev/pts/N) use
// 136-143, the legacy BSD ttyp* slaves use 3.
const unsigned kUnix98SlaveFirstMajor = 136;
const unsigned kUnix98SlaveLastMajor = 143;
const unsigned kBsdSlaveMajor = 3;

tcflag_t CharacterSize(unsigned byteSize) {
  switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    // Any size other than 5, 6 or 7, including 0 or 9, gives CS8.
    default: return CS8;
  }
}

// These are the control bits that the line settings choose. CREAD, CLOCAL and bits the driver may
// adjust are left out of the comparison.
const tcflag_t kCheckedControlFlags = CSIZE | PARENB | PARODD | CSTOPB;

}  // namespace

speed_t SpeedCode(unsigned baudRate) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.rate == baudRate) return entry.code;
  }
  return B9600;
}

termios MakeLineAttributes(const termios& current, unsigned baudRate, unsigned byteSize,
                           eParity parity, eStopBits stopBits) {
  // Copying current keeps every control character except VMIN and VTIME.
  termios attributes = current;
  attributes.c_iflag = 0;
  attributes.c_oflag = 0;
  attributes.c_lflag = 0;
  // The flags are assigned, not ORed, so any CSIZE, parity or flow-control bits carried over from
  // current are dropped.
  attributes.c_cflag = CREAD | CLOCAL | CharacterSize(byteSize);
  if (stopBits == stopTwo) attributes.c_cflag |= CSTOPB;
  switch (parity) {
    case parityEven:
      attributes.c_cflag |= PARENB;
      break;
    case parityEvenMarked:
      attributes.c_cflag |= PARENB;
      // This is the only place that sets a c_iflag bit; LineSettingsTookEffect checks PARMRK back
      // separately.
      attributes.c_iflag |= PARMRK;
      break;
    case parityOdd:
      attributes.c_cflag |= PARENB | PARODD;
      break;
    default:
      break;
  }
  // VMIN 0 with VTIME 0 makes read return at once with whatever is buffered, or 0 bytes.
  attributes.c_cc[VMIN] = 0;
  attributes.c_cc[VTIME] = 0;
  const speed_t code = SpeedCode(baudRate);
  cfsetispeed(&attributes, code);
  cfsetospeed(&attributes, code);
  return attributes;
}

bool LineSettingsTookEffect(const termios& wanted, const termios& actual,
                            bool pseudoTerminal) {
  if (cfgetospeed(&actual) != cfgetospeed(&wanted)) return false;
  // An input speed of 0 means "same as the output speed".
  const speed_t input = cfgetispeed(&actual);
  if (input != 0 && input != cfgetispeed(&wanted)) return false;
  // For a pty, only the speeds above are compared; the flags are skipped.
  if (pseudoTerminal) return true;
  if ((actual.c_cflag & kCheckedControlFlags) != (wanted.c_cflag & kCheckedControlFlags))
    return false;
  return (actual.c_iflag & PARMRK) == (wanted.c_iflag & PARMRK);
}

bool IsPseudoTerminal(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
  // For example, /dev/pts/0 has major 136 and gives true; /dev/ttyS0 has major 4 and gives false.
  const unsigned deviceMajor = major(status.st_rdev);
  return (deviceMajor >= kUnix98SlaveFirstMajor && deviceMajor <= kUnix98SlaveLastMajor) ||
         deviceMajor == kBsdSlaveMajor;
}

}  // namespace serial
}  // namespace hbt
