// One pseudo-terminal for tests: the slave end is a real terminal that the
// code under test opens by path like a serial port; the master end is the
// "cable" the test drives.
//
// The pair keeps its own descriptor on the slave open, so the line settings
// the code under test put on it survive that code's close and reopen, and
// the master never sees a hang-up between them. On Linux the master reports
// the slave's settings (speed, character size) through tcgetattr.
#ifndef QUELLOR_TESTS_SUPPORT_PTYPAIR_H
#define QUELLOR_TESTS_SUPPORT_PTYPAIR_H

#include <termios.h>

#include <string>

namespace quellor {
namespace test {

// Bits per second for a terminal speed code, 0 for B0 or an unknown code.
unsigned BaudFromSpeed(speed_t speed);

class PtyPair {
 public:
  // Opens the pair and puts the slave in raw mode at 9600 bit/s, 8N1, the
  // way a serial port usually comes up. Throws std::system_error.
  PtyPair();
  ~PtyPair();

  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Non-blocking descriptor of the master end; -1 once closed.
  int Master() const { return m_master; }
  // Path of the slave end, e.g. /dev/pts/3.
  const std::string& SlavePath() const { return m_slavePath; }
  // Descriptor the pair holds on the slave; -1 once closed.
  int Slave() const { return m_slave; }

  // The settings in force on the slave. Throws std::system_error.
  termios Attributes() const;
  unsigned BaudRate() const;

  // Closing the master hangs the line up for whoever has the slave open.
  void CloseMaster();
  void CloseSlave();

 private:
  void SetUp();

  int m_master = -1;
  int m_slave = -1;
  std::string m_slavePath;
};

}  // namespace test
}  // namespace quellor

#endif
