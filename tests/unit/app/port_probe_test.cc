// The probe that says why a listener could not be opened looks at the
// address the listener binds to, not at every address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "PortProbe.h"

namespace {

in_addr Address(const char* text) {
  in_addr address{};
  EXPECT_EQ(1, ::inet_pton(AF_INET, text, &address));
  return address;
}

// A listener on 127.0.0.2 at a port the system picks; closed on destruction.
struct Listener {
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = Address("127.0.0.2");
    socklen_t length = sizeof address;
    EXPECT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    EXPECT_EQ(0, ::listen(fd, 1));
    EXPECT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length));
    port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd); }
  int fd = -1;
  unsigned short port = 0;
};

TEST(PortProbe, LooksAtTheAddressTheListenerBindsTo) {
  Listener taken;
  EXPECT_EQ(EADDRINUSE, ListenError(taken.port, Address("127.0.0.2")));
  EXPECT_FALSE(CanListenOn(taken.port, Address("127.0.0.2")));
  EXPECT_EQ(0, ListenError(taken.port, Address("127.0.0.3")));
  EXPECT_TRUE(CanListenOn(taken.port, Address("127.0.0.3")));
  EXPECT_EQ(EINVAL, ListenError(0, Address("127.0.0.3")));
}

TEST(PortProbe, AKitAddressTextReadsAsTheAddressItBinds) {
  EXPECT_EQ(htonl(INADDR_ANY), ListenAddress("").s_addr);
  EXPECT_EQ(htonl(INADDR_ANY), ListenAddress(nullptr).s_addr);
  EXPECT_EQ(Address("127.0.0.1").s_addr, ListenAddress("127.0.0.1").s_addr);
}

}  // namespace
