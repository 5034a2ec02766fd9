/*
 * Opens a pseudo-terminal and acts as the UPS end of it. The slave is made raw while keeping its
 * speeds, the master is made non-blocking, and both descriptors get close-on-exec. When a link
 * path is given, a symbolic link to the slave is created under a temporary name and renamed into
 * place. Close removes that link only if it is still a symbolic link, then closes both
 * descriptors. CurrentLine reads the host's termios through the master and turns it into
 * LineSettings, and Read and Write report "would block" or "interrupted" as 0.
 */
#include "PtyPort.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace quellor::sim {
namespace {

struct SpeedPair {
  unsigned speed;
  unsigned baud;
};

// Both lookups scan this table linearly, and a value that is not in it gives 0; for example,
// 460800 maps to speed 0, so CurrentLine reports baud 0.
constexpr SpeedPair kSpeeds[] = {
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
    {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
    {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
    {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
    {B115200, 115200}, {B230400, 230400},
};

// Reads errno at the moment it is called, which is why callers build the error before close or
// unlink can overwrite errno.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

unsigned BaudOfSpeed(unsigned speed) {
  for (const auto& p : kSpeeds)
    if (p.speed == speed) return p.baud;
  return 0;
}

unsigned SpeedOfBaud(unsigned baud) {
  for (const auto& p : kSpeeds)
    if (p.baud == baud) return p.speed;
  return 0;
}

std::string Describe(const LineSettings& line) {
  std::string text = std::to_string(line.baud) + " " + std::to_string(line.dataBits);
  text += line.parity ? "P" : "N";
  text += line.twoStopBits ? "2" : "1";
  return text;
}

PtyPort::PtyPort(std::string linkPath) : linkPath_(std::move(linkPath)) { Open(); }

PtyPort::~PtyPort() { Close(); }

void PtyPort::Open() {
  if (IsOpen()) return;
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) throw SystemError("openpty");
  // The host's settings are what decides whether the UPS understands it, so
  // start raw (no echo of our own replies back into the master) but leave the
  // speed at the pty default: a host that never sets its speed talks to no UPS.
  termios raw{};
  // If tcgetattr fails, the slave keeps whatever openpty gave it and opening still succeeds.
  if (tcgetattr(slave, &raw) == 0) {
    speed_t ispeed = cfgetispeed(&raw);
    speed_t ospeed = cfgetospeed(&raw);
    // The speeds are saved before cfmakeraw and written back after it, so only the mode changes.
    cfmakeraw(&raw);
    cfsetispeed(&raw, ispeed);
    cfsetospeed(&raw, ospeed);
    tcsetattr(slave, TCSANOW, &raw);
  }
  // Only the master is made non-blocking; the held slave descriptor is never read or written here.
  int flags = fcntl(master, F_GETFL);
  if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0 ||
      fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || fcntl(slave, F_SETFD, FD_CLOEXEC) != 0) {
    auto error = SystemError("pty descriptor flags");
    close(master);
    close(slave);
    throw error;
  }
  // The members are set only after every check above has passed, so IsOpen stays false if any of
  // them throws. After this point a failure goes through Close.
  master_ = master;
  heldSlave_ = slave;
  slaveName_ = name;
  try {
    PointLink();
  } catch (...) {
    Close();
    throw;
  }
}

void PtyPort::PointLink() {
  if (linkPath_.empty()) return;
  struct stat st{};
  // Refuses to replace anything that is not a symbolic link, but replaces an existing link even if
  // it is dangling.
  if (lstat(linkPath_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
    throw std::runtime_error("pty link path exists and is not a symbolic link: " + linkPath_);
  // A new link replaces the old one in one rename, so a host never sees the
  // name missing while the port is open.
  std::string temp = linkPath_ + ".new." + std::to_string(getpid());
  // symlink fails when its name exists, so a temporary left over from an earlier attempt is
  // removed first.
  unlink(temp.c_str());
  if (symlink(slaveName_.c_str(), temp.c_str()) != 0) throw SystemError("symlink " + temp);
  if (rename(temp.c_str(), linkPath_.c_str()) != 0) {
    auto error = SystemError("rename " + temp);
    unlink(temp.c_str());
    throw error;
  }
}

void PtyPort::Close() {
  if (!IsOpen()) return;
  if (!linkPath_.empty()) {
    struct stat st{};
    // Removes any symbolic link at that path, without checking where it points.
    if (lstat(linkPath_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(linkPath_.c_str());
  }
  close(heldSlave_);
  close(master_);
  heldSlave_ = -1;
  master_ = -1;
  slaveName_.clear();
}

LineSettings PtyPort::CurrentLine() const {
  LineSettings line;
  termios t{};
  // When closed or unreadable, only baud is set to 0; the other fields keep the 8N1 defaults.
  if (!IsOpen() || tcgetattr(master_, &t) != 0) {
    line.baud = 0;
    return line;
  }
  line.baud = BaudOfSpeed(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    // CS8 and any unexpected size value both give 8.
    default: line.dataBits = 8; break;
  }
  line.parity = (t.c_cflag & PARENB) != 0;
  line.twoStopBits = (t.c_cflag & CSTOPB) != 0;
  return line;
}

ssize_t PtyPort::Read(char* buf, size_t size) {
  if (!IsOpen()) {
    errno = EBADF;
    return -1;
  }
  ssize_t n = read(master_, buf, size);
  // A would-block or interrupted read looks the same as an empty line; other errors such as EIO
  // still return -1.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return n;
}

ssize_t PtyPort::Write(const char* data, size_t size) {
  if (!IsOpen()) {
    errno = EBADF;
    return -1;
  }
  ssize_t n = write(master_, data, size);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
  return n;
}

}  // namespace quellor::sim
