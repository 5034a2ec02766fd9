// A TCP port that nothing listens on right now, for a server under test.
#ifndef QUELLOR_TESTS_SUPPORT_FREEPORT_H
#define QUELLOR_TESTS_SUPPORT_FREEPORT_H

namespace quellor {
namespace test {

// Binds 127.0.0.1:0, reads the port the system chose and closes the socket.
// Each call in a process gives a different port (a port handed out before
// is skipped), so one test can ask for several. Throws std::system_error.
unsigned short FreeTcpPort();

}  // namespace test
}  // namespace quellor

#endif
