/*
 * Runs a loopback SMTP server on its own thread, whose replies a test chooses command by command
 * and whose received commands and messages the test reads back afterwards. The constructor binds a
 * port the kernel picks and starts Run, which accepts one connection at a time and hands it to
 * Serve. Serve reads CR LF lines, upper-cases each verb, gets a reply from AnswerFor and sends it
 * with Give, and reads a message body after a 354 reply to DATA. Replies come from the script if
 * one is set, then from answers given with Set, then from stock replies, with the pseudo-stages
 * CONNECT and MESSAGE covering the greeting and the reply after a body. Each finished connection
 * is stored as a Session under the mutex and wakes WaitForSessions, and the destructor stops the
 * thread through m_stop, which the poll loops check every 50 ms.
 */
#include "ScriptedSmtpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace mail_test {

namespace {

std::string Verb(const std::string& line) {
  // The verb is the text before the first blank, upper-cased, so "mail FROM:<a>" gives "MAIL"; a
  // line with no blank is all verb.
  std::string verb = line.substr(0, line.find(' '));
  for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return verb;
}

std::string Argument(const std::string& line) {
  std::size_t blank = line.find(' ');
  return blank == std::string::npos ? "" : line.substr(blank + 1);
}

Answer Usual(const std::string& stage) {
  if (stage == "CONNECT") return Answer::Reply("220 fake.test ready\r\n");
  if (stage == "HELO") return Answer::Reply("250 fake.test\r\n");
  if (stage == "DATA") return Answer::Reply("354 go ahead\r\n");
  if (stage == "QUIT") return Answer::Reply("221 bye\r\n");
  // Stock replies for a normal session. Any other verb gets 502.
  if (stage == "MAIL" || stage == "RCPT" || stage == "MESSAGE") return Answer::Reply("250 ok\r\n");
  return Answer::Reply("502 not here\r\n");
}

}  // namespace

ScriptedSmtpServer::ScriptedSmtpServer() {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 in the zeroed address lets the kernel choose a free port, which getsockname then reads
  // back into m_port.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(m_listen, 16) != 0 ||
      ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(m_listen);
    throw std::runtime_error("bind/listen");
  }
  m_port = ntohs(address.sin_port);
  // The thread starts only after m_port and the listening socket are ready, because Run uses them.
  m_thread = std::thread([this] { Run(); });
}

ScriptedSmtpServer::~ScriptedSmtpServer() {
  // Run and every wait inside it poll in 50 ms slices and check m_stop each time, so join returns
  // soon after, unless a Delay sleep is in progress.
  m_stop = true;
  m_thread.join();
  ::close(m_listen);
}

void ScriptedSmtpServer::SetScript(Script script) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_script = std::move(script);
}

void ScriptedSmtpServer::Set(const std::string& stage, mail_test::Answer answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers[stage] = std::move(answer);
}

bool ScriptedSmtpServer::WaitForSessions(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_ended.wait_for(lock, limit, [&] { return m_sessions.size() >= count; });
}

std::vector<Session> ScriptedSmtpServer::Sessions() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sessions;
}

Answer ScriptedSmtpServer::AnswerFor(const std::string& stage, const std::string& argument) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A script overrides all per-stage answers. It runs while m_mutex is held, so it must not call
  // Set, SetScript, Sessions or WaitForSessions, since std::mutex cannot be locked twice by the
  // same thread.
  if (m_script) return m_script(stage, argument);
  auto found = m_answers.find(stage);
  return found != m_answers.end() ? found->second : Usual(stage);
}

bool ScriptedSmtpServer::WaitReadable(int fd) {
  while (!m_stop) {
    pollfd entry{fd, POLLIN, 0};
    // Polls in 50 ms slices, so a stop request is seen between them. EINTR is retried, while any
    // other poll error, or a stop, gives false.
    int ready = ::poll(&entry, 1, 50);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

void ScriptedSmtpServer::Run() {
  while (!m_stop) {
    if (!WaitReadable(m_listen)) continue;
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // m_connections counts every accepted connection, including ones that close before sending
    // anything.
    ++m_connections;
    Serve(fd);
    ::close(fd);
  }
}

// Returns false when the connection should end: the answer closes it, stays silent, or a send
// fails. MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
bool ScriptedSmtpServer::Give(int fd, const mail_test::Answer& answer) {
  if (answer.Delay.count() > 0) std::this_thread::sleep_for(answer.Delay);
  if (answer.How == Answer::close) return false;
  if (answer.How == Answer::silent) {
    // Keep the connection open and unanswered until the client gives up.
    std::string ignored;
    char buffer[512];
    // Reads and throws away input until the peer closes, an error occurs or the server stops, and
    // never replies.
    while (WaitReadable(fd) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    return false;
  }
  if (answer.ByteByByte) {
    // One byte every 2 ms, so the client receives the reply split across many reads.
    for (char c : answer.Text) {
      if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  } else if (::send(fd, answer.Text.data(), answer.Text.size(), MSG_NOSIGNAL) !=
             static_cast<ssize_t>(answer.Text.size())) {
    return false;
  }
  return true;
}

bool ScriptedSmtpServer::ReadLine(int fd, std::string& pending, std::string* line) {
  for (;;) {
    // Whole lines are taken from what is already buffered first, so commands that arrive in one
    // packet are answered one at a time.
    std::size_t end = pending.find("\r\n");
    if (end != std::string::npos) {
      *line = pending.substr(0, end);
      pending.erase(0, end + 2);
      return true;
    }
    char buffer[4096];
    if (!WaitReadable(fd)) return false;
    ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(count));
  }
}

bool ScriptedSmtpServer::ReadMessage(int fd, std::string& pending, std::string* message) {
  for (;;) {
    // The end mark is a line holding one period: at the very start, or
    // after a CR LF.
    std::size_t end = pending.rfind(".\r\n", 0) == 0 ? 0 : std::string::npos;
    std::size_t inner = pending.find("\r\n.\r\n");
    // For "a\r\n.\r\n", inner is 1 and end becomes 3: the message keeps the CR LF of its last
    // line, and the erase below removes the ".\r\n" too, 6 bytes in all.
    if (end != 0 && inner != std::string::npos) end = inner + 2;
    if (end != std::string::npos) {
      *message = pending.substr(0, end);
      pending.erase(0, end + 3);
      return true;
    }
    char buffer[4096];
    if (!WaitReadable(fd)) return false;
    ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(count));
  }
}

void ScriptedSmtpServer::Serve(int fd) {
  Session session;
  std::string pending;
  bool open = Give(fd, AnswerFor("CONNECT", ""));
  std::string line;
  while (open && ReadLine(fd, pending, &line)) {
    session.Lines.push_back(line);
    std::string verb = Verb(line);
    mail_test::Answer answer = AnswerFor(verb, Argument(line));
    open = Give(fd, answer);
    if (!open) break;
    // A body is read only when DATA was actually answered with 354, so a test that refuses DATA
    // never has its next command taken as message text.
    if (verb == "DATA" && answer.Text.rfind("354", 0) == 0) {
      std::string message;
      if (!ReadMessage(fd, pending, &message)) break;
      session.Messages.push_back(message);
      open = Give(fd, AnswerFor("MESSAGE", ""));
    }
    // The session ends after a 221 reply to QUIT; a QUIT with any other reply keeps reading
    // commands.
    if (verb == "QUIT" && answer.Text.rfind("221", 0) == 0) break;
  }
  // The session is stored however the connection ended, including closes, silence and failed
  // reads, so WaitForSessions also counts sessions cut short.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sessions.push_back(std::move(session));
  m_ended.notify_all();
}

}  // namespace mail_test
