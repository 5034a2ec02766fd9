#include "SerialCommunications.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Identifiers.h"
#include "PnpParser.h"

namespace hbt {

namespace {

// The line settings of the Plug and Play identification window.
const unsigned kIdentifyBaudRate = 1200;
const unsigned kIdentifyByteSize = 7;
// A device sends its identification when the port comes up; it is given
// this long before the line is read.
const unsigned long kIdentifySettleMs = 600;
const UINT kIdentifyReadPeriodMs = 200;
const UINT kIdentifyBufferSize = 150;
// 150 bytes take 1.25 s at 1200 bit/s. A device that keeps sending a byte
// now and then must not hold every open of the port (and the daemon's one
// thread) for as long as it likes.
const DWORD kIdentifyLimitMs = 2500;

struct StoredSettings {
  unsigned baudRate;
  unsigned byteSize;
  eParity parity;
  eStopBits stopBits;
};

// Exclusive use (TIOCEXCL) does not stop root, and the daemon runs as root:
// a second daemon on the same port would poll the UPS beside the first. The
// lock is the process's until the descriptor is closed; it is advisory, so
// only programs that ask for it are kept out. False when another process
// holds it; a port that cannot be locked at all is used without the lock.
bool LockForThisProcess(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  CDebug::Trace(levelInfo, "Serial port lock refused: %s\n", std::strerror(errno));
  return true;
}

}  // namespace

CSerialCommunicationsObject::CSerialCommunicationsObject()
    : CSerialCommunicationsObject("", 9600, 8, parityNone, stopOne) {}

CSerialCommunicationsObject::CSerialCommunicationsObject(const char* pszDeviceName,
                                                         unsigned uBaudRate, unsigned uByteSize,
                                                         eParity Parity, eStopBits StopBits)
    : m_uBaudRate(uBaudRate),
      m_uByteSize(uByteSize),
      m_eParity(Parity),
      m_eStopBits(StopBits),
      m_PNPData(),
      m_strDeviceName(pszDeviceName != nullptr ? pszDeviceName : ""),
      m_hDevice(-1),
      m_bInUseElsewhere(false) {}

CSerialCommunicationsObject::~CSerialCommunicationsObject() { Close(); }

bool CSerialCommunicationsObject::IsOpen() const { return m_hDevice != -1; }

bool CSerialCommunicationsObject::HasInput() const { return true; }

void CSerialCommunicationsObject::Open() {
  const StoredSettings remembered = {m_uBaudRate, m_uByteSize, m_eParity, m_eStopBits};
  try {
    m_uBaudRate = kIdentifyBaudRate;
    m_uByteSize = kIdentifyByteSize;
    m_eParity = parityNone;
    m_eStopBits = stopOne;
    if (IsOpen()) SetupDevice();

    m_bInUseElsewhere = false;
    m_strOpenFailure.clear();
    if (m_strDeviceName.empty()) {
      m_strOpenFailure = "no port named";
      Throw(ceInvalidParameter);
    }
    if (IsOpen()) Close();
    const int fd = OpenCommPort(m_strDeviceName.c_str());
    if (fd < 0) {
      const int error = errno;
      // Another program's exclusive use refuses the open itself.
      m_bInUseElsewhere = error == EBUSY;
      m_strOpenFailure = error == ENOTTY ? "not a serial port" : std::strerror(error);
      Throw(ceInvalidParameter);
    }
    if (!LockForThisProcess(fd)) {
      // The port is another process's: its exclusive use must stay as it
      // is, so the descriptor is closed without Close().
      CloseCommPort(fd);
      m_bInUseElsewhere = true;
      m_strOpenFailure = "in use by another program";
      Throw(ceInvalidParameter);
    }
    m_hDevice = fd;
    // Exclusive use keeps other programs (a getty, a modem manager) from
    // opening the port under the daemon. Root may still open it.
    if (ioctl(m_hDevice, TIOCEXCL) != 0) {
      CDebug::Trace(levelInfo, "Serial port %s: no exclusive use\n", GetDeviceName());
    }
    SetupDevice();
    SleepMillSec(kIdentifySettleMs);
    FetchAndSavePnpData();

    SetBaudRate(remembered.baudRate);
    SetCommParams(remembered.byteSize, remembered.parity, remembered.stopBits);
  } catch (...) {
    Close();
    m_uBaudRate = remembered.baudRate;
    m_uByteSize = remembered.byteSize;
    m_eParity = remembered.parity;
    m_eStopBits = remembered.stopBits;
    throw;
  }
}

void CSerialCommunicationsObject::Close() {
  if (!IsOpen()) return;
  // Exclusivity belongs to the terminal, not to this descriptor.
  ioctl(m_hDevice, TIOCNXCL);
  CloseCommPort(m_hDevice);
  m_hDevice = -1;
}

UINT CSerialCommunicationsObject::Read(void* pBuffer, UINT uBytesToRead, UINT uTimeOut) {
  return CAbstractCommunicationsObject::Read(pBuffer, uBytesToRead, uTimeOut);
}

UINT CSerialCommunicationsObject::Read(void* pBuffer, UINT uBytesToRead) {
  if (!IsOpen()) Throw(ceInvalidHandle);
  return ReadCommPort(m_hDevice, pBuffer, uBytesToRead);
}

UINT CSerialCommunicationsObject::ReadWithin(void* pBuffer, UINT uBytesToRead, UINT uTimeOut) {
  if (!IsOpen()) Throw(ceInvalidHandle);
  return ReadCommPortWithin(m_hDevice, pBuffer, uBytesToRead, uTimeOut);
}

UINT CSerialCommunicationsObject::Write(const void* pBuffer, UINT uBytesToWrite) {
  if (!IsOpen()) Throw(ceInvalidHandle);
  return WriteCommPort(m_hDevice, pBuffer, uBytesToWrite);
}

void CSerialCommunicationsObject::ClearErr() { ClearCommErr(m_hDevice); }

void CSerialCommunicationsObject::SetDeviceName(const char* pszDeviceName) {
  const char* name = pszDeviceName != nullptr ? pszDeviceName : "";
  if (m_strDeviceName == name) return;
  m_strDeviceName = name;
  if (IsOpen()) Open();
}

void CSerialCommunicationsObject::SetBaudRate(unsigned uBaudRate) {
  if (uBaudRate == m_uBaudRate) return;
  m_uBaudRate = uBaudRate;
  if (IsOpen()) SetupDevice();
}

void CSerialCommunicationsObject::SetCommParams(unsigned uByteSize, eParity Parity,
                                                eStopBits StopBits) {
  if (uByteSize == m_uByteSize && Parity == m_eParity && StopBits == m_eStopBits) return;
  m_uByteSize = uByteSize;
  m_eParity = Parity;
  m_eStopBits = StopBits;
  if (IsOpen()) SetupDevice();
}

void CSerialCommunicationsObject::SetupDevice() {
  if (!IsOpen()) Throw(ceInvalidHandle);
  if (!SetCommParamsImpl(m_hDevice, m_uBaudRate, m_uByteSize, m_eParity, m_eStopBits)) {
    Throw(ceInvalidParameter);
  }
}

void CSerialCommunicationsObject::FetchAndSavePnpData() {
  std::memset(&m_PNPData, 0, sizeof(m_PNPData));
  BYTE buffer[kIdentifyBufferSize];
  UINT received = 0;
  // The timed read of the link, with a limit on the whole window: chunks are
  // taken until a period passes in silence, the buffer is full or the limit
  // is reached.
  const DWORD start = GetMillSecCount();
  SleepMillSec(kIdentifyReadPeriodMs / 10);
  while (received < kIdentifyBufferSize) {
    const UINT got = Read(buffer + received, kIdentifyBufferSize - received);
    if (static_cast<std::int32_t>(got) < 0) break;
    received += got;
    if (received >= kIdentifyBufferSize || GetMillSecCount() - start >= kIdentifyLimitMs) break;
    SleepMillSec(kIdentifyReadPeriodMs);
    if (got == 0) break;
  }
  if (serial::ParsePnpData(buffer, received, m_PNPData)) {
    CDebug::Trace(levelInfo, "Serial port %s: Plug and Play device %.3s%04X\n", GetDeviceName(),
                  m_PNPData.Manufacturer, static_cast<unsigned>(m_PNPData.Product));
  }
}

}  // namespace hbt
