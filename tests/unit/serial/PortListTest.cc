// Discovery of serial ports and the rule that keeps the first list found.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "PortList.h"
#include "SerialCommunications.h"

namespace {

using hbt::StringList;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/quellor-ports-XXXXXX";
    if (mkdtemp(pattern) != nullptr) m_path = pattern;
  }
  ~TempDir() {
    for (const std::string& name : m_files) unlink((m_path + "/" + name).c_str());
    rmdir(m_path.c_str());
  }
  // The name is recorded even when open fails, so cleanup still tries to remove it.
  void Touch(const std::string& name) {
    const int fd = open((m_path + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    m_files.push_back(name);
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
  std::vector<std::string> m_files;
};

TEST(FindSerialPorts, NaturalOrderAcrossPatterns) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  for (const char* name : {"ttyS10", "ttyS2", "ttyS0", "ttyUSB1", "ttyUSB0", "ttyACM0", "tty1a"})
    dir.Touch(name);
  const std::string d = dir.Path() + "/";
  // The patterns overlap, since ttyS* appears twice, and tty1a matches none of them. Each match
  // must appear once, in natural order, so ttyS2 comes before ttyS10 and ttyACM0 before ttyS0.
  const StringList found =
      hbt::serial::FindSerialPorts({d + "ttyS*", d + "ttyUSB*", d + "ttyACM*", d + "ttyS*"});
  EXPECT_EQ(found, (StringList{d + "ttyACM0", d + "ttyS0", d + "ttyS2", d + "ttyS10",
                               d + "ttyUSB0", d + "ttyUSB1"}));
}

TEST(FindSerialPorts, NoMatchGivesAnEmptyList) {
  TempDir dir;
  EXPECT_TRUE(hbt::serial::FindSerialPorts({dir.Path() + "/ttyS*"}).empty());
}

TEST(CachedPortList, LooksAgainWhileEmptyThenKeepsTheList) {
  int calls = 0;
  StringList next;
  // Get calls the lambda again on every call while the lambda returns an empty list. Once it
  // returns a nonempty list, that list is kept and the lambda is not called again, so ports that
  // appear later are not picked up.
  hbt::serial::CachedPortList ports([&] {
    ++calls;
    return next;
  });
  EXPECT_TRUE(ports.Get().empty());
  EXPECT_TRUE(ports.Get().empty());
  EXPECT_EQ(calls, 2);

  next = {"/dev/ttyS0"};
  EXPECT_EQ(ports.Get(), StringList{"/dev/ttyS0"});
  next = {"/dev/ttyS0", "/dev/ttyUSB0"};
  EXPECT_EQ(ports.Get(), StringList{"/dev/ttyS0"});
  EXPECT_EQ(calls, 3);
}

TEST(ValidPorts, LinuxSerialDevicesOnly) {
  // GetValidPorts returns a reference. When the list is nonempty, a second call returns the very
  // same object.
  const StringList& first = hbt::CSerialCommunicationsObject::GetValidPorts();
  for (const std::string& path : first) {
    EXPECT_TRUE(path.rfind("/dev/ttyS", 0) == 0 || path.rfind("/dev/ttyUSB", 0) == 0 ||
                path.rfind("/dev/ttyACM", 0) == 0)
        << path;
  }
  if (!first.empty()) {
    EXPECT_EQ(&hbt::CSerialCommunicationsObject::GetValidPorts(), &first);
  }
  // The default port name does not depend on what discovery found.
  EXPECT_STREQ(hbt::CSerialCommunicationsObject::GetDefaultCommPortName(), "/dev/ttyS0");
}

}  // namespace
