// Load client for bench/api/run_bench.sh (not a test): closed-loop clients
// that ask one value again and again on 127.0.0.1, optionally with many idle
// connections held open, and the latency percentiles and request rate.
//
//   api_load quellor PORT CLIENTS SECONDS IDLE USER PASSWORD VARIABLE
//     getvalue(VARIABLE) against the Quellor command API (after a login).
//   api_load nut PORT CLIENTS SECONDS IDLE UPSNAME VARIABLE
//     GET VAR UPSNAME VARIABLE against a NUT upsd.
//   api_load write-users PATH
//     a user database with the users bench and bench2 (password bench,
//     administrators: one user may hold only half of the daemon's places)
//     and the read-only user viewer (password viewer).
//
// Prints one line: clients, idle, requests, rps, p50, p99 and max in
// microseconds, held (the share of the run spent in requests slower than
// kHeldUs: with one client, the share of time the server did not answer at
// once), errors.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "webkit.h"

namespace {

using Clock = std::chrono::steady_clock;

// A request that waits longer than this found the server busy elsewhere.
constexpr long long kHeldUs = 20000;

class Connection {
 public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  bool Send(const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // One line ending in LF (CR stripped), within timeoutMs.
  bool ReadLine(std::string& line, int timeoutMs = 5000) {
    for (;;) {
      std::size_t at = buffer_.find('\n');
      if (at != std::string::npos) {
        line = buffer_.substr(0, at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buffer_.erase(0, at + 1);
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeoutMs) <= 0) return false;
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

struct Protocol {
  bool quellor = true;
  std::string user, password, ups, variable;

  // Greeting and login; false when the server refused.
  bool Open(Connection& c) const {
    std::string line;
    if (!quellor) return true;
    if (!c.ReadLine(line) || line != "successfully connected") return false;
    if (!c.Send("login(" + user + "," + password + ")\r\n") || !c.ReadLine(line)) return false;
    return line.size() >= 2 && line.compare(line.size() - 2, 2, "=0") == 0;
  }
  std::string Request() const {
    return quellor ? "getvalue(" + variable + ")\r\n" : "GET VAR " + ups + " " + variable + "\n";
  }
  bool Good(const std::string& reply) const {
    return quellor ? reply.find(")=0,") != std::string::npos : reply.compare(0, 4, "VAR ") == 0;
  }
};

int Usage() {
  std::fprintf(stderr,
               "usage: api_load quellor PORT CLIENTS SECONDS IDLE USER PASSWORD VARIABLE\n"
               "       api_load nut PORT CLIENTS SECONDS IDLE UPSNAME VARIABLE\n"
               "       api_load write-users PATH\n");
  return 2;
}

int WriteUsers(const char* path) {
  umOpen();
  umAddGroup("Admin", PRIV_READ | PRIV_WRITE | PRIV_ADMIN, AM_BASIC, 0, 0);
  umAddUser("bench", "bench", "Admin", 0, 0);
  umAddUser("bench2", "bench", "Admin", 0, 0);
  umAddGroup("User", PRIV_READ, AM_BASIC, 0, 0);
  umAddUser("viewer", "viewer", "User", 0, 0);
  int result = umCommit(path);
  umClose();
  return result == 0 ? 0 : 1;
}

long long Percentile(std::vector<long long>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[index];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "write-users") == 0) return WriteUsers(argv[2]);
  if (argc < 7) return Usage();
  Protocol protocol;
  protocol.quellor = std::strcmp(argv[1], "quellor") == 0;
  if (protocol.quellor ? argc != 9 : argc != 8) return Usage();
  const int port = std::atoi(argv[2]);
  const int clients = std::atoi(argv[3]);
  const int seconds = std::atoi(argv[4]);
  const int idle = std::atoi(argv[5]);
  if (protocol.quellor) {
    protocol.user = argv[6];
    protocol.password = argv[7];
    protocol.variable = argv[8];
  } else {
    protocol.ups = argv[6];
    protocol.variable = argv[7];
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  // Idle clients: connected (and greeted), then silent for the whole run.
  std::vector<std::unique_ptr<Connection>> idlers;
  int idleOpen = 0;
  for (int i = 0; i < idle; ++i) {
    auto c = std::make_unique<Connection>(port);
    std::string greeting;
    if (c->ok() && (!protocol.quellor || c->ReadLine(greeting))) ++idleOpen;
    idlers.push_back(std::move(c));
  }

  std::atomic<bool> stop{false};
  std::atomic<long long> errors{0};
  std::mutex merge;
  std::vector<long long> all;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&] {
      Connection c(port);
      std::vector<long long> mine;
      if (!c.ok() || !protocol.Open(c)) {
        ++errors;
        return;
      }
      const std::string request = protocol.Request();
      std::string reply;
      while (!stop.load(std::memory_order_relaxed)) {
        auto start = Clock::now();
        if (!c.Send(request) || !c.ReadLine(reply)) {
          ++errors;
          break;
        }
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        if (!protocol.Good(reply)) ++errors;
        mine.push_back(took.count());
      }
      std::lock_guard<std::mutex> lock(merge);
      all.insert(all.end(), mine.begin(), mine.end());
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (std::thread& t : threads) t.join();

  std::sort(all.begin(), all.end());
  long long held = 0;
  for (long long took : all) {
    if (took > kHeldUs) held += took;
  }
  const double heldShare = 100.0 * static_cast<double>(held) / (clients * seconds * 1e6);
  std::printf(
      "clients=%d idle=%d/%d requests=%zu rps=%.0f p50_us=%lld p99_us=%lld max_us=%lld "
      "held_pct=%.1f errors=%lld\n",
      clients, idleOpen, idle, all.size(), static_cast<double>(all.size()) / seconds,
      Percentile(all, 0.50), Percentile(all, 0.99), all.empty() ? 0 : all.back(), heldShare,
      errors.load());
  return 0;
}
