// A small SMTP client for the e-mail action: one message to one recipient
// per dialogue (connect, greeting, HELO, MAIL, RCPT, DATA, the message, the
// end mark, QUIT). No extensions, no authentication, no encryption.
//
// Every wait is bounded: the connection by Limits::Connect, each reply by
// Limits::Reply, and the whole dialogue from connecting to QUIT by
// Limits::Dialogue. After a time-out, a closed connection or a malformed
// reply the dialogue is abandoned and the socket closed without QUIT.
//
// Text from the settings never reshapes the dialogue: addresses and the
// server name are refused (smtpBadText, nothing sent) when they hold line
// breaks, blanks, control characters or angle brackets, or are longer than
// the protocol allows; line breaks and control characters in the subject
// become blanks. Results are those of SmtpResult.h.
#ifndef QUELLOR_EVENTS_SMTPCLIENT_H
#define QUELLOR_EVENTS_SMTPCLIENT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "NetEndpoint.h"
#include "SmtpReply.h"
#include "SmtpResult.h"

class CSmtpClient : public ANetEndpoint {
 public:
  struct Limits {
    std::chrono::milliseconds Connect{5000};
    std::chrono::milliseconds Reply{10000};
    std::chrono::milliseconds Dialogue{20000};
  };

  CSmtpClient();
  explicit CSmtpClient(const Limits& limits);
  // Ends an open dialogue with QUIT.
  ~CSmtpClient() override;

  // Ends an open dialogue, then stores the server: a dotted address when
  // the text holds no ASCII letter, else a host name. The bool is unused.
  void SetHost(const char* host, bool unused = false);
  void SetEmailFrom(const char* sender);
  // The server's port; 0 (the default) takes the "smtp" service's port.
  void SetPort(std::uint16_t port) { m_nPort = port; }

  // One message: connects when no dialogue is open, then HELO with the
  // server's name, MAIL, RCPT, DATA. 0 when the server took the message,
  // and also at once when there is no server, no recipient, or neither
  // subject nor body. The dialogue stays open for Quit or the destructor.
  int SendMailTo(const char* to, const char* subject, const char* body);

  // Connects and reads the greeting; the dialogue is open after a 220.
  // 0 when a greeting was read, whatever its code.
  int EstablishConnection(const char* host, const char* service, const char* protocol,
                          bool isIP);
  // One command each; 0 when its reply was read, whatever its code.
  int Hello(const char* host);
  int Mail(const char* sender);
  int Recipient(const char* to);
  // DATA; after a 354 the text, ended by CR LF when it is not already, and
  // the end mark, then the reply to the message.
  int Data(const char* text, std::size_t length);
  // QUIT and its reply when a dialogue is open; the dialogue ends and the
  // socket is closed in every case.
  int Quit();
  // RSET and NOOP, shaped like Hello without an argument.
  int Reset();
  int Noop();
  // After a reply that announces data in several lines: reads up to the
  // line "." (CR LF "." CR LF) and gives the lines before it in *text, each
  // ended by CR LF, with the doubled leading period of a line made single.
  // Bounded like a reply in time, and to kMaxDataAnswerBytes; a server that
  // closes or goes silent first abandons the dialogue.
  static constexpr std::size_t kMaxDataAnswerBytes = 64 * 1024;
  int ContinueReceiving(std::string* text);

  // The code of the last reply read, 0 when none.
  int ResponseCode() const { return m_LastReply.Code; }
  const SmtpReply& LastReply() const { return m_LastReply; }
  // Whether a connection to the server was ever made (a server that cannot
  // be reached at all is not worth trying again for the next recipient).
  bool HadConnection() const { return m_bHadConnection; }

 private:
  enum State { stateIdle = 0, stateOpen = 1 };

  int SendCommand(const char* command, const std::string& argument);
  int ReadReply();
  int SendAndRead(const std::string& data);
  CNetDeadline ReplyDeadline() const;
  // Closes the socket without QUIT: the stream can no longer be trusted.
  int Abandon(int result);

  Limits m_Limits;
  CNetDeadline m_Dialogue;
  SmtpReply m_LastReply;
  std::string m_Pending;  // bytes received beyond the last reply
  bool m_bConnected = false;
  bool m_bHadConnection = false;
  bool m_bIP = false;
  std::string m_strHost;
  std::string m_strSender;
  std::uint16_t m_nPort = 0;
  State m_State = stateIdle;
};

#endif
