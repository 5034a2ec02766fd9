// HTTP/1.0 requests with Basic authentication to the daemon under test on
// 127.0.0.1, bounded in time: GET through the shared HttpGet, POST of a
// form here.
#ifndef QUELLOR_TESTS_E2E_WEB_WEBCLIENT_H
#define QUELLOR_TESTS_E2E_WEB_WEBCLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/HttpGet.h"

namespace webe2e {

// Packs three bytes at a time into 24 bits and emits four table characters of six bits each. A
// trailing single byte is padded with "==" and a trailing pair with "=". Example: "ab" gives v =
// 0x616200, indices 24, 22 and 8, so the result is "YWI=".
inline std::string Base64(const std::string& in) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // i + 2 < size limits the loop to complete triples, leaving 0, 1 or 2 bytes for the tail below.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16 |
                 static_cast<unsigned char>(in[i + 1]) << 8 | static_cast<unsigned char>(in[i + 2]);
    out += table[v >> 18 & 63];
    out += table[v >> 12 & 63];
    out += table[v >> 6 & 63];
    out += table[v & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += table[v >> 18 & 63];
    out += table[v >> 12 & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    // Only two of the three bytes exist, so three characters are emitted and one '=' pads the
    // group to four.
    unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
    out += table[v >> 18 & 63];
    out += table[v >> 12 & 63];
    out += table[v >> 6 & 63];
    out += '=';
  }
  return out;
}

// An empty user means no header at all, so Get and Post then send unauthenticated requests.
// Otherwise the result is a whole header line ending in CRLF.
inline std::string Authorization(const std::string& user, const std::string& password) {
  if (user.empty()) return "";
  return "Authorization: Basic " + Base64(user + ":" + password) + "\r\n";
}

inline quellor::test::HttpReply Get(unsigned short port, const std::string& path,
                                    const std::string& user = "",
                                    const std::string& password = "") {
  // 10000 is the time bound, in milliseconds, handed to the shared HttpGet.
  return quellor::test::HttpGet(port, path, 10000, Authorization(user, password));
}

// "a b" -> "a+b", everything but letters and digits as %XX.
inline std::string FormEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Besides letters and digits, '-', '_' and '.' also pass through unchanged. Example: "a/b c"
    // becomes "a%2Fb+c".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high nibble, then the low nibble, as uppercase hex digits.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// POSTs an urlencoded body; reads until the server closes (10 s at most).
// `headers` are extra header lines, each ending in "\r\n"; "Host:" among
// them replaces the default one.
inline quellor::test::HttpReply Post(unsigned short port, const std::string& path,
                                     const std::string& body, const std::string& user = "",
                                     const std::string& password = "",
                                     const std::string& headers = "") {
  quellor::test::HttpReply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return reply;
  // Ten-second receive and send timeouts bound each recv and send call, so a stalled server ends
  // the loops instead of hanging the test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string raw;
  // If connect fails, raw stays empty and the check below returns the default reply.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // A caller's Host header is recognised at the very start of headers or after a CRLF. Only then
    // is the default Host line left out.
    std::string host =
        headers.compare(0, 5, "Host:") == 0 || headers.find("\r\nHost:") != std::string::npos
            ? ""
            : "Host: 127.0.0.1\r\n";
    std::string request = "POST " + path + " HTTP/1.0\r\n" + host + headers +
                          Authorization(user, password) +
                          "Content-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < request.size()) {
      // With MSG_NOSIGNAL a closed connection makes send fail instead of raising SIGPIPE. A
      // partial send continues from where it stopped, and any failure stops sending but still
      // reads whatever the server answered.
      ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buffer[8192];
    ssize_t n;
    // In HTTP/1.0 the server ends the reply by closing, so reading until recv returns 0, fails or
    // times out collects the whole response.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
      raw.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  std::size_t end = raw.find("\r\n\r\n");
  // A reply that does not start with "HTTP/" or has no blank line after its headers yields the
  // default reply.
  if (raw.compare(0, 5, "HTTP/") != 0 || end == std::string::npos) return reply;
  // The status is the number after the first space of the status line. Example: "HTTP/1.0 302
  // Found" gives 302.
  reply.Status = std::atoi(raw.c_str() + raw.find(' ') + 1);
  reply.Headers = raw.substr(0, end);
  reply.Body = raw.substr(end + 4);
  return reply;
}

}  // namespace webe2e

#endif
