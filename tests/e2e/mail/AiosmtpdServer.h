// Debian's aiosmtpd as a real mail server on 127.0.0.1: started on a free
// port with its Mailbox handler, which stores each accepted message in a
// maildir, and stopped (its whole process group) on destruction.
#ifndef QUELLOR_TESTS_E2E_MAIL_AIOSMTPDSERVER_H
#define QUELLOR_TESTS_E2E_MAIL_AIOSMTPDSERVER_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace mail_e2e {

// The Python that has aiosmtpd, or "" when none does.
std::string FindAiosmtpdPython();

struct StoredMail {
  std::vector<std::pair<std::string, std::string>> Headers;  // in file order
  std::string Body;                                          // as stored, LF line ends

  // The first header of that name, "" when missing.
  std::string Header(const std::string& name) const;
};

class AiosmtpdServer {
 public:
  // Starts the server; its maildir is created under directory. Throws
  // std::runtime_error when it does not listen within ten seconds.
  AiosmtpdServer(const std::string& python, const std::string& directory);
  ~AiosmtpdServer();

  AiosmtpdServer(const AiosmtpdServer&) = delete;
  AiosmtpdServer& operator=(const AiosmtpdServer&) = delete;

  std::uint16_t Port() const { return m_port; }
  // Waits (at most limit) until count messages are stored, then reads all
  // that are there.
  std::vector<StoredMail> WaitForMails(std::size_t count,
                                       std::chrono::milliseconds limit = std::chrono::seconds(10));
  // What the server wrote to its standard output and error.
  std::string Log() const;

 private:
  std::vector<std::string> StoredFiles() const;
  void Stop();

  std::string m_maildir;
  std::string m_log;
  std::uint16_t m_port = 0;
  pid_t m_pid = -1;
};

}  // namespace mail_e2e

#endif
