// A UDP socket on a loopback address that stands in for an SNMP manager.
#ifndef QUELLOR_TESTS_UNIT_SNMP_UDPRECEIVER_H
#define QUELLOR_TESTS_UNIT_SNMP_UDPRECEIVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace snmp_test {

// Owns one bound UDP socket and closes it on destruction.
class UdpReceiver {
 public:
  // Binds address:port (port 0: the system picks one).
  explicit UdpReceiver(const char* address = "127.0.0.1", std::uint16_t port = 0) {
    // SOCK_CLOEXEC keeps the descriptor out of any program started by exec.
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) throw std::runtime_error("socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &local.sin_addr);
    // A constructor that throws never runs the destructor, so the descriptor is closed here by
    // hand.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(m_fd);
      throw std::runtime_error(std::string("bind ") + address);
    }
    // getsockname reports the port actually bound, which is the one the system chose when the port
    // was 0.
    socklen_t size = sizeof local;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size);
    m_port = ntohs(local.sin_port);
  }
  ~UdpReceiver() { ::close(m_fd); }
  // A copy would close the same descriptor a second time.
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  std::uint16_t Port() const { return m_port; }

  // The next datagram within timeout, or none.
  std::optional<std::vector<std::uint8_t>> Receive(std::chrono::milliseconds timeout) {
    pollfd ready{m_fd, POLLIN, 0};
    // poll returns 1 when data is waiting. A timeout (0) and an error (-1) both give no datagram.
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    // 65536 bytes hold any UDP payload; the resize below trims the vector to what arrived.
    std::vector<std::uint8_t> data(65536);
    ssize_t got = ::recv(m_fd, data.data(), data.size(), 0);
    if (got < 0) return std::nullopt;
    data.resize(static_cast<std::size_t>(got));
    return data;
  }

  // Every datagram that arrives until none came for quiet.
  std::vector<std::vector<std::uint8_t>> ReceiveAll(
      std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
    // The loop stops only when Receive times out, so the call takes at least quiet milliseconds
    // after the last datagram.
    std::vector<std::vector<std::uint8_t>> all;
    while (auto datagram = Receive(quiet)) all.push_back(*datagram);
    return all;
  }

 private:
  int m_fd = -1;
  std::uint16_t m_port = 0;
};

}  // namespace snmp_test

#endif
