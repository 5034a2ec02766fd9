// A plain HTTP/1.0 GET to a server under test on 127.0.0.1.
#ifndef QUELLOR_TESTS_SUPPORT_HTTPGET_H
#define QUELLOR_TESTS_SUPPORT_HTTPGET_H

#include <string>

namespace quellor {
namespace test {

struct HttpReply {
  int Status = 0;        // 0: no answer (refused, timed out, unreadable)
  std::string Headers;   // status line and headers
  std::string Body;
};

// Connects to 127.0.0.1:port, sends "GET path" with the optional extra
// header lines (each ending in CRLF), and reads until the server closes,
// all within timeoutMs.
HttpReply HttpGet(unsigned short port, const std::string& path, int timeoutMs = 5000,
                  const std::string& extraHeaders = "");

}  // namespace test
}  // namespace quellor

#endif
