// A TCP port that nothing listens on right now, for a server under test.
#ifndef QUELLOR_TESTS_SUPPORT_FREEPORT_H
#define QUELLOR_TESTS_SUPPORT_FREEPORT_H

namespace quellor {
namespace test {

// A port of 127.0.0.1 that can be bound now, below the system's ephemeral
// range, so that no outgoing connection takes it before the server under
// test binds it. Each call in a process gives a different port (a port
// handed out before is skipped), so one test can ask for several, and no
// other test program running meanwhile is given the same port. Throws
// std::system_error.
unsigned short FreeTcpPort();

}  // namespace test
}  // namespace quellor

#endif
