// The test line itself: what later simulators rely on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "support/FakeDevice.h"

namespace {

using quellor::test::FakeDevice;
using quellor::test::LineState;

// The descriptor is non-blocking so that ReadFor can poll it without hanging. O_NOCTTY keeps the
// terminal from becoming the controlling terminal of the test process.
int OpenRaw(const std::string& path) {
  return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// Collects every byte that arrives during the whole period instead of stopping at the first chunk,
// so a reply split across several reads comes back joined. Between empty reads it sleeps 2 ms. The
// result may be empty.
std::string ReadFor(int fd, std::chrono::milliseconds period) {
  std::string bytes;
  const auto end = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < end) {
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    else usleep(2000);
  }
  return bytes;
}

TEST(FakeDevice, AnswersWithTheSpeedInForce) {
  FakeDevice device;
  // The handler echoes the bytes with the current line speed appended. The expected "hi@9600"
  // shows that a fresh device runs at 9600 baud without the test setting any speed.
  device.OnReceive([](FakeDevice& self, const std::string& bytes, const LineState& line) {
    self.Write(bytes + "@" + std::to_string(line.baud));
  });
  const int fd = OpenRaw(device.Path());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "hi", 2), 2);
  EXPECT_EQ(ReadFor(fd, std::chrono::milliseconds(200)), "hi@9600");
  close(fd);
}

TEST(FakeDevice, SilentDeviceRecordsButDoesNotAnswer) {
  FakeDevice device;
  std::atomic<int> calls{0};
  device.OnReceive([&](FakeDevice& self, const std::string&, const LineState&) {
    ++calls;
    self.Write("x");
  });
  // While silent, Write returns false and the receive handler is never called, yet incoming bytes
  // are still recorded for Received.
  device.SetSilent(true);
  EXPECT_FALSE(device.Write("unsent"));
  const int fd = OpenRaw(device.Path());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "ping", 4), 4);
  // The device takes the bytes in on its own schedule, so the test waits until all four are
  // recorded.
  EXPECT_TRUE(device.WaitForReceived(4, std::chrono::seconds(5)));
  EXPECT_EQ(device.Received(), "ping");
  EXPECT_EQ(ReadFor(fd, std::chrono::milliseconds(100)), "");
  EXPECT_EQ(calls.load(), 0);
  close(fd);
}

TEST(FakeDevice, UnplugAndPlugBackBehindTheSamePath) {
  FakeDevice device;
  const std::string path = device.Path();
  const int fd = OpenRaw(path);
  ASSERT_GE(fd, 0);
  // Closing the master hangs up the line: the path can no longer be opened, and a read on the old
  // descriptor gives 0 or an error.
  device.CloseMaster();
  EXPECT_FALSE(device.IsMasterOpen());
  EXPECT_LT(OpenRaw(path), 0);
  char byte;
  EXPECT_LE(read(fd, &byte, 1), 0);  // hung up
  close(fd);

  // The same path comes back, and its speed is again the default 9600 baud.
  device.ReopenMaster();
  EXPECT_TRUE(device.IsMasterOpen());
  const int again = OpenRaw(path);
  ASSERT_GE(again, 0);
  EXPECT_EQ(device.Line().baud, 9600u);
  ASSERT_TRUE(device.Write("back"));
  EXPECT_EQ(ReadFor(again, std::chrono::milliseconds(100)), "back");
  close(again);
}

}  // namespace
