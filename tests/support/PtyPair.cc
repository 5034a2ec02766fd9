/*
 * Opens a pseudo-terminal pair and prepares it the way a freshly opened serial port would be. The
 * constructor opens both ends, then SetUp sets the descriptor flags and the raw line settings. If
 * any step fails, both ends are closed before the error is rethrown. Attributes and BaudRate read
 * the settings back, and the Close methods can be called more than once.
 */
#include "support/PtyPair.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quellor {
namespace test {

namespace {

struct SpeedName {
  speed_t code;
  unsigned baud;
};

// Terminal speed codes are not the bit rates themselves. Only the codes listed here map to a rate.
const SpeedName kSpeeds[] = {
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
    {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
    {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
    {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
    {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
};

[[noreturn]] void ThrowErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

unsigned BaudFromSpeed(speed_t speed) {
  for (const SpeedName& entry : kSpeeds) {
    if (entry.code == speed) return entry.baud;
  }
  return 0;
}

PtyPair::PtyPair() {
  char name[256] = {};
  if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) ThrowErrno("openpty");
  m_slavePath = name;
  // A constructor that throws gets no destructor call, so this catch is the only place that closes
  // the descriptors openpty gave.
  try {
    SetUp();
  } catch (...) {
    CloseSlave();
    CloseMaster();
    throw;
  }
}

void PtyPair::SetUp() {
  const int flags = fcntl(m_master, F_GETFL);
  // The master is non-blocking so a test's read returns at once when nothing has arrived.
  // Close-on-exec keeps both ends out of any child process the code under test runs.
  if (flags < 0 || fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0 ||
      fcntl(m_master, F_SETFD, FD_CLOEXEC) != 0 || fcntl(m_slave, F_SETFD, FD_CLOEXEC) != 0) {
    ThrowErrno("pty descriptor flags");
  }
  termios raw;
  if (tcgetattr(m_slave, &raw) != 0) ThrowErrno("tcgetattr");
  cfmakeraw(&raw);
  // CLOCAL ignores the modem lines, and CREAD enables the receiver. VMIN and VTIME of 0 make reads
  // on the slave return at once with whatever is there.
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  if (tcsetattr(m_slave, TCSANOW, &raw) != 0) ThrowErrno("tcsetattr");
}

PtyPair::~PtyPair() {
  CloseSlave();
  CloseMaster();
}

termios PtyPair::Attributes() const {
  termios attributes;
  // Falls back to the slave once the master is closed. With both closed, tcgetattr fails and this
  // throws.
  const int fd = m_master >= 0 ? m_master : m_slave;
  if (tcgetattr(fd, &attributes) != 0) ThrowErrno("tcgetattr");
  return attributes;
}

unsigned PtyPair::BaudRate() const {
  const termios attributes = Attributes();
  return BaudFromSpeed(cfgetospeed(&attributes));
}

void PtyPair::CloseMaster() {
  // Setting -1 makes a second call, and the destructor, skip the close.
  if (m_master >= 0) close(m_master);
  m_master = -1;
}

void PtyPair::CloseSlave() {
  if (m_slave >= 0) close(m_slave);
  m_slave = -1;
}

}  // namespace test
}  // namespace quellor
