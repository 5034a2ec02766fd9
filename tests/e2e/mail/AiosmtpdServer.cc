/*
 * Runs an aiosmtpd SMTP server as a child Python process on a free loopback port, storing each
 * received mail as a file in a maildir, and reads those mails back for tests. The constructor
 * forks and execs the server, then polls until the port accepts connections, throwing if the child
 * ends or 30 s pass. Stop ends the child's whole process group, escalating to SIGKILL after 5 s;
 * the destructor calls it. WaitForMails polls the maildir and parses each file into headers and
 * body.
 */
#include "AiosmtpdServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/FreePort.h"

namespace mail_e2e {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// True once something listens on the loopback port; each probe opens and closes its own
// connection.
bool Accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Header lines run up to the first empty line, and the rest is the body. A line starting with a
// space or tab is appended to the previous header: "A: x\n y\n\nhi" gives header A = "x y" and
// body "hi". A line with no colon becomes a header named by the whole line with an empty value.
StoredMail ParseMail(const std::string& text) {
  StoredMail mail;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) break;
    if ((line[0] == ' ' || line[0] == '\t') && !mail.Headers.empty()) {
      mail.Headers.back().second += line;  // a folded header
      continue;
    }
    std::size_t colon = line.find(':');
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    mail.Headers.emplace_back(line.substr(0, colon), value);
  }
  // With no empty line, pos has passed the end and the body is empty.
  mail.Body = pos < text.size() ? text.substr(pos) : "";
  return mail;
}

}  // namespace

// Exact, case-sensitive match; the first of duplicates wins, and an absent header gives "".
std::string StoredMail::Header(const std::string& name) const {
  for (const auto& header : Headers) {
    if (header.first == name) return header.second;
  }
  return "";
}

// Returns the first interpreter that can import aiosmtpd, or "" when neither can.
std::string FindAiosmtpdPython() {
  // The system's Python, where the Debian package installs the module;
  // another Python first on PATH may lack it.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    std::string command = std::string(python) + " -c 'import aiosmtpd' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) return python;
  }
  return "";
}

AiosmtpdServer::AiosmtpdServer(const std::string& python, const std::string& directory)
    : m_maildir(directory + "/maildir"), m_log(directory + "/aiosmtpd.log") {
  m_port = quellor::test::FreeTcpPort();
  std::string listen = "127.0.0.1:" + std::to_string(m_port);
  m_pid = ::fork();
  if (m_pid < 0) throw std::runtime_error("fork");
  // The child leads its own process group so that Stop's signal to the negative pid also reaches
  // anything it starts. The parent calls setpgid too, so the group exists whichever process runs
  // first. The server's output goes to the log for error messages, and a failed exec exits with
  // 127.
  if (m_pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int log = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    ::execlp(python.c_str(), python.c_str(), "-m", "aiosmtpd", "-n", "-l", listen.c_str(), "-c",
             "aiosmtpd.handlers.Mailbox", m_maildir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(m_pid, m_pid);
  // Python starts slowly on a loaded machine: a bound for a hang.
  auto deadline = Clock::now() + 30s;
  while (!Accepts(m_port)) {
    int status = 0;
    // A child that has ended is reaped here, and its pid is cleared so Stop signals nothing.
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      throw std::runtime_error("aiosmtpd ended: " + Log());
    }
    if (Clock::now() > deadline) {
      Stop();
      throw std::runtime_error("aiosmtpd does not listen: " + Log());
    }
    std::this_thread::sleep_for(50ms);
  }
}

AiosmtpdServer::~AiosmtpdServer() { Stop(); }

void AiosmtpdServer::Stop() {
  // The pid is -1 after a stop, so a later call from the destructor does nothing.
  if (m_pid <= 0) return;
  ::kill(-m_pid, SIGTERM);
  auto deadline = Clock::now() + 5s;
  int status = 0;
  while (::waitpid(m_pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(-m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  m_pid = -1;
}

std::string AiosmtpdServer::Log() const { return ReadAll(m_log); }

std::vector<std::string> AiosmtpdServer::StoredFiles() const {
  std::vector<std::string> files;
  std::string dir = m_maildir + "/new";
  DIR* handle = ::opendir(dir.c_str());
  if (handle == nullptr) return files;
  while (dirent* entry = ::readdir(handle)) {
    // Skips "." and ".." and hidden files. The sort gives a stable order by name.
    if (entry->d_name[0] != '.') files.push_back(dir + "/" + entry->d_name);
  }
  ::closedir(handle);
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<StoredMail> AiosmtpdServer::WaitForMails(std::size_t count,
                                                     std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  // At the deadline, returns whatever is stored, possibly fewer than count; callers check the
  // size.
  while (StoredFiles().size() < count && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  std::vector<StoredMail> mails;
  for (const std::string& file : StoredFiles()) mails.push_back(ParseMail(ReadAll(file)));
  return mails;
}

}  // namespace mail_e2e
