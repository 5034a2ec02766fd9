// The Basic-auth header of a request, as arbitrary bytes, through the web
// layer's own entry point: a real request on 127.0.0.1 to a page behind a
// login. Whatever the header holds, the server answers (no crash, no hang),
// and it lets the request in only for the one right user and password.
//
// The login throttle stays in play across inputs on a clock of the
// target's own: each input's first byte picks one of a few client
// addresses and how far the clock moves before the request (up to two
// minutes, so that failures decay), and the clock moves on while the
// server is pumped, so that held requests fall due without waiting. No
// password is checked before its address's wait is over.
#include <arpa/inet.h>
#include <crypt.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <filesystem>
#include <string>

#include "LoginThrottle.h"
#include "webkit.h"

namespace {

// The scratch directory goes when the run ends.
std::string g_scratch;
void RemoveScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

const char kUser[] = "admin";
// The throttle's clock (milliseconds), near its wrap so that only
// differences count; it moves by kPumpStepMs each pump of an exchange.
std::uint32_t g_nowMs = 0xfff00000u;
constexpr std::uint32_t kPumpStepMs = 250;
constexpr unsigned kAddresses = 8;
// When the server last reported a failed login, on that clock.
bool g_failureReported = false;
std::uint32_t g_failureAtMs = 0;
const char kPassword[] = "s3cret:pw";
int g_port = 0;

void WriteFile(const std::string& path, const char* text) { std::ofstream(path) << text; }

// A cheap hash for the one user: the fuzzer should spend its time on the
// header, not in crypt(3).
std::string CheapHash(const char* password) {
  auto data = std::make_unique<crypt_data>();
  const char* hash = crypt_r(password, "$5$rounds=1000$fuzzsalt", data.get());
  if (hash == nullptr || hash[0] == '*') std::abort();
  return hash;
}

void SetUp() {
  char pattern[] = "/tmp/quellor-basicauth-fuzz-XXXXXX";
  const char* scratch = mkdtemp(pattern);
  if (scratch == nullptr) std::abort();
  g_scratch = scratch;
  std::atexit(RemoveScratch);
  std::string web = std::string(scratch) + "/web";
  mkdir(web.c_str(), 0755);
  mkdir((web + "/Admin").c_str(), 0755);
  WriteFile(web + "/Admin/page.txt", "inside");
  if (bopen(nullptr, 65536, B_USE_MALLOC) != 0 || socketOpen() != 0 || umOpen() != 0)
    std::abort();
  webkit::LoginThrottle& throttle = webkit::LoginThrottle::Shared();
  throttle.SetClock([] { return g_nowMs; });
  throttle.SetReporter([](const std::string&, const std::string&, const std::string&) {
    g_failureReported = true;
    g_failureAtMs = g_nowMs;
  });
  if (umAddGroup("Admin", -1, AM_BASIC, 1, 0) != 0) std::abort();
  if (umAddUserHashed(kUser, CheapHash(kPassword).c_str(), "Admin", 0, 0) != 0) std::abort();
  if (umAddAccessLimit("/Admin/", AM_BASIC, 0, "Admin") != 0) std::abort();
  websSetDefaultDir(web.c_str());
  websSetIpaddr("127.0.0.1");
  websSetHost("fuzzhost");
  websSetBindAddress("127.0.0.1");
  if (websOpenServer(0, 0) != 0) std::abort();
  g_port = websGetPort();
  if (websUrlHandlerDefine("", nullptr, 0, websSecurityHandler, WEBS_HANDLER_FIRST) != 0 ||
      websUrlHandlerDefine("", nullptr, 0, websDefaultHandler, WEBS_HANDLER_LAST) != 0)
    std::abort();
}

void PumpOnce(int ms) {
  if (socketReady(-1) || socketSelect(-1, ms)) socketProcess(-1);
  emfSchedProcess();
  websCgiCleanup();
}

using Clock = std::chrono::steady_clock;

// Waits until fd is ready for `events`, or the deadline. libFuzzer's timer
// signal interrupts the wait; it is only taken up again.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd request{fd, events, 0};
    const int ready = poll(&request, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Connects without blocking: a signal can neither cut the connect short nor
// hold it.
bool Connect(int fd, const sockaddr_in& addr, Clock::time_point deadline) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return WaitFor(fd, POLLOUT, deadline) &&
         getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool SendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && (errno != EAGAIN || !WaitFor(fd, POLLOUT, deadline))) {
      return false;
    }
  }
  return true;
}

std::string ClientAddress(unsigned index) { return "127.1.0." + std::to_string(index + 1); }

// Sends the request from the client address of that index and pumps the
// server on this thread, moving the throttle's clock, until it has
// answered and closed; "" when it does not within the bound.
std::string Exchange(const std::string& request, unsigned client) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) std::abort();
  sockaddr_in from{};
  from.sin_family = AF_INET;
  if (inet_pton(AF_INET, ClientAddress(client).c_str(), &from.sin_addr) != 1) std::abort();
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) std::abort();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(g_port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // A loopback connect completes in the kernel's backlog, before the accept.
  if (!Connect(fd, addr, deadline) || !SendAll(fd, request, deadline)) std::abort();
  std::string reply;
  for (;;) {
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      reply.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
    if (Clock::now() > deadline) {
      reply.clear();
      break;
    }
    g_nowMs += kPumpStepMs;
    PumpOnce(1);
  }
  close(fd);
  return reply;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// What the header's credentials could mean at most: the scheme name in any
// case, blanks, then base64 (its padding optional) of user ":" password.
bool Credentials(const std::string& value, std::string& decoded) {
  std::size_t at = value.find_first_not_of(" \t");
  if (at == std::string::npos || value.size() - at < 5) return false;
  std::string scheme = value.substr(at, 5);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "basic") return false;
  at = value.find_first_not_of(" \t", at + 5);
  if (at == std::string::npos) return false;
  std::size_t end = value.find_last_not_of(" \t");
  std::string text = value.substr(at, end + 1 - at);
  while (!text.empty() && text.back() == '=') text.pop_back();
  unsigned bits = 0;
  int count = 0;
  decoded.clear();
  for (char c : text) {
    int v = Base64Value(c);
    if (v < 0) return false;
    bits = bits << 6 | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      decoded += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (SetUp(), true);
  (void)ready;
  if (size < 1 || size > 2049) return 0;
  const unsigned client = data[0] % kAddresses;
  g_nowMs += (data[0] / kAddresses) * 4000u;
  ++data;
  --size;
  // One header value: a line end would start another header.
  std::string value(reinterpret_cast<const char*>(data), size);
  value = value.substr(0, value.find_first_of("\r\n"));
  // The HTTP library hands header values on as C strings: what follows a
  // NUL byte of the request never reaches any parser.
  const std::string request =
      "GET /Admin/page.txt HTTP/1.0\r\nHost: 127.0.0.1\r\nAuthorization: " + value + "\r\n\r\n";
  const std::uint32_t wait = webkit::LoginThrottle::Shared().WaitMs(ClientAddress(client));
  const std::uint32_t sentAtMs = g_nowMs;
  g_failureReported = false;
  const std::string reply = Exchange(request, client);
  // A wrong password is checked only once its address's wait is over.
  if (g_failureReported && g_failureAtMs - sentAtMs < wait) std::abort();
  if (reply.compare(0, 9, "HTTP/1.0 ") != 0 && reply.compare(0, 9, "HTTP/1.1 ") != 0)
    std::abort();   // no answer, or not HTTP
  const int status = std::atoi(reply.c_str() + 9);
  if (status != 200 && status != 401 && status != 400) std::abort();
  if (status == 200) {
    std::string decoded;
    if (!Credentials(value.substr(0, value.find('\0')), decoded) || decoded != std::string(kUser) + ":" + kPassword)
      std::abort();   // let in without the right credentials
  }
  return 0;
}
