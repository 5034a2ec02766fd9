#include "support/FreePort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>

namespace quellor {
namespace test {
namespace {

// Ports below the system's ephemeral range (32768 and up on Linux): a port
// from that range can be taken by any outgoing connection on the machine
// between the moment it is chosen and the moment the server under test
// binds it, which a loaded machine running many tests at once makes likely.
// The tests' own clients, thousands at a time in the flood tests, take
// their source ports from the ephemeral range too (e2e/LoopbackSockets.h).
constexpr unsigned kFirstPort = 25000;
constexpr unsigned kPortCount = 7000;

// True when 127.0.0.1:port can be bound right now.
bool CanBind(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Test programs run side by side (ctest -j) could each find the same port
// free before either server binds it. A port handed out is claimed with a
// lock file held until this process ends (the system drops the lock then,
// however the process ends), so no other test program is given it.
bool ClaimForThisProcess(unsigned short port) {
  static const std::string dir = [] {
    const std::string path = "/tmp/quellor-test-ports";
    if (::mkdir(path.c_str(), 0777) == 0) ::chmod(path.c_str(), 01777);
    return path;
  }();
  const std::string file = dir + "/" + std::to_string(port);
  int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  // A folder or file this user cannot use leaves the port unclaimed, as it
  // was before claims existed, rather than refusing every port.
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  return true;  // fd stays open: the claim lasts as long as the process
}

// Where this process starts looking, so that test programs run side by side
// do not all try the same ports first.
unsigned StartingOffset() {
  std::random_device entropy;
  return (entropy() ^ static_cast<unsigned>(::getpid())) % kPortCount;
}

}  // namespace

unsigned short FreeTcpPort() {
  static std::mutex mutex;
  static std::set<unsigned short> given;
  static unsigned next = StartingOffset();
  std::lock_guard<std::mutex> lock(mutex);
  for (unsigned tried = 0; tried < kPortCount; ++tried) {
    auto port = static_cast<unsigned short>(kFirstPort + next);
    next = (next + 1) % kPortCount;
    if (given.count(port) == 0 && CanBind(port) && ClaimForThisProcess(port)) {
      given.insert(port);
      return port;
    }
  }
  throw std::system_error(EADDRINUSE, std::generic_category(), "no fresh free port");
}

}  // namespace test
}  // namespace quellor
