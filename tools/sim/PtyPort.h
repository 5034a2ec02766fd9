// The UPS end of a simulated serial line: the master side of a pseudo-terminal.
//
// The host (the daemon, a test, nutdrv_qx) opens SlaveName() -- or the stable
// LinkPath() when one was asked for -- exactly as it would open /dev/ttyS0.
// The simulator reads the line settings the host put on the slave through the
// master (on Linux tcgetattr on the master reports the slave's termios), so it
// can stay silent when the host talks at a baud rate the UPS does not use.
// (A Linux pty keeps 8 data bits without parity whatever the host asks, and
// refuses parity outright, so there only the speed can differ.)
//
// The port keeps one descriptor of its own on the slave. Without it the master
// would report a hang-up (and reads would fail with EIO) whenever no host has
// the slave open, and the slave's settings would fall back to the defaults
// between two opens of the host, which a real serial port never does.
//
// Unplugging:
//   Close() destroys the pty the way a USB serial adapter vanishes: the slave
//   path disappears, a host read on its old descriptor returns 0 at once,
//   writes and tcgetattr/tcsetattr/tcflush fail with EIO. The link path (if
//   any) is removed too, so an open of it fails with ENOENT.
//   Open() makes a new pty (usually with another /dev/pts number) and points
//   the link path at it again; a host that reopens the link path finds it.
// Pulling only the cable (port stays, UPS silent) is the simulator's business,
// not the port's: see Simulator::SetCableConnected.
#ifndef QUELLOR_TOOLS_SIM_PTYPORT_H
#define QUELLOR_TOOLS_SIM_PTYPORT_H

#include <sys/types.h>

#include <string>

namespace quellor::sim {

// What the host has set on its end of the line.
struct LineSettings {
  unsigned baud = 0;  // bits per second, 0 when the speed is B0 or unknown
  int dataBits = 8;   // 5 to 8
  bool parity = false;
  bool twoStopBits = false;

  bool operator==(const LineSettings& o) const {
    return baud == o.baud && dataBits == o.dataBits && parity == o.parity &&
           twoStopBits == o.twoStopBits;
  }
  bool operator!=(const LineSettings& o) const { return !(*this == o); }
};

// "2400 8N1" style text for logs.
std::string Describe(const LineSettings& line);

// Bits per second of a termios speed constant (B2400 -> 2400), 0 if unknown.
unsigned BaudOfSpeed(unsigned speed);
// termios speed constant of a rate (2400 -> B2400), 0 when there is none.
unsigned SpeedOfBaud(unsigned baud);

class PtyPort {
 public:
  // Opens a pty at once. With a non-empty linkPath a symbolic link of that
  // name is (re)pointed at the slave. Throws std::runtime_error on failure.
  explicit PtyPort(std::string linkPath = "");
  ~PtyPort();
  PtyPort(const PtyPort&) = delete;
  PtyPort& operator=(const PtyPort&) = delete;

  bool IsOpen() const { return master_ >= 0; }
  // /dev/pts/N of the current pty; empty while closed.
  const std::string& SlaveName() const { return slaveName_; }
  // The stable name given to the constructor, or empty.
  const std::string& LinkPath() const { return linkPath_; }
  // The name a host should open: the link path when there is one.
  std::string HostPath() const { return linkPath_.empty() ? slaveName_ : linkPath_; }
  // Non-blocking master descriptor, -1 while closed.
  int MasterFd() const { return master_; }

  // The settings the host currently has on the slave.
  LineSettings CurrentLine() const;

  // Non-blocking. Read returns the byte count, 0 when nothing is waiting, -1
  // on error (errno set). Write returns the bytes taken (maybe fewer), 0 when
  // the line is full, -1 on error.
  ssize_t Read(char* buf, size_t size);
  ssize_t Write(const char* data, size_t size);

  // See the file comment. Close() on a closed port and Open() on an open one
  // do nothing.
  void Close();
  void Open();

 private:
  void PointLink();

  std::string linkPath_;
  std::string slaveName_;
  int master_ = -1;
  int heldSlave_ = -1;
};

}  // namespace quellor::sim

#endif  // QUELLOR_TOOLS_SIM_PTYPORT_H
