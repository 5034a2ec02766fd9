// The terminal attributes the link asks for, the check of what a port took,
// and the recognition of pseudo-terminals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "LineSettings.h"
#include "support/PtyPair.h"

namespace {

using hbt::serial::LineSettingsTookEffect;
using hbt::serial::MakeLineAttributes;

// The starting attributes have canonical mode, echo, output processing, hardware flow control,
// parity and nonzero VMIN/VTIME set, so each test can see which of them MakeLineAttributes clears
// and which it keeps.
termios Cooked() {
  termios t = {};
  t.c_iflag = ICRNL | IXON | INPCK;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ISIG;
  t.c_cflag = CS7 | HUPCL | CRTSCTS | PARENB;
  t.c_cc[VINTR] = 3;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  return t;
}

// A rate in the supported list maps to its B constant. Any other rate falls back to B9600, for
// both the input and the output speed: 0, 14400, 921600 and 1201 are examples.
TEST(LineAttributes, SpeedsInTheListAndNineThousandSixHundredOtherwise) {
  const struct {
    unsigned rate;
    speed_t code;
  } cases[] = {{50, B50},         {300, B300},       {1200, B1200},     {2400, B2400},
               {9600, B9600},     {19200, B19200},   {460800, B460800}, {14400, B9600},
               {0, B9600},        {921600, B9600},   {1201, B9600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const termios t = MakeLineAttributes(Cooked(), c.rate, 8, hbt::parityNone, hbt::stopOne);
    EXPECT_EQ(cfgetospeed(&t), c.code);
    EXPECT_EQ(cfgetispeed(&t), c.code);
  }
}

// Sizes 5 to 8 map to CS5 to CS8. Any other size, such as 9, 0 or 4, becomes CS8.
TEST(LineAttributes, CharacterSizes) {
  const struct {
    unsigned size;
    tcflag_t flag;
  } cases[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}, {9, CS8}, {0, CS8}, {4, CS8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const termios t = MakeLineAttributes(Cooked(), 9600, c.size, hbt::parityNone, hbt::stopOne);
    EXPECT_EQ(t.c_cflag & CSIZE, c.flag);
  }
}

// parityEvenMarked sets PARENB and also PARMRK in the input flags, and parityOdd adds PARODD. The
// unknown value 7 acts like none. Apart from PARMRK the input flags end up zero, so the cooked
// ICRNL, IXON and INPCK are all cleared.
TEST(LineAttributes, ParityAndStopBits) {
  const struct {
    int parity;
    tcflag_t control;
    tcflag_t input;
  } cases[] = {{hbt::parityEven, PARENB, 0},
               {hbt::parityEvenMarked, PARENB, PARMRK},
               {hbt::parityNone, 0, 0},
               {hbt::parityOdd, PARENB | PARODD, 0},
               {7, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parity);
    const termios t = MakeLineAttributes(Cooked(), 9600, 8, static_cast<hbt::eParity>(c.parity),
                                         hbt::stopOne);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.control);
    EXPECT_EQ(t.c_iflag, c.input);
  }
  // Only stopTwo sets CSTOPB. Every other value, including the out-of-range 0, 3 and 9, gives one
  // stop bit.
  EXPECT_NE(MakeLineAttributes(Cooked(), 9600, 8, hbt::parityNone, hbt::stopTwo).c_cflag & CSTOPB,
            0u);
  for (int stop : {0, 1, 3, 9}) {
    EXPECT_EQ(MakeLineAttributes(Cooked(), 9600, 8, hbt::parityNone,
                                 static_cast<hbt::eStopBits>(stop))
                      .c_cflag &
                  CSTOPB,
              0u);
  }
}

// The result is raw: there is no input, output or local processing. CREAD and CLOCAL are on, and
// hangup-on-close and RTS/CTS flow control are off. VMIN and VTIME are 0, so a read returns at
// once.
TEST(LineAttributes, RawNonBlockingAndModemLinesIgnored) {
  const termios t = MakeLineAttributes(Cooked(), 2400, 8, hbt::parityNone, hbt::stopOne);
  EXPECT_EQ(t.c_iflag, 0u);
  EXPECT_EQ(t.c_oflag, 0u);
  EXPECT_EQ(t.c_lflag, 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(t.c_cflag & (HUPCL | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  EXPECT_EQ(t.c_cc[VINTR], 3);  // other control characters are kept
}

TEST(LineSettingsCheck, RealPortMustTakeEverySetting) {
  // Seven bits, even parity and two stop bits at 2400 baud exercise every field that the check
  // compares.
  const termios wanted = MakeLineAttributes(Cooked(), 2400, 7, hbt::parityEven, hbt::stopTwo);
  EXPECT_TRUE(LineSettingsTookEffect(wanted, wanted, false));

  termios eightBits = wanted;
  eightBits.c_cflag = (eightBits.c_cflag & ~(CSIZE | PARENB)) | CS8;
  // A real port that reports 8 bits without parity, when 7 bits with even parity was asked for,
  // fails the check.
  EXPECT_FALSE(LineSettingsTookEffect(wanted, eightBits, false));
  // A pseudo-terminal cannot hold 7 bits or parity; only its speed counts.
  EXPECT_TRUE(LineSettingsTookEffect(wanted, eightBits, true));

  termios oneStop = wanted;
  oneStop.c_cflag &= ~CSTOPB;
  // On a real port, losing the second stop bit or the parity marking also fails the check.
  EXPECT_FALSE(LineSettingsTookEffect(wanted, oneStop, false));

  const termios marked = MakeLineAttributes(Cooked(), 2400, 8, hbt::parityEvenMarked, hbt::stopOne);
  termios unmarked = marked;
  unmarked.c_iflag &= ~PARMRK;
  EXPECT_FALSE(LineSettingsTookEffect(marked, unmarked, false));

  termios slower = wanted;
  cfsetospeed(&slower, B1200);
  cfsetispeed(&slower, B1200);
  // A lower speed fails the check on a real port and on a pseudo-terminal alike.
  EXPECT_FALSE(LineSettingsTookEffect(wanted, slower, false));
  EXPECT_FALSE(LineSettingsTookEffect(wanted, slower, true));
}

// Only the slave side of a pty counts as a pseudo-terminal. The master, /dev/null and a regular
// file do not.
TEST(PseudoTerminal, SlaveEndIsOneOtherDevicesAreNot) {
  quellor::test::PtyPair pty;
  const int slave = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  EXPECT_TRUE(hbt::serial::IsPseudoTerminal(slave));
  close(slave);
  EXPECT_FALSE(hbt::serial::IsPseudoTerminal(pty.Master()));

  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null, 0);
  EXPECT_FALSE(hbt::serial::IsPseudoTerminal(null));
  close(null);

  // mkstemp replaces the X's with a unique suffix and creates the file, which is unlinked at the
  // end.
  char path[] = "/tmp/quellor-notatty-XXXXXX";
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  EXPECT_FALSE(hbt::serial::IsPseudoTerminal(file));
  close(file);
  unlink(path);
}

}  // namespace
