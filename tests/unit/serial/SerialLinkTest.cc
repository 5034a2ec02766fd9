// The serial link over a pseudo-terminal with a scripted device at the
// other end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Identifiers.h"
#include "SerialCommunications.h"
#include "support/FakeDevice.h"
#include "support/PtyPair.h"
#include "support/WaitUntil.h"

namespace {

using hbt::CSerialCommunicationsObject;
using hbt::UINT;
using quellor::test::FakeDevice;
using quellor::test::LineState;
using Clock = std::chrono::steady_clock;

// The count is whole milliseconds, truncated.
long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Runs action and returns the code of the link exception it threw, or -1.
long LinkErrorOf(const std::function<void()>& action,
                 const hbt::CAbstractCommunicationsObject* expectedLink = nullptr) {
  // The link throws its exceptions by pointer. Wrapping the caught pointer in unique_ptr deletes
  // it. The identifier goes through DWORD to long so that it compares with the constants below,
  // and -1 means nothing was thrown.
  try {
    action();
  } catch (hbt::CCommunicationsExceptionObject* caught) {
    std::unique_ptr<hbt::CCommunicationsExceptionObject> owned(caught);
    if (expectedLink != nullptr) {
      EXPECT_EQ(caught->GetDevice(), expectedLink);
    }
    return static_cast<long>(static_cast<hbt::DWORD>(caught->GetIdentifier()));
  }
  return -1;
}

const long kInvalidParameter = 1;
const long kInvalidHandle = 2;

// These are the four stored settings, as the link's getters report them.
struct Settings {
  unsigned baud;
  unsigned size;
  hbt::eParity parity;
  hbt::eStopBits stop;
};

Settings SettingsOf(const CSerialCommunicationsObject& link) {
  return {link.GetBaudRate(), link.GetByteSize(), link.GetParity(), link.GetStopBits()};
}

void ExpectSettings(const CSerialCommunicationsObject& link, const Settings& want) {
  const Settings got = SettingsOf(link);
  EXPECT_EQ(got.baud, want.baud);
  EXPECT_EQ(got.size, want.size);
  EXPECT_EQ(got.parity, want.parity);
  EXPECT_EQ(got.stop, want.stop);
}

// TIOCGEXCL reports whether exclusive mode is set on the terminal. A failing ioctl counts as not
// exclusive.
bool IsExclusive(int fd) {
  int exclusive = 0;
  return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
}

// Records every speed the link put on the line.
class SpeedLog {
 public:
  explicit SpeedLog(FakeDevice& device) {
    // The callback runs on the device's thread, so the mutex guards the vector against the test
    // thread's reads.
    device.OnLineChange([this](FakeDevice&, const LineState& line) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bauds.push_back(line.baud);
    });
  }
  std::vector<unsigned> Bauds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bauds;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<unsigned> m_bauds;
};

TEST(SerialOpen, IdentifiesAtTwelveHundredThenRunsAtTheStoredSpeed) {
  FakeDevice device;
  SpeedLog speeds(device);
  CSerialCommunicationsObject link(device.Path().c_str(), 2400, 8, hbt::parityNone, hbt::stopOne);
  link.Open();
  ASSERT_TRUE(link.IsOpen());
  // The device samples the line on its own thread and tells of a change after
  // it: it may see the last one a moment after Open returns.
  EXPECT_TRUE(quellor::test::WaitUntil(
      [&] {
        const std::vector<unsigned> bauds = speeds.Bauds();
        return !bauds.empty() && bauds.back() == 2400u;
      },
      std::chrono::seconds(10)));
  const LineState line = device.Line();
  EXPECT_EQ(line.baud, 2400u);
  EXPECT_EQ(line.dataBits, 8u);
  EXPECT_FALSE(line.parity);
  EXPECT_FALSE(line.twoStopBits);
  ExpectSettings(link, {2400, 8, hbt::parityNone, hbt::stopOne});
  // Open sets exactly two speeds: 1200 for identification first, then the stored 2400.
  EXPECT_EQ(speeds.Bauds(), (std::vector<unsigned>{1200, 2400}));
}

// The device streams a byte every 150 ms once the speed is 1200. The 10 s bound shows that Open's
// identification wait ends well before a 30 s stream does.
TEST(SerialOpen, ADeviceThatNeverFallsSilentCannotHoldTheOpen) {
  FakeDevice device;
  device.OnLineChange([](FakeDevice& self, const LineState& line) {
    if (line.baud != 1200) return;
    // A byte every 150 ms for 30 s: never a silent period of 200 ms.
    for (int i = 0; i < 200; ++i) self.WriteAfter(std::chrono::milliseconds(150 * i), "x");
  });
  CSerialCommunicationsObject link(device.Path().c_str(), 2400, 8, hbt::parityNone, hbt::stopOne);
  const auto start = std::chrono::steady_clock::now();
  link.Open();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(link.IsOpen());
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(device.Line().baud, 2400u);
}

TEST(SerialOpen, ReopeningAtTwelveHundredWorks) {
  FakeDevice device;
  CSerialCommunicationsObject link(device.Path().c_str(), 1200, 8, hbt::parityNone, hbt::stopOne);
  link.Open();
  link.Open();  // the open port first goes to the identification settings
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(device.Line().baud, 1200u);
  ExpectSettings(link, {1200, 8, hbt::parityNone, hbt::stopOne});
}

// The device answers the switch to 1200 baud with an identification string, and Open parses it
// into the record returned by GetPNPData.
TEST(SerialOpen, ReadsThePlugAndPlayIdentitySentWhenTheLineComesUp) {
  FakeDevice device;
  device.OnLineChange([](FakeDevice& self, const LineState& line) {
    if (line.baud == 1200) self.Write("($1ABC0A1F\\12345678\\UPS\\PNP0C00\\SMART UPS\\3F)");
  });
  CSerialCommunicationsObject link(device.Path().c_str(), 9600, 8, hbt::parityNone, hbt::stopOne);
  link.Open();
  const hbt::SPNPData* identity = link.GetPNPData();
  EXPECT_EQ(std::string(identity->Manufacturer, 3), "ABC");
  EXPECT_EQ(identity->Product, 0x1F0A);
  // "12345678" gives 0x78563412 under the pair rule, first pair as the low byte.
  EXPECT_EQ(identity->SerialNumber, 0x78563412u);
  EXPECT_STREQ(identity->ClassName, "UPS");
  EXPECT_STREQ(identity->UserName, "SMART UPS");
  EXPECT_EQ(identity->Checksum, 0x3F);
  // The identification window consumed the string.
  char buffer[64];
  EXPECT_EQ(link.Read(buffer, sizeof(buffer)), 0u);
}

TEST(SerialOpen, SilentLineLeavesTheIdentityZero) {
  FakeDevice device;
  CSerialCommunicationsObject link(device.Path().c_str(), 9600, 8, hbt::parityNone, hbt::stopOne);
  const auto start = Clock::now();
  link.Open();
  const long elapsed = ElapsedMs(start);
  // Even with nothing sent, Open sits through the identification wait. The lower bound checks that
  // wait, and the upper bound checks that Open does not hang.
  EXPECT_GE(elapsed, 600 + 215);
  EXPECT_LT(elapsed, 5000);
  const hbt::SPNPData* identity = link.GetPNPData();
  const hbt::SPNPData zero = {};
  // Nothing received leaves the identity all zero.
  EXPECT_EQ(std::memcmp(identity, &zero, sizeof(zero)), 0);
}

TEST(SerialOpen, RefusedPathsKeepTheStoredSettings) {
  char filePath[] = "/tmp/quellor-plain-XXXXXX";
  const int file = mkstemp(filePath);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "keep", 4), 4);
  close(file);
  char dirPath[] = "/tmp/quellor-dir-XXXXXX";
  ASSERT_NE(mkdtemp(dirPath), nullptr);
  const std::string missing = std::string(dirPath) + "/ttyS99";

  // An empty path, a missing file, a regular file, a directory and /dev/null are each refused with
  // invalid parameter. The link stays closed, and its 4800/7/even/two settings are unchanged.
  for (const std::string& path : {std::string(), missing, std::string(filePath),
                                  std::string(dirPath), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    CSerialCommunicationsObject link(path.c_str(), 4800, 7, hbt::parityEven, hbt::stopTwo);
    EXPECT_EQ(LinkErrorOf([&] { link.Open(); }, &link), kInvalidParameter);
    EXPECT_FALSE(link.IsOpen());
    ExpectSettings(link, {4800, 7, hbt::parityEven, hbt::stopTwo});
  }
  struct stat status;
  // Open must neither create nor alter files: the missing path still does not exist, and the
  // regular file still holds "keep".
  EXPECT_NE(stat(missing.c_str(), &status), 0) << "Open created the missing path";
  char content[8] = {};
  const int reread = open(filePath, O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reread, 0);
  EXPECT_EQ(read(reread, content, sizeof(content)), 4);
  EXPECT_STREQ(content, "keep");
  close(reread);
  unlink(filePath);
  rmdir(dirPath);
}

TEST(SerialOpen, FailureOnAnOpenPortClosesItAndRestoresTheSettings) {
  FakeDevice device;
  CSerialCommunicationsObject link(device.Path().c_str(), 2400, 8, hbt::parityNone, hbt::stopOne);
  link.Open();
  // With the line hung up even the switch to the identification settings
  // fails.
  device.CloseMaster();
  EXPECT_EQ(LinkErrorOf([&] { link.Open(); }, &link), kInvalidParameter);
  EXPECT_FALSE(link.IsOpen());
  // The failure closes the port, and the getters report the stored settings again.
  ExpectSettings(link, {2400, 8, hbt::parityNone, hbt::stopOne});

  device.ReopenMaster();
  // Once the line is back, the same object opens again at its stored speed.
  link.Open();
  EXPECT_TRUE(link.IsOpen());
  EXPECT_EQ(device.Line().baud, 2400u);
}

// Open sets exclusive mode on the terminal and Close clears it. Opening again sets it again.
TEST(SerialOpen, TakesExclusiveUseUntilClosed) {
  FakeDevice device;
  {
    CSerialCommunicationsObject link(device.Path().c_str(), 9600, 8, hbt::parityNone,
                                     hbt::stopOne);
    link.Open();
    EXPECT_TRUE(IsExclusive(device.SlaveDescriptor()));
    link.Close();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(IsExclusive(device.SlaveDescriptor()));
    link.Open();
    EXPECT_TRUE(IsExclusive(device.SlaveDescriptor()));
  }
  // The destructor closes the port.
  EXPECT_FALSE(IsExclusive(device.SlaveDescriptor()));
}

// One daemon per port: a port another opener holds (its lock, or its
// exclusive use where that stops us) is in use, and stays its own.
TEST(SerialOpen, APortHeldElsewhereIsInUseAndKeepsItsHoldersExclusiveUse) {
  FakeDevice device;
  CSerialCommunicationsObject first(device.Path().c_str(), 9600, 8, hbt::parityNone,
                                    hbt::stopOne);
  CSerialCommunicationsObject second(device.Path().c_str(), 9600, 8, hbt::parityNone,
                                     hbt::stopOne);
  first.Open();
  EXPECT_FALSE(first.IsInUseElsewhere());
  // The second link on the same path fails with invalid parameter and reports the port in use
  // elsewhere. Meanwhile the first link keeps its exclusive mode, while the holder itself does not
  // count as elsewhere.
  EXPECT_EQ(LinkErrorOf([&] { second.Open(); }, &second), kInvalidParameter);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_TRUE(second.IsInUseElsewhere());
  EXPECT_TRUE(IsExclusive(device.SlaveDescriptor()));

  first.Close();
  // After the first link closes, the second opens normally and stops reporting the port in use.
  second.Open();
  EXPECT_TRUE(second.IsOpen());
  EXPECT_FALSE(second.IsInUseElsewhere());
}

TEST(SerialOpen, APortLockedByAnotherOpenerIsInUse) {
  FakeDevice device;
  const int other = ::open(device.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // A plain flock held through another descriptor is enough to make Open fail, even though no link
  // holds exclusive mode.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  CSerialCommunicationsObject link(device.Path().c_str(), 9600, 8, hbt::parityNone,
                                   hbt::stopOne);
  EXPECT_EQ(LinkErrorOf([&] { link.Open(); }, &link), kInvalidParameter);
  EXPECT_TRUE(link.IsInUseElsewhere());
  ::close(other);
  link.Open();
  EXPECT_TRUE(link.IsOpen());
  // The lock is the link's now.
  const int again = ::open(device.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // If exclusive mode already refuses the open, there is no descriptor left to test the lock with.
  if (again >= 0) {
    EXPECT_NE(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
  }
}

TEST(SerialSettings, UnlistedSpeedRunsAtNineThousandSixHundred) {
  FakeDevice device;
  CSerialCommunicationsObject link(device.Path().c_str(), 14400, 9, hbt::parityNone,
                                   hbt::stopOne);
  // 14400 is not in the speed list and 9 bits is out of range, so the line runs at 9600 with 8
  // bits. The getter still reports the stored 14400.
  link.Open();
  EXPECT_EQ(device.Line().baud, 9600u);
  EXPECT_EQ(device.Line().dataBits, 8u);
  EXPECT_EQ(link.GetBaudRate(), 14400u);
}

TEST(SerialSettings, SpeedIsStoredWhileClosedAndAppliedWhileOpen) {
  FakeDevice device;
  CSerialCommunicationsObject link(device.Path().c_str(), 9600, 8, hbt::parityNone, hbt::stopOne);
  // While the link is closed, SetBaudRate only stores the speed; Open applies the last one stored.
  link.SetBaudRate(9600);
  link.SetBaudRate(19200);
  EXPECT_EQ(link.GetBaudRate(), 19200u);
  EXPECT_EQ(device.Line().baud, 9600u);  // untouched while closed

  link.Open();
  EXPECT_EQ(device.Line().baud, 19200u);
  // While the link is open, a new speed reaches the line at once.
  link.SetBaudRate(300);
  EXPECT_EQ(device.Line().baud, 300u);
  // A pseudo-terminal holds only 8 bits without parity; the link accepts
  // that, since the speed is what a simulated device answers to.
  link.SetCommParams(7, hbt::parityEven, hbt::stopTwo);
  ExpectSettings(link, {300, 7, hbt::parityEven, hbt::stopTwo});
  EXPECT_EQ(device.Line().baud, 300u);
}

TEST(SerialSettings, NewDeviceNameReopensOnTheNewDevice) {
  FakeDevice first;
  FakeDevice second;
  // The second device identifies itself as soon as it is switched to 1200 baud.
  second.OnLineChange([](FakeDevice& self, const LineState& line) {
    if (line.baud == 1200) self.Write("($1XYZ1234)");
  });
  CSerialCommunicationsObject link(first.Path().c_str(), 4800, 8, hbt::parityNone, hbt::stopOne);
  link.Open();
  EXPECT_TRUE(IsExclusive(first.SlaveDescriptor()));

  const auto start = Clock::now();
  link.SetDeviceName(first.Path().c_str());  // same name: nothing happens
  EXPECT_LT(ElapsedMs(start), 500);

  // Switching to a new name closes the first device, which releases its exclusive mode. The link
  // then opens the second device at the stored 4800 and reads its identity, so the maker comes
  // from "($1XYZ1234)".
  link.SetDeviceName(second.Path().c_str());
  EXPECT_TRUE(link.IsOpen());
  EXPECT_STREQ(link.GetDeviceName(), second.Path().c_str());
  EXPECT_FALSE(IsExclusive(first.SlaveDescriptor()));
  EXPECT_TRUE(IsExclusive(second.SlaveDescriptor()));
  EXPECT_EQ(second.Line().baud, 4800u);
  EXPECT_EQ(std::string(link.GetPNPData()->Manufacturer, 3), "XYZ");
}

TEST(SerialSettings, DefaultConstruction) {
  CSerialCommunicationsObject link;
  EXPECT_STREQ(link.GetDeviceName(), "");
  // The defaults are an empty name and 9600 baud, 8 bits, no parity and one stop bit. HasInput is
  // true even while the link is closed.
  ExpectSettings(link, {9600, 8, hbt::parityNone, hbt::stopOne});
  EXPECT_FALSE(link.IsOpen());
  EXPECT_TRUE(link.HasInput());
}

TEST(SerialIO, ClosedPortRefusesInputOutputAndSettings) {
  CSerialCommunicationsObject link;
  char buffer[4] = {};
  // Every read, write, setup or clear on a closed link throws invalid handle, naming this link.
  EXPECT_EQ(LinkErrorOf([&] { link.Read(buffer, sizeof(buffer)); }, &link), kInvalidHandle);
  EXPECT_EQ(LinkErrorOf([&] { link.Read(buffer, sizeof(buffer), 10); }, &link), kInvalidHandle);
  EXPECT_EQ(LinkErrorOf([&] { link.ReadWithin(buffer, sizeof(buffer), 10); }, &link),
            kInvalidHandle);
  EXPECT_EQ(LinkErrorOf([&] { link.Write(buffer, sizeof(buffer)); }, &link), kInvalidHandle);
  EXPECT_EQ(LinkErrorOf([&] { link.SetupDevice(); }, &link), kInvalidHandle);
  EXPECT_EQ(LinkErrorOf([&] { link.ClearInput(0); }, &link), kInvalidHandle);
}

class OpenLink : public ::testing::Test {
 protected:
  // Each test gets a fresh device and a link already opened at 9600 baud, 8 bits, no parity, one
  // stop bit.
  void SetUp() override {
    link = std::make_unique<CSerialCommunicationsObject>(device.Path().c_str(), 9600, 8,
                                                         hbt::parityNone, hbt::stopOne);
    link->Open();
  }

  FakeDevice device;
  std::unique_ptr<CSerialCommunicationsObject> link;
};

TEST_F(OpenLink, NothingWaitingReadsZeroAtOnce) {
  char buffer[16];
  const auto start = Clock::now();
  // The untimed Read does not block: with nothing waiting, or with a zero count, it returns 0 well
  // within 100 ms.
  EXPECT_EQ(link->Read(buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(link->Read(buffer, 0), 0u);
  EXPECT_LT(ElapsedMs(start), 100);
}

TEST_F(OpenLink, RequestAndReply) {
  device.OnReceive([](FakeDevice& self, const std::string& bytes, const LineState& line) {
    if (bytes == "Q1\r" && line.baud == 9600) self.Write("(230.0 OK)\r");
  });
  ASSERT_EQ(link->Write("Q1\r", 3), 3u);
  char buffer[32] = {};
  // The reply must be there at the first pass, a tenth of the period in:
  // 200 ms leaves the simulated UPS ample time on a loaded machine.
  const UINT got = link->Read(buffer, sizeof(buffer) - 1, 2000);
  EXPECT_EQ(std::string(buffer, got), "(230.0 OK)\r");
}

TEST_F(OpenLink, LargeWriteIsCompleted) {
  const std::string block(256 * 1024, 'w');
  // Write keeps going until all 256 KiB are written, although the pty takes less than that at
  // once. The device drains the line at the same time.
  EXPECT_EQ(link->Write(block.data(), static_cast<UINT>(block.size())), block.size());
  EXPECT_TRUE(device.WaitForReceived(block.size(), std::chrono::seconds(10)));
  EXPECT_EQ(device.Received(), block);
}

TEST_F(OpenLink, SilentLineTimedReadTakesAboutTwoHundredTwentyMs) {
  char buffer[16];
  const auto start = Clock::now();
  // The timed read on a silent line returns 0. It takes at least 215 ms for the 200 ms period,
  // which shows it waits the period out.
  EXPECT_EQ(link->Read(buffer, sizeof(buffer), 200), 0u);
  const long elapsed = ElapsedMs(start);
  EXPECT_GE(elapsed, 215);
  EXPECT_LT(elapsed, 2000);
}

TEST_F(OpenLink, FullBufferReturnsWithoutThePerPassWait) {
  // 25 bytes are waiting for a 10-byte buffer. The timed read returns as soon as the buffer is
  // full, and two untimed reads then take the next 10 bytes and the last 5.
  ASSERT_TRUE(device.Write(std::string(25, 'z')));
  char buffer[10];
  const auto start = Clock::now();
  EXPECT_EQ(link->Read(buffer, sizeof(buffer), 1000), 10u);
  EXPECT_LT(ElapsedMs(start), 900);
  EXPECT_EQ(link->Read(buffer, sizeof(buffer)), 10u);
  EXPECT_EQ(link->Read(buffer, sizeof(buffer)), 5u);
}

// Records what each non-blocking read returned.
class RecordingLink : public CSerialCommunicationsObject {
 public:
  using CSerialCommunicationsObject::CSerialCommunicationsObject;
  using CSerialCommunicationsObject::Read;
  UINT Read(void* buffer, UINT count) override {
    const UINT got = CSerialCommunicationsObject::Read(buffer, count);
    results.push_back(got);
    return got;
  }
  std::vector<UINT> results;
};

TEST(SerialTimedRead, ReplyInTwoChunksIsReadWholeInThreePasses) {
  FakeDevice device;
  RecordingLink link(device.Path().c_str(), 9600, 8, hbt::parityNone, hbt::stopOne);
  link.Open();
  // Drops the reads made during Open, so only this test's passes are compared.
  link.results.clear();
  ASSERT_TRUE(device.Write("abcd"));
  device.WriteAfter(std::chrono::milliseconds(100), "efg");
  char buffer[20] = {};
  const UINT got = link.Read(buffer, sizeof(buffer), 200);
  EXPECT_EQ(std::string(buffer, got), "abcdefg");
  // The first pass takes "abcd" and the second takes "efg" after 100 ms. The third pass finds
  // nothing and ends the read with seven bytes.
  EXPECT_EQ(link.results, (std::vector<UINT>{4, 3, 0}));
}

// The wait for the next chunk: it brings what is waiting as soon as bytes
// come (the drivers' replies end the moment they are complete), never more
// than asked, and nothing from a silent or hung-up line.
TEST(SerialReadWithin, BringsTheChunkWhenItArrivesOrNothing) {
  FakeDevice device;
  CSerialCommunicationsObject link(device.Path().c_str(), 9600, 8, hbt::parityNone, hbt::stopOne);
  link.Open();
  char buffer[20] = {};
  device.WriteAfter(std::chrono::milliseconds(100), "abcdefg");
  const auto start = std::chrono::steady_clock::now();
  // Only 4 of the 7 bytes are asked for. They come back as soon as the chunk arrives, and the
  // other 3 stay waiting for the next call.
  UINT got = link.ReadWithin(buffer, 4, 30000);
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(std::string(buffer, got), "abcd");
  // Due after 100 ms of a 30 s period: half the period is room enough for
  // a loaded machine, and a read that waits the period out never gets there.
  EXPECT_LT(tookMs.count(), 15000);
  got = link.ReadWithin(buffer, sizeof(buffer), 3000);
  EXPECT_EQ(std::string(buffer, got), "efg");
  // A silent line gives 0 after 50 ms. A hung-up line also gives 0 and throws nothing.
  EXPECT_EQ(link.ReadWithin(buffer, sizeof(buffer), 50), 0u);
  device.CloseMaster();
  EXPECT_EQ(link.ReadWithin(buffer, sizeof(buffer), 50), 0u);
}

// A period already over (a caller held up on a loaded machine, or one that
// only looks) still takes what is waiting: bytes that came are not silence.
TEST(SerialReadWithin, APeriodOfNothingStillTakesWhatIsWaiting) {
  FakeDevice device;
  CSerialCommunicationsObject link(device.Path().c_str(), 9600, 8, hbt::parityNone, hbt::stopOne);
  link.Open();
  ASSERT_TRUE(device.Write("(230.0"));
  char buffer[20] = {};
  UINT got = 0;
  // The bytes pass the pty on their own time: looked for until they are in.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (got == 0 && std::chrono::steady_clock::now() < end) got = link.ReadWithin(buffer, 20, 0);
  EXPECT_EQ(std::string(buffer, got), "(230.0");
  EXPECT_EQ(link.ReadWithin(buffer, sizeof(buffer), 0), 0u);
}

TEST(SerialClearInput, DrainsStaleBytesInChunksOfAHundred) {
  FakeDevice device;
  RecordingLink link(device.Path().c_str(), 9600, 8, hbt::parityNone, hbt::stopOne);
  link.Open();
  ASSERT_TRUE(device.Write(std::string(250, 's')));
  link.results.clear();
  // ClearInput(100) reads 100 bytes at a time until a read comes back empty: 250 bytes give 100,
  // 100, 50 and then 0.
  link.ClearInput(100);
  EXPECT_EQ(link.results, (std::vector<UINT>{100, 100, 50, 0}));
}

TEST(SerialWrite, StalledLineReturnsThePartWritten) {
  // Nobody reads the master: the line fills up and stays full.
  quellor::test::PtyPair pty;
  CSerialCommunicationsObject link(pty.SlavePath().c_str(), 9600, 8, hbt::parityNone,
                                   hbt::stopOne);
  link.Open();
  const std::string block(1024 * 1024, 'b');
  const auto start = Clock::now();
  // With no reader on the master, the line fills up. Write gives up within the bound and returns
  // how much it wrote, more than nothing and less than all.
  const UINT written = link.Write(block.data(), static_cast<UINT>(block.size()));
  EXPECT_LT(ElapsedMs(start), 20000);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, block.size());

  std::size_t arrived = 0;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pty.Master(), buffer, sizeof(buffer));
    if (got <= 0) break;
    arrived += static_cast<std::size_t>(got);
  }
  // The master then drains exactly the number of bytes that Write reported.
  EXPECT_EQ(arrived, written);
}

TEST(SerialWrite, HungUpLineWritesNothingAndReadsNothing) {
  FakeDevice device;
  CSerialCommunicationsObject link(device.Path().c_str(), 9600, 8, hbt::parityNone, hbt::stopOne);
  link.Open();
  device.CloseMaster();
  // After a hang-up, Write returns 0 and Read returns 0, and neither throws.
  EXPECT_EQ(link.Write("Q1\r", 3), 0u);
  char buffer[8];
  EXPECT_EQ(link.Read(buffer, sizeof(buffer)), 0u);
}

TEST(SerialPins, PseudoTerminalAndClosedPortReadEveryLineAsOpen) {
  FakeDevice device;
  CSerialCommunicationsObject link(device.Path().c_str(), 9600, 8, hbt::parityNone, hbt::stopOne);
  const CSerialCommunicationsObject::Pin pins[] = {
      CSerialCommunicationsObject::pinLowBattery, CSerialCommunicationsObject::pinOnBattery,
      CSerialCommunicationsObject::pinDataSetReady, CSerialCommunicationsObject::pinSupply};
  // With a pty, whether the link is closed or open, every pin reads as open and SetPin changes
  // nothing visible. ClearErr leaves the link open.
  for (auto pin : pins) EXPECT_TRUE(link.IsPinOpen(pin));
  link.SetPin(CSerialCommunicationsObject::pinSupply, false);
  link.Open();
  link.SetPin(CSerialCommunicationsObject::pinSupply, false);
  link.SetPin(CSerialCommunicationsObject::pinLowBattery, false);
  for (auto pin : pins) EXPECT_TRUE(link.IsPinOpen(pin));
  link.ClearErr();
  EXPECT_TRUE(link.IsOpen());
}

TEST(SerialPins, APortThatWentAwayIsALinkFailureNotAnOpenLine) {
  FakeDevice device;
  CSerialCommunicationsObject link(device.Path().c_str(), 9600, 8, hbt::parityNone, hbt::stopOne);
  link.Open();
  device.CloseMaster();
  try {
    // On a hung-up line, however, a pin query throws ceInvalidHandle instead of reporting a
    // contact state.
    link.IsPinOpen(CSerialCommunicationsObject::pinOnBattery);
    FAIL() << "a hung-up line read as a contact state";
  } catch (hbt::CCommunicationsExceptionObject* raw) {
    std::unique_ptr<hbt::CCommunicationsExceptionObject> error(raw);
    EXPECT_EQ(error->GetIdentifier(), hbt::ceInvalidHandle);
  }
}

TEST(SerialPorts, ValidPortIsATerminalThatOpens) {
  FakeDevice device;
  // Both the device's path and its slave path count as valid ports. /dev/null, a missing path, the
  // empty string and a null pointer do not.
  EXPECT_TRUE(CSerialCommunicationsObject::IsValidPort(device.Path().c_str()));
  EXPECT_TRUE(CSerialCommunicationsObject::IsValidPort(device.SlavePath().c_str()));
  EXPECT_FALSE(CSerialCommunicationsObject::IsValidPort("/dev/null"));
  EXPECT_FALSE(CSerialCommunicationsObject::IsValidPort("/nonexistent/ttyS0"));
  EXPECT_FALSE(CSerialCommunicationsObject::IsValidPort(""));
  EXPECT_FALSE(CSerialCommunicationsObject::IsValidPort(nullptr));
}

}  // namespace
