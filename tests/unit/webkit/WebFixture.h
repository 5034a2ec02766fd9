// A web server on 127.0.0.1 driven by the test's own thread, and a tiny
// HTTP/1.0 client that runs beside it on a second thread. Every exchange is
// bounded in time.
#ifndef QUELLOR_TESTS_UNIT_WEBKIT_WEBFIXTURE_H_
#define QUELLOR_TESTS_UNIT_WEBKIT_WEBFIXTURE_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "webkit.h"

namespace webtest {

struct Reply {
  int status = 0;   // 0: no answer
  std::map<std::string, std::string> headers;   // names in lower case
  std::string body;
};

inline std::string Base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += t[v >> 18 & 63]; out += t[v >> 12 & 63]; out += t[v >> 6 & 63]; out += t[v & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    out += t[v >> 18 & 63]; out += t[v >> 12 & 63]; out += "==";
  } else if (i + 2 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += t[v >> 18 & 63]; out += t[v >> 12 & 63]; out += t[v >> 6 & 63]; out += '=';
  }
  return out;
}

inline Reply Parse(const std::string& raw) {
  Reply r;
  std::size_t end = raw.find("\r\n\r\n");
  if (raw.compare(0, 5, "HTTP/") != 0 || end == std::string::npos) return r;
  r.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
  std::size_t pos = raw.find("\r\n") + 2;
  while (pos < end) {
    std::size_t eol = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, eol - pos);
    pos = eol + 2;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  r.body = raw.substr(end + 4);
  return r;
}

// Sends `request` as it stands and reads until the server closes.
inline std::string Exchange(int port, const std::string& request, int timeoutSec = 10) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  timeval tv{timeoutSec, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string raw;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::size_t sent = 0;
    while (sent < request.size()) {
      ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buf[8192];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return raw;
}

// A connection to 127.0.0.1:port that has sent `request` (possibly only a
// part of one), from the loopback address `from` when one is given; -1
// when it could not. Reads on it time out after 10 s.
inline int SendOnly(int port, const std::string& request, const char* from = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

// Everything until the server closes; closes the socket.
inline std::string ReadToEnd(int fd) {
  std::string raw;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return raw;
}

// One answer on a connection kept open (its Content-Length read); an empty
// reply when the server closed or did not answer in time.
inline Reply ReadOneReply(int fd) {
  std::string raw;
  char buf[4096];
  while (raw.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return Reply();
    raw.append(buf, static_cast<std::size_t>(n));
  }
  Reply head = Parse(raw);
  const std::size_t length = static_cast<std::size_t>(std::atoi(head.headers["content-length"].c_str()));
  const std::size_t bodyStart = raw.find("\r\n\r\n") + 4;
  while (raw.size() < bodyStart + length) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return Reply();
    raw.append(buf, static_cast<std::size_t>(n));
  }
  return Parse(raw);
}

// True once the server has closed the connection (within `ms`).
inline bool ClosedByServer(int fd, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char probe;
  while (std::chrono::steady_clock::now() < until) {
    ssize_t n = recv(fd, &probe, 1, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// One pass of the host's main-loop pump.
inline void PumpOnce(int ms) {
  if (socketReady(-1) || socketSelect(-1, ms)) socketProcess(-1);
  emfSchedProcess();
  websCgiCleanup();
}

// Runs `client` on its own thread while this thread pumps the server.
template <typename F>
auto WhilePumping(F client, int timeoutSec = 15) -> decltype(client()) {
  auto result = std::async(std::launch::async, client);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
  while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline)
    PumpOnce(20);
  // The client's own socket time-outs end it soon after the deadline.
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) PumpOnce(20);
  return result.get();
}

struct Request {
  std::string method = "GET";
  std::string target;
  std::string user, password;
  std::string body;
  std::string contentType = "application/x-www-form-urlencoded";
  std::string host = "127.0.0.1";   // empty: no Host header
  std::vector<std::pair<std::string, std::string>> headers;   // added as they stand
};

inline std::string Compose(const Request& q) {
  std::string s = q.method + " " + q.target + " HTTP/1.0\r\n";
  if (!q.host.empty()) s += "Host: " + q.host + "\r\n";
  for (const auto& h : q.headers) s += h.first + ": " + h.second + "\r\n";
  if (!q.user.empty()) s += "Authorization: Basic " + Base64(q.user + ":" + q.password) + "\r\n";
  if (q.method == "POST") {
    s += "Content-Type: " + q.contentType + "\r\n";
    s += "Content-Length: " + std::to_string(q.body.size()) + "\r\n";
  }
  return s + "\r\n" + q.body;
}

inline Reply Fetch(int port, const Request& q) {
  std::string text = Compose(q);
  return Parse(WhilePumping([=] { return Exchange(port, text); }));
}

inline Reply Get(int port, const std::string& target, const std::string& user = "",
                 const std::string& password = "") {
  Request q;
  q.target = target;
  q.user = user;
  q.password = password;
  return Fetch(port, q);
}

// Forms run only when posted.
inline Reply Post(int port, const std::string& target, const std::string& body,
                  const std::string& user = "", const std::string& password = "") {
  Request q;
  q.method = "POST";
  q.target = target;
  q.body = body;
  q.user = user;
  q.password = password;
  return Fetch(port, q);
}

inline void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A port that was free a moment ago on 127.0.0.1.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace webtest

#endif  // QUELLOR_TESTS_UNIT_WEBKIT_WEBFIXTURE_H_
