/*
 * Sends one mail per call over an SMTP dialogue kept on a stream socket. SendMailTo checks the
 * server name, both addresses and the subject, then connects and greets only when no connection is
 * marked open. After that it runs MAIL, RCPT and DATA and checks each reply code. Every command
 * passes through SendCommand and SendAndRead, and every reply through ReadReply, which parses
 * m_Pending, a buffer that may hold bytes past the current reply. Waits are bounded by both the
 * per-reply limit and the whole-dialogue deadline, and any send, receive or parse failure calls
 * Abandon, which closes the socket and returns to idle.
 */
#include "SmtpClient.h"

#include <sys/socket.h>

#include <cctype>
#include <ctime>
#include <string_view>

#include "HBT.h"
#include "MailDate.h"
#include "MailMessage.h"

namespace {

// The longest command line, CR LF not counted (the protocol's 512 with it).
constexpr std::size_t kMaxCommandLine = 510;

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

bool HoldsAsciiLetter(const std::string& text) {
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

// Both 250 and 251 accept a recipient.
bool IsRecipientAccepted(int code) { return code == 250 || code == 251; }

}  // namespace

CSmtpClient::CSmtpClient() : CSmtpClient(Limits()) {}

CSmtpClient::CSmtpClient(const Limits& limits)
    : ANetEndpoint(SOCK_STREAM), m_Limits(limits), m_Dialogue(CNetDeadline::After(limits.Dialogue)) {}

CSmtpClient::~CSmtpClient() {
  // QUIT is sent only when a connection is marked open.
  if (m_bConnected) Quit();
}

void CSmtpClient::SetHost(const char* host, bool) {
  // Changing the host ends any open dialogue, so the next mail connects to the new host.
  if (m_bConnected) Quit();
  m_strHost = OrEmpty(host);
  m_bIP = !HoldsAsciiLetter(m_strHost);
  hbt::CDebug::Trace(hbt::levelInfo, "SMTP: SetHost: host:%s  IsIP:%s\n", m_strHost.c_str(),
                     m_bIP ? "true" : "false");
}

void CSmtpClient::SetEmailFrom(const char* sender) { m_strSender = OrEmpty(sender); }

int CSmtpClient::SendMailTo(const char* to, const char* subject, const char* body) {
  to = OrEmpty(to);
  subject = OrEmpty(subject);
  body = OrEmpty(body);
  hbt::CDebug::Trace(hbt::levelInfo, "SMTP: SendMailTo: Recipient:%s\n", to);
  // With nothing to send or nowhere to send it, the call reports success without touching the
  // network.
  if (m_strHost.empty() || *to == '\0' || (*subject == '\0' && *body == '\0')) return smtpDone;

  std::string why;
  if (!IsSafeServerName(m_strHost, &why)) {
    hbt::CDebug::Trace(hbt::levelInfo, "SMTP: server name refused: %s\n", why.c_str());
    return smtpBadText;
  }
  if (!IsSafeMailAddress(to, &why)) {
    hbt::CDebug::Trace(hbt::levelInfo, "SMTP: recipient refused: %s\n", why.c_str());
    return smtpBadText;
  }
  if (!IsSafeMailAddress(m_strSender, &why)) {
    hbt::CDebug::Trace(hbt::levelInfo, "SMTP: sender refused: %s\n", why.c_str());
    return smtpBadText;
  }
  bool subjectChanged = false;
  // Line breaks and control characters in the subject are turned into blanks instead of refusing
  // the mail.
  std::string safeSubject = SafeHeaderText(subject, &subjectChanged);
  if (subjectChanged) {
    hbt::CDebug::Trace(hbt::levelInfo,
                       "SMTP: line breaks and control characters in the subject became blanks\n");
  }

  int result = smtpDone;
  // An open connection is reused, so the greeting and HELO happen once per connection.
  if (!m_bConnected) {
    result = EstablishConnection(m_strHost.c_str(), "smtp", "tcp", m_bIP);
    // m_bConnected follows the connect result alone; Hello runs only when the connect succeeded.
    m_bConnected = result == smtpDone;
    if (result == smtpDone) {
      result = Hello(m_strHost.c_str());
      if (result == smtpDone && ResponseCode() != 250) result = smtpHelloRefused;
    }
  }
  if (result != smtpDone) {
    hbt::CDebug::Trace(hbt::levelInfo, "SMTP: SendMailTo Failed for:%s\n", to);
    return result;
  }

  result = Mail(m_strSender.c_str());
  if (result != smtpDone) return result;
  // A transport failure returns its own code. A reply with the wrong code returns smtpRefused and
  // leaves the connection open.
  if (ResponseCode() != 250) return smtpRefused;
  result = Recipient(to);
  if (result != smtpDone) return result;
  if (!IsRecipientAccepted(ResponseCode())) return smtpRefused;

  MailFields fields{to, m_strSender, FormatMailDate(std::time(nullptr)), safeSubject, body};
  std::string text = BuildMailText(fields);
  result = Data(text.data(), text.size());
  if (result != smtpDone) return result;
  if (ResponseCode() != 250) return smtpRefused;
  hbt::CDebug::Trace(hbt::levelInfo, "SMTP: SendMailTo: successful for:%s\n", to);
  return smtpDone;
}

int CSmtpClient::EstablishConnection(const char* host, const char* service,
                                     const char* protocol, bool isIP) {
  // A connect on an open dialogue is refused; Quit or Abandon must return the client to idle
  // first.
  if (m_State != stateIdle) return smtpWrongState;
  int result = InitCheck();
  if (result != smtpDone) return result;
  // Each connection gets a fresh dialogue deadline and an empty reply buffer, so bytes left from
  // an earlier connection are never parsed.
  m_Dialogue = CNetDeadline::After(m_Limits.Dialogue);
  m_Pending.clear();
  m_LastReply = SmtpReply();
  // The connect may take at most the Connect limit and never runs past the dialogue deadline.
  CNetDeadline connectBy =
      CNetDeadline::Earlier(CNetDeadline::After(m_Limits.Connect), m_Dialogue);
  // A nonzero m_nPort is used in place of looking up the service name.
  result = m_nPort != 0 ? Connect(host, m_nPort, isIP, connectBy)
                        : Connect(host, service, protocol, isIP, connectBy);
  if (result != smtpDone) {
    hbt::CDebug::Trace(hbt::levelInfo, "SMTP: EstablishConnection: %s: %s\n",
                       "Unable to Connect to Host", OrEmpty(host));
    return result;
  }
  m_bHadConnection = true;
  result = ReadReply();
  if (result != smtpDone) return result;
  // Only 220 opens the dialogue. Any other greeting still returns smtpDone, and ResponseCode shows
  // the caller what the server said.
  if (ResponseCode() == 220) {
    m_State = stateOpen;
  } else {
    // No dialogue: the commands that follow fail with smtpWrongState.
    Close();
  }
  return smtpDone;
}

int CSmtpClient::Hello(const char* host) { return SendCommand("HELO", OrEmpty(host)); }

int CSmtpClient::Mail(const char* sender) {
  return SendCommand("MAIL", std::string("FROM: <") + OrEmpty(sender) + ">");
}

int CSmtpClient::Recipient(const char* to) {
  return SendCommand("RCPT", std::string("TO: <") + OrEmpty(to) + ">");
}

int CSmtpClient::Data(const char* text, std::size_t length) {
  int result = SendCommand("DATA", "");
  // Without a 354 the body is not sent; the result is then smtpDone and the caller reads the code.
  if (result != smtpDone || ResponseCode() != 354) return result;
  std::string message(OrEmpty(text), text != nullptr ? length : 0);
  // The body must end in CR LF before the closing dot line; e.g. "Hi" is sent as "Hi\r\n.\r\n".
  if (message.size() < 2 || message.compare(message.size() - 2, 2, "\r\n") != 0) message += "\r\n";
  message += ".\r\n";
  return SendAndRead(message);
}

int CSmtpClient::Quit() {
  // With no dialogue there is nothing to send, but the socket is still closed and the flag
  // cleared.
  if (m_State == stateIdle) {
    m_bConnected = false;
    Close();
    return smtpWrongState;
  }
  int result = SendCommand("QUIT", "");
  // The state is reset whatever reply QUIT received.
  m_State = stateIdle;
  m_bConnected = false;
  Close();
  return result;
}

int CSmtpClient::Reset() { return SendCommand("RSET", ""); }

int CSmtpClient::Noop() { return SendCommand("NOOP", ""); }

// Collects a dot-ended multi-line answer into text, each line ending in CR LF, under one reply
// deadline for the whole answer.
int CSmtpClient::ContinueReceiving(std::string* text) {
  text->clear();
  if (m_State != stateOpen) return smtpWrongState;
  CNetDeadline deadline = ReplyDeadline();
  std::size_t lineStart = 0;
  for (;;) {
    std::size_t end;
    // lineStart keeps its place across reads, so lines already copied are not copied again when
    // more bytes arrive.
    while ((end = m_Pending.find("\r\n", lineStart)) != std::string::npos) {
      std::string_view line(m_Pending.data() + lineStart, end - lineStart);
      lineStart = end + 2;
      // The lone dot ends the answer. Bytes after it stay in m_Pending for the next read.
      if (line == ".") {
        m_Pending.erase(0, lineStart);
        hbt::CDebug::Trace(hbt::levelInfo, "SMTP: ContinueReceiving: %zu bytes\n", text->size());
        return smtpDone;
      }
      // One leading dot is removed from each line, e.g. "..x" becomes ".x".
      if (!line.empty() && line[0] == '.') line.remove_prefix(1);
      text->append(line.data(), line.size()).append("\r\n");
    }
    // The limit counts the whole buffer, including lines already copied.
    if (m_Pending.size() > kMaxDataAnswerBytes) {
      hbt::CDebug::Trace(hbt::levelInfo, "SMTP: ContinueReceiving: answer too long\n");
      text->clear();
      return Abandon(smtpReplyTooLong);
    }
    char chunk[kMaxSmtpReplyLine];
    long count = Receive(chunk, sizeof chunk, deadline);
    // 0 means the server closed the connection; negative counts are error codes passed on as the
    // result.
    if (count == 0) {
      hbt::CDebug::Trace(hbt::levelInfo, "SMTP: ContinueReceiving: connection closed by the server\n");
      text->clear();
      return Abandon(smtpClosed);
    }
    if (count < 0) {
      text->clear();
      return Abandon(static_cast<int>(count));
    }
    m_Pending.append(chunk, static_cast<std::size_t>(count));
  }
}

int CSmtpClient::SendCommand(const char* command, const std::string& argument) {
  if (m_State != stateOpen) return smtpWrongState;
  std::string line = command;
  if (!argument.empty()) line += " " + argument;
  // A CR, LF or NUL would split the command into more than one line, so such lines are refused
  // before sending; 510 characters is the most allowed.
  if (line.size() > kMaxCommandLine ||
      line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    hbt::CDebug::Trace(hbt::levelInfo, "SMTP: %s line refused: too long or holds a line break\n",
                       command);
    return smtpBadText;
  }
  return SendAndRead(line + "\r\n");
}

int CSmtpClient::SendAndRead(const std::string& data) {
  // The send uses the per-reply limit, capped by the dialogue deadline; ReadReply then starts its
  // own reply limit.
  CNetDeadline sendBy = CNetDeadline::Earlier(CNetDeadline::After(m_Limits.Reply), m_Dialogue);
  int result = Send(data.data(), data.size(), sendBy);
  if (result != smtpDone) return Abandon(result);
  return ReadReply();
}

CNetDeadline CSmtpClient::ReplyDeadline() const {
  return CNetDeadline::Earlier(CNetDeadline::After(m_Limits.Reply), m_Dialogue);
}

int CSmtpClient::ReadReply() {
  CNetDeadline deadline = ReplyDeadline();
  // The last reply is cleared first, so after a failure no earlier reply is left in m_LastReply.
  m_LastReply = SmtpReply();
  for (;;) {
    SmtpReply reply;
    std::size_t consumed = 0;
    // Parsing is tried before any read, so a reply already buffered behind an earlier one is used
    // without waiting.
    switch (ParseSmtpReply(m_Pending, &reply, &consumed)) {
      case SmtpReplyStatus::replyComplete: {
        // The traced text drops the final CR LF; e.g. consumed 8 for "250 OK\r\n" traces "250 OK".
        std::string text = m_Pending.substr(0, consumed >= 2 ? consumed - 2 : consumed);
        hbt::CDebug::Trace(hbt::levelInfo, "SMTP: Receive: %s\n", text.c_str());
        m_Pending.erase(0, consumed);
        m_LastReply = std::move(reply);
        return smtpDone;
      }
      case SmtpReplyStatus::replyMalformed:
        hbt::CDebug::Trace(hbt::levelInfo, "SMTP: Receive: malformed reply\n");
        return Abandon(smtpBadReply);
      case SmtpReplyStatus::replyTooLong:
        hbt::CDebug::Trace(hbt::levelInfo, "SMTP: Receive: reply too long\n");
        return Abandon(smtpReplyTooLong);
      case SmtpReplyStatus::replyNeedMore:
        break;
    }
    char chunk[kMaxSmtpReplyLine];
    long count = Receive(chunk, sizeof chunk, deadline);
    if (count == 0) {
      hbt::CDebug::Trace(hbt::levelInfo, "SMTP: Receive: connection closed by the server\n");
      return Abandon(smtpClosed);
    }
    if (count < 0) return Abandon(static_cast<int>(count));
    m_Pending.append(chunk, static_cast<std::size_t>(count));
  }
}

// After any failure the dialogue cannot continue, so the connection is dropped and pending bytes
// discarded; the next mail connects afresh.
int CSmtpClient::Abandon(int result) {
  m_State = stateIdle;
  m_bConnected = false;
  m_Pending.clear();
  Close();
  return result;
}
