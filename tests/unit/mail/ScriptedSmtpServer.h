// A mail server on 127.0.0.1 for the client's tests, run on its own thread.
// It takes one connection after another and answers each stage of the
// dialogue as scripted, recording what the client sent.
//
// Stages: "CONNECT" (the greeting), the command verbs ("HELO", "MAIL",
// "RCPT", "DATA", "QUIT", anything else by its first word) and "MESSAGE"
// (the end mark after DATA's 354). Unscripted stages get the usual
// success reply. After a 221 or a "close" answer the server closes.
#ifndef QUELLOR_TESTS_UNIT_MAIL_SCRIPTEDSMTPSERVER_H
#define QUELLOR_TESTS_UNIT_MAIL_SCRIPTEDSMTPSERVER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mail_test {

struct Answer {
  enum Kind { send, silent, close };
  Kind How = send;
  std::string Text;  // raw, with its CR LF
  bool ByteByByte = false;
  std::chrono::milliseconds Delay{0};

  static Answer Reply(std::string text) { return Answer{send, std::move(text)}; }
  static Answer Silent() { return Answer{silent, ""}; }
  static Answer Close() { return Answer{close, ""}; }
};

struct Session {
  std::vector<std::string> Lines;     // commands without CR LF
  std::vector<std::string> Messages;  // wire text between 354 and ".\r\n", end mark excluded
};

class ScriptedSmtpServer {
 public:
  ScriptedSmtpServer();
  ~ScriptedSmtpServer();

  std::uint16_t Port() const { return m_port; }

  // The answer for a stage; with the argument of the command line (e.g.
  // "TO: <a@b>") a script can answer one recipient differently.
  using Script = std::function<Answer(const std::string& stage, const std::string& argument)>;
  void SetScript(Script script);
  void Set(const std::string& stage, mail_test::Answer answer);

  // Waits (at most limit) until count sessions have ended; true if they did.
  bool WaitForSessions(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The sessions ended so far (a copy).
  std::vector<Session> Sessions();
  std::size_t ConnectionCount() const { return m_connections; }

 private:
  void Run();
  void Serve(int fd);
  mail_test::Answer AnswerFor(const std::string& stage, const std::string& argument);
  // false when the connection is to be closed.
  bool Give(int fd, const mail_test::Answer& answer);
  // One line (without CR LF) or the DATA text; false at end or on stop.
  bool ReadLine(int fd, std::string& pending, std::string* line);
  bool ReadMessage(int fd, std::string& pending, std::string* message);
  bool WaitReadable(int fd);

  int m_listen = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<std::size_t> m_connections{0};
  std::mutex m_mutex;
  std::condition_variable m_ended;
  std::map<std::string, mail_test::Answer> m_answers;
  Script m_script;
  std::vector<Session> m_sessions;
  std::thread m_thread;
};

}  // namespace mail_test

#endif
