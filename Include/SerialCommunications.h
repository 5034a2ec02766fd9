// The serial-port link: a CAbstractCommunicationsObject over a terminal
// device, with port discovery, line settings, the modem-control lines and
// the serial Plug and Play identity read on every open.
//
// Settings are stored first and applied to the port when it is open.
// Opening listens for a Plug and Play identification at 1200 bit/s, 7N1,
// for 600 ms plus at least 220 ms, then switches to the stored settings.
// Errors are thrown as CCommunicationsExceptionObject pointers:
// ceInvalidParameter for a bad name, a device that is not a terminal or
// settings the port does not take, ceInvalidHandle for I/O on a closed port.
#ifndef HBT_SERIALCOMMUNICATIONS_H
#define HBT_SERIALCOMMUNICATIONS_H

#include "AbstractCommunications.h"

namespace hbt {

// Any other value is treated as parityNone (the fixed underlying type keeps
// such values well defined).
enum eParity : int {
  parityEven = 0,
  parityEvenMarked = 1,  // even parity, parity errors marked in the input
  parityNone = 2,
  parityOdd = 3,
};

// Any value other than stopTwo gives one stop bit.
enum eStopBits : int {
  stopOne = 0,
  stopTwo = 2,
};

// One compatible-device entry of a Plug and Play identity.
struct SPNPCompatibleDevice {
  char Manufacturer[3];  // EISA manufacturer identifier, not terminated
  WORD Product;
};

// The serial Plug and Play identity of the device on the port. All zero
// when nothing was recognised.
struct SPNPData {
  BYTE Revision[2];      // low 6 bits of each revision character
  char Manufacturer[3];  // EISA manufacturer identifier, not terminated
  WORD Product;          // low byte from digits 1-2, high byte from 3-4
  DWORD SerialNumber;    // bytes lowest first from digit pairs 1-2 .. 7-8
  char ClassName[33];    // zero-terminated
  SPNPCompatibleDevice CompatibleDevices[5];
  char UserName[41];     // zero-terminated
  BYTE Checksum;         // as received, not verified
};

class CSerialCommunicationsObject : public CAbstractCommunicationsObject {
 public:
  // The modem-control lines, as the contact-closure mode uses them. A line
  // is "open" when it is not asserted (its contact does not connect it to
  // the asserted supply line).
  enum Pin {
    pinLowBattery = 0,  // DCD, input: asserted while the battery is low
    pinOnBattery = 1,   // CTS, input: asserted while running on battery
    pinDataSetReady = 2,  // DSR, input, unused by the service
    pinSupply = 3,      // DTR and RTS together, output: the contacts' supply
  };

  CSerialCommunicationsObject();
  CSerialCommunicationsObject(const char* pszDeviceName, unsigned uBaudRate,
                              unsigned uByteSize, eParity Parity, eStopBits StopBits);
  ~CSerialCommunicationsObject() override;

  CSerialCommunicationsObject(const CSerialCommunicationsObject&) = delete;
  CSerialCommunicationsObject& operator=(const CSerialCommunicationsObject&) = delete;

  bool IsOpen() const override;
  bool HasInput() const override;  // always true: the port cannot tell
  // Opens the named device, locks it for this process (flock, beside the
  // exclusive use of the terminal), reads its Plug and Play identity, then
  // applies the stored settings. On failure the port is closed and the
  // settings are those stored before the call. A port that another process
  // holds (its lock or its exclusive use) fails with ceInvalidParameter too;
  // IsInUseElsewhere tells the two apart.
  void Open() override;
  void Close() override;
  UINT Read(void* pBuffer, UINT uBytesToRead, UINT uTimeOut) override;
  UINT Read(void* pBuffer, UINT uBytesToRead) override;
  // Waits on the descriptor itself, so the bytes are taken the moment they
  // arrive.
  UINT ReadWithin(void* pBuffer, UINT uBytesToRead, UINT uTimeOut) override;
  // Writes all bytes unless the line stays unwritable for about a second;
  // returns the count written (0 when nothing could be written).
  UINT Write(const void* pBuffer, UINT uBytesToWrite) override;

  // True when the line is not asserted, and for every line whose state
  // cannot be read (closed port, pseudo-terminal).
  virtual bool IsPinOpen(Pin pin) const;
  // Drives pinSupply: false asserts DTR and RTS, true drops them. The input
  // lines cannot be driven; asking to is ignored.
  virtual void SetPin(Pin pin, bool bOpen);
  virtual void ClearErr();

  // A different name reopens an open port on the new device.
  void SetDeviceName(const char* pszDeviceName);
  // Applied at once when the port is open.
  void SetBaudRate(unsigned uBaudRate);
  void SetCommParams(unsigned uByteSize, eParity Parity, eStopBits StopBits);
  // Applies the stored settings to the open port.
  void SetupDevice();

  const char* GetDeviceName() const { return m_strDeviceName.c_str(); }
  unsigned GetBaudRate() const { return m_uBaudRate; }
  unsigned GetByteSize() const { return m_uByteSize; }
  eParity GetParity() const { return m_eParity; }
  eStopBits GetStopBits() const { return m_eStopBits; }
  const SPNPData* GetPNPData() const { return &m_PNPData; }
  // The last Open failed because another process holds the port.
  bool IsInUseElsewhere() const { return m_bInUseElsewhere; }
  // Why the last Open failed, in the system's words ("No such file or
  // directory", "Permission denied"); empty after an Open that succeeded,
  // or when the port opened but could not be set up.
  const tstring& GetOpenFailure() const { return m_strOpenFailure; }

  // Serial device paths present (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*,
  // in natural order). Looked for until a call finds some, then kept for
  // the life of the process.
  static const StringList& GetValidPorts();
  // True when the path is a terminal that opens for reading and writing.
  static bool IsValidPort(const char* pszPath);
  static const char* GetDefaultCommPortName();

  // Port helpers working on a descriptor. OpenCommPort never creates a file
  // and refuses anything that is not a terminal; it returns -1 on failure,
  // with errno telling why.
  static int OpenCommPort(const char* pszPath);
  static void CloseCommPort(int hDevice);
  static UINT ReadCommPort(int hDevice, void* pBuffer, UINT uBytesToRead);
  // Waits up to uTimeOut ms for input, then reads what is waiting. A line
  // that hangs up or fails reads as silent for the whole period.
  static UINT ReadCommPortWithin(int hDevice, void* pBuffer, UINT uBytesToRead, UINT uTimeOut);
  static UINT WriteCommPort(int hDevice, const void* pBuffer, UINT uBytesToWrite);
  static void ClearCommErr(int hDevice);
  // True when the settings took effect (on a pseudo-terminal: the speed).
  static bool SetCommParamsImpl(int hDevice, unsigned uBaudRate, unsigned uByteSize,
                                eParity Parity, eStopBits StopBits);

 private:
  void FetchAndSavePnpData();

  unsigned m_uBaudRate;
  unsigned m_uByteSize;
  eParity m_eParity;
  eStopBits m_eStopBits;
  SPNPData m_PNPData;
  tstring m_strDeviceName;
  int m_hDevice;
  bool m_bInUseElsewhere;
  tstring m_strOpenFailure;
};

}  // namespace hbt

#endif
