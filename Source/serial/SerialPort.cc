// The descriptor-level port helpers of the serial link: opening, reading,
// writing and configuring a Linux terminal device, and port discovery.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "LineSettings.h"
#include "PortList.h"
#include "SerialCommunications.h"

namespace hbt {

namespace {

// How long a write waits for a line that accepts no more bytes before it
// gives up and reports what it wrote. Commands to a UPS are short, so a
// line that takes nothing for this long is stuck rather than slow.
const DWORD kWriteStallLimitMs = 1000;

// Waits until the descriptor can take more bytes, unless the stall limit
// has passed since the last byte was written.
bool WaitWritable(int fd, DWORD stallStart) {
  for (;;) {
    const DWORD waited = GetMillSecCount() - stallStart;
    if (waited >= kWriteStallLimitMs) return false;
    pollfd request = {fd, POLLOUT, 0};
    const int ready = poll(&request, 1, static_cast<int>(kWriteStallLimitMs - waited));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (request.revents & POLLOUT) != 0;
  }
}

// 0 when the path may be a serial port, else why not as an errno value:
// stat's own (a missing path, a directory that may not be searched) or
// ENOTTY for anything that is not a character device.
int CharacterDeviceCheck(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) return errno;
  return S_ISCHR(status.st_mode) ? 0 : ENOTTY;
}

// The last reason a port could not be opened, while it lasts.
std::string& LastOpenFailure() {
  static std::string failure;
  return failure;
}

// The daemon retries a port that cannot be opened on every pass: the reason
// is a warning when it is new, detail while it stays the same.
void TraceOpenFailure(const char* path, const char* reason) {
  const std::string failure = std::string(path) + ": " + reason;
  const TraceLevel level = failure == LastOpenFailure() ? levelInfo : levelWarn;
  LastOpenFailure() = failure;
  CDebug::Trace(level, "Serial port %s\n", failure.c_str());
}

}  // namespace

int CSerialCommunicationsObject::OpenCommPort(const char* pszPath) {
  if (pszPath == nullptr || *pszPath == '\0') return -1;
  // Opening some character devices has effects of its own, so anything that
  // is not one is refused before it is opened.
  if (const int error = CharacterDeviceCheck(pszPath)) {
    TraceOpenFailure(pszPath, error == ENOTTY ? "not a character device" : std::strerror(error));
    errno = error;
    return -1;
  }
  const int fd = open(pszPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    TraceOpenFailure(pszPath, std::strerror(error));
    errno = error;
    return -1;
  }
  if (!isatty(fd)) {
    TraceOpenFailure(pszPath, "not a terminal");
    close(fd);
    errno = ENOTTY;
    return -1;
  }
  LastOpenFailure().clear();
  return fd;
}

void CSerialCommunicationsObject::CloseCommPort(int hDevice) {
  if (hDevice >= 0) close(hDevice);
}

UINT CSerialCommunicationsObject::ReadCommPort(int hDevice, void* pBuffer, UINT uBytesToRead) {
  BYTE* buffer = static_cast<BYTE*>(pBuffer);
  UINT total = 0;
  while (total < uBytesToRead) {
    pollfd request = {hDevice, POLLIN, 0};
    if (poll(&request, 1, 0) <= 0 || (request.revents & POLLIN) == 0) break;
    const ssize_t got = read(hDevice, buffer + total, uBytesToRead - total);
    if (got <= 0) break;
    total += static_cast<UINT>(got);
  }
  return total;
}

UINT CSerialCommunicationsObject::ReadCommPortWithin(int hDevice, void* pBuffer,
                                                     UINT uBytesToRead, UINT uTimeOut) {
  const DWORD start = GetMillSecCount();
  for (;;) {
    // The line is looked at even when the period is over by now (a period
    // of 0, or this process held up on a loaded machine): what is already
    // waiting is taken, not reported as silence.
    const DWORD waited = GetMillSecCount() - start;
    const UINT left = waited >= uTimeOut ? 0 : uTimeOut - waited;
    pollfd request = {hDevice, POLLIN, 0};
    const int ready = poll(&request, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) {
      if (left == 0) return 0;
      continue;
    }
    if (ready == 0) return 0;
    if (ready > 0 && (request.revents & POLLIN) != 0) {
      const UINT got = ReadCommPort(hDevice, pBuffer, uBytesToRead);
      if (got > 0) return got;
    }
    // A hung-up or failing line would wake the poll at once, again and
    // again; it is silent for the rest of the period, as a plain read finds.
    SleepMillSec(left);
    return 0;
  }
}

UINT CSerialCommunicationsObject::WriteCommPort(int hDevice, const void* pBuffer,
                                                UINT uBytesToWrite) {
  const BYTE* buffer = static_cast<const BYTE*>(pBuffer);
  UINT written = 0;
  DWORD lastProgress = GetMillSecCount();
  while (written < uBytesToWrite) {
    const ssize_t put = write(hDevice, buffer + written, uBytesToWrite - written);
    if (put > 0) {
      written += static_cast<UINT>(put);
      lastProgress = GetMillSecCount();
      continue;
    }
    const int error = put < 0 ? errno : 0;
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      if (WaitWritable(hDevice, lastProgress)) continue;
      CDebug::Trace(levelWarn, "Serial write: line stalled after %u of %u bytes\n", written,
                    uBytesToWrite);
    } else {
      CDebug::Trace(levelWarn, "Serial write failed after %u of %u bytes: %s\n", written,
                    uBytesToWrite, error != 0 ? std::strerror(error) : "nothing written");
    }
    break;
  }
  return written;
}

void CSerialCommunicationsObject::ClearCommErr(int) {}

bool CSerialCommunicationsObject::SetCommParamsImpl(int hDevice, unsigned uBaudRate,
                                                    unsigned uByteSize, eParity Parity,
                                                    eStopBits StopBits) {
  termios current;
  if (tcgetattr(hDevice, &current) != 0) return false;
  const termios wanted =
      serial::MakeLineAttributes(current, uBaudRate, uByteSize, Parity, StopBits);
  const bool pseudoTerminal = serial::IsPseudoTerminal(hDevice);
  // A pseudo-terminal answers EINVAL when the request changes nothing it
  // can hold (it keeps 8 data bits without parity); whether the speed took
  // is then told by reading the attributes back.
  if (tcsetattr(hDevice, TCSANOW, &wanted) != 0 && !(pseudoTerminal && errno == EINVAL)) {
    CDebug::Trace(levelWarn, "Serial settings %u %u/%d/%d: %s\n", uBaudRate, uByteSize,
                  static_cast<int>(Parity), static_cast<int>(StopBits), std::strerror(errno));
    return false;
  }
  termios actual;
  if (tcgetattr(hDevice, &actual) != 0) return false;
  if (!serial::LineSettingsTookEffect(wanted, actual, pseudoTerminal)) {
    CDebug::Trace(levelWarn, "Serial settings %u %u/%d/%d did not take effect\n", uBaudRate,
                  uByteSize, static_cast<int>(Parity), static_cast<int>(StopBits));
    return false;
  }
  return true;
}

const StringList& CSerialCommunicationsObject::GetValidPorts() {
  static serial::CachedPortList ports(
      [] { return serial::FindSerialPorts(serial::LinuxSerialPortPatterns()); });
  return ports.Get();
}

bool CSerialCommunicationsObject::IsValidPort(const char* pszPath) {
  const int fd = OpenCommPort(pszPath);
  if (fd < 0) return false;
  CloseCommPort(fd);
  return true;
}

const char* CSerialCommunicationsObject::GetDefaultCommPortName() { return "/dev/ttyS0"; }

}  // namespace hbt
