// The client's dialogue against a scripted server on 127.0.0.1: the lines
// it sends, the message text, the replies it refuses, and that every wait
// ends.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedSmtpServer.h"
#include "SmtpClient.h"
#include "SmtpTestLimits.h"
#include "support/FreePort.h"

namespace {

using namespace std::chrono_literals;
using mail_test::Answer;
using mail_test::ScriptedSmtpServer;
using mail_test::RoomyLimits;
using mail_test::Session;
using mail_test::ShortLimits;
using Clock = std::chrono::steady_clock;

// The lines the server records for one successful message: HELO with the host name, the sender and
// the recipient in angle brackets, DATA, then QUIT.
const std::vector<std::string> kFullDialogue = {"HELO 127.0.0.1", "MAIL FROM: <ups@example.com>",
                                                "RCPT TO: <ops@example.com>", "DATA", "QUIT"};

// One message through a fresh client, which ends its dialogue on return.
int SendOne(std::uint16_t port, const char* host = "127.0.0.1", const char* to = "ops@example.com",
            const char* subject = "On Battery", const char* body = "On Battery: power lost",
            const char* sender = "ups@example.com",
            const CSmtpClient::Limits& limits = RoomyLimits(), int* code = nullptr,
            bool* hadConnection = nullptr) {
  // A fresh client per call; its destructor ends the dialogue that SendMailTo leaves open, which
  // is where QUIT comes from.
  CSmtpClient client(limits);
  client.SetPort(port);
  client.SetHost(host, false);
  client.SetEmailFrom(sender);
  int result = client.SendMailTo(to, subject, body);
  // Both values are read before the client is destroyed, so they describe the SendMailTo call and
  // not the closing QUIT.
  if (code != nullptr) *code = client.ResponseCode();
  if (hadConnection != nullptr) *hadConnection = client.HadConnection();
  return result;
}

Session OnlySession(ScriptedSmtpServer& server) {
  // EXPECT rather than ASSERT, since the helper returns a value; on failure an empty Session is
  // returned, so callers fail their checks instead of indexing past the end.
  EXPECT_TRUE(server.WaitForSessions(1));
  std::vector<Session> sessions = server.Sessions();
  EXPECT_EQ(sessions.size(), 1u);
  return sessions.empty() ? Session() : sessions[0];
}

TEST(SmtpClientTest, SendsTheWholeDialogueAndTheMessage) {
  ScriptedSmtpServer server;
  EXPECT_EQ(SendOne(server.Port()), smtpDone);
  Session session = OnlySession(server);
  EXPECT_EQ(session.Lines, kFullDialogue);
  ASSERT_EQ(session.Messages.size(), 1u);
  // regex_match has to cover the whole text, so no other header may appear. The day of the month
  // may be space-padded (" 1"), and seconds up to 69 are let through.
  std::regex form(
      "To:ops@example\\.com\r\n"
      "From:ups@example\\.com\r\n"
      "Date:(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\r\n"
      "Subject:On Battery\r\n"
      "\r\n"
      "On Battery: power lost\r\n");
  EXPECT_TRUE(std::regex_match(session.Messages[0], form)) << session.Messages[0];
}

TEST(SmtpClientTest, HeloCarriesTheConfiguredServerName) {
  ScriptedSmtpServer server;
  // The name given to SetHost appears in HELO as it is, here "localhost" instead of the address.
  EXPECT_EQ(SendOne(server.Port(), "localhost"), smtpDone);
  Session session = OnlySession(server);
  ASSERT_FALSE(session.Lines.empty());
  EXPECT_EQ(session.Lines[0], "HELO localhost");
}

// ---- a refusal at each step -------------------------------------------------

struct RefusalCase {
  // The stage whose reply is replaced; every other stage gets the server's usual success reply.
  const char* stage;
  const char* reply;
  // The result SendMailTo is expected to return.
  int result;
  std::vector<std::string> lines;  // what the server saw
  // How many message texts the server took in after DATA's 354.
  std::size_t messages;
};

class SmtpRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Once the greeting is accepted, any refusal stops the dialogue at that command and QUIT still
// goes out.
TEST_P(SmtpRefusalTest, StopsThereAndEndsWithQuitWhenADialogueIsOpen) {
  const RefusalCase& c = GetParam();
  ScriptedSmtpServer server;
  server.Set(c.stage, Answer::Reply(c.reply));
  int code = 0;
  EXPECT_EQ(SendOne(server.Port(), "127.0.0.1", "ops@example.com", "On Battery",
                    "On Battery: power lost", "ups@example.com", RoomyLimits(), &code),
            c.result)
      << c.stage;
  Session session = OnlySession(server);
  EXPECT_EQ(session.Lines, c.lines) << c.stage;
  EXPECT_EQ(session.Messages.size(), c.messages) << c.stage;
}

// A refused greeting opens no dialogue, so the server sees no line at all. A 552 after the message
// still counts as refusal, though the text was received. Any 2xx reply passes, so a 251 at RCPT
// works like 250. A bad QUIT reply cannot undo a message that was already accepted, so the result
// stays done.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpRefusalTest,
    ::testing::Values(
        // No dialogue opens: not even HELO or QUIT goes out.
        RefusalCase{"CONNECT", "554 go away\r\n", smtpWrongState, {}, 0},
        RefusalCase{"HELO", "501 who?\r\n", smtpHelloRefused, {"HELO 127.0.0.1", "QUIT"}, 0},
        RefusalCase{"MAIL", "550 no\r\n", smtpRefused,
                    {"HELO 127.0.0.1", "MAIL FROM: <ups@example.com>", "QUIT"}, 0},
        RefusalCase{"RCPT", "550 no such user\r\n", smtpRefused,
                    {"HELO 127.0.0.1", "MAIL FROM: <ups@example.com>",
                     "RCPT TO: <ops@example.com>", "QUIT"},
                    0},
        RefusalCase{"DATA", "554 no data\r\n", smtpRefused,
                    {"HELO 127.0.0.1", "MAIL FROM: <ups@example.com>",
                     "RCPT TO: <ops@example.com>", "DATA", "QUIT"},
                    0},
        RefusalCase{"MESSAGE", "552 too big\r\n", smtpRefused, kFullDialogue, 1},
        RefusalCase{"RCPT", "251 will forward\r\n", smtpDone, kFullDialogue, 1},
        RefusalCase{"QUIT", "500 what\r\n", smtpDone, kFullDialogue, 1}));

// ---- servers that stop answering -------------------------------------------

class SmtpSilenceTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SmtpSilenceTest, ASilentServerEndsTheDialogueWithinItsLimit) {
  ScriptedSmtpServer server;
  server.Set(GetParam(), Answer::Silent());
  // The start is taken before the call, so the bound covers connecting, every reply wait and the
  // closing.
  auto start = Clock::now();
  EXPECT_EQ(SendOne(server.Port(), "127.0.0.1", "ops@example.com", "On Battery",
                    "On Battery: power lost", "ups@example.com", ShortLimits()),
            smtpTimedOut)
      << GetParam();
  // Bounded: the limits are 2 s per reply and 6 s in all; 20 s would be a hang.
  EXPECT_LT(Clock::now() - start, 20s);
  Session session = OnlySession(server);
  // Apart from a silent greeting, the client must have sent at least HELO before the silence.
  ASSERT_FALSE(session.Lines.empty() && std::string(GetParam()) != "CONNECT");
  // After a time-out the stream is not trusted: no QUIT follows.
  if (!session.Lines.empty()) {
    EXPECT_NE(session.Lines.back(), "QUIT");
  }
}

// With MESSAGE silent, the server receives the whole text but never confirms it.
INSTANTIATE_TEST_SUITE_P(Stages, SmtpSilenceTest,
                         ::testing::Values("CONNECT", "HELO", "MAIL", "RCPT", "DATA", "MESSAGE"));

TEST(SmtpClientTest, TheWholeDialogueHasALimitOfItsOwn) {
  ScriptedSmtpServer server;
  server.SetScript([](const std::string& stage, const std::string&) {
    // Each reply comes 200 ms late: greeting at 200, HELO at 400, MAIL at 600 ms. That passes the
    // 500 ms dialogue limit before DATA, while no single wait reaches the 1 s reply limit.
    Answer answer = stage == "CONNECT" ? Answer::Reply("220 slow\r\n")
                    : stage == "DATA"  ? Answer::Reply("354 go\r\n")
                    : stage == "QUIT"  ? Answer::Reply("221 bye\r\n")
                                       : Answer::Reply("250 ok\r\n");
    answer.Delay = 200ms;  // each reply well within the reply limit
    return answer;
  });
  CSmtpClient::Limits limits;
  limits.Connect = 500ms;
  limits.Reply = 1s;
  limits.Dialogue = 500ms;
  EXPECT_EQ(SendOne(server.Port(), "127.0.0.1", "ops@example.com", "On Battery", "body",
                    "ups@example.com", limits),
            smtpTimedOut);
  Session session = OnlySession(server);
  // The dialogue limit ends things before any message text is sent.
  EXPECT_TRUE(session.Messages.empty());
}

TEST(SmtpClientTest, AServerThatClosesMidwayEndsTheDialogue) {
  ScriptedSmtpServer server;
  server.Set("RCPT", Answer::Close());
  // A close without a reply at RCPT gives its own result, distinct from a time-out.
  EXPECT_EQ(SendOne(server.Port()), smtpClosed);
}

// ---- replies ----------------------------------------------------------------

TEST(SmtpClientTest, ReadsMultiLineRepliesThatArriveInPieces) {
  ScriptedSmtpServer server;
  // Lines with "220-" continue the reply and "220 " ends it. Sent byte by byte, the client has to
  // build each line from many reads.
  Answer greeting = Answer::Reply("220-fake.test first\r\n220-second\r\n220 third\r\n");
  greeting.ByteByByte = true;
  Answer hello = Answer::Reply("250-fake.test\r\n250-SIZE 1000\r\n250 HELP\r\n");
  hello.ByteByByte = true;
  server.Set("CONNECT", greeting);
  server.Set("HELO", hello);
  EXPECT_EQ(SendOne(server.Port()), smtpDone);
  Session session = OnlySession(server);
  EXPECT_EQ(session.Lines, kFullDialogue);
  EXPECT_EQ(session.Messages.size(), 1u);
}

// SendMailTo leaves the dialogue open, so the last reply is the one to the message, not to QUIT.
TEST(SmtpClientTest, KeepsTheLinesOfTheLastReply) {
  ScriptedSmtpServer server;
  server.Set("MESSAGE", Answer::Reply("250-queued\r\n250 as 12345\r\n"));
  CSmtpClient client(RoomyLimits());
  client.SetPort(server.Port());
  client.SetHost("127.0.0.1", false);
  client.SetEmailFrom("ups@example.com");
  EXPECT_EQ(client.SendMailTo("ops@example.com", "On Battery", "body"), smtpDone);
  EXPECT_EQ(client.ResponseCode(), 250);
  // Each line is kept without its code and separator, in order.
  EXPECT_EQ(client.LastReply().Lines, (std::vector<std::string>{"queued", "as 12345"}));
}

struct BadReplyCase {
  // The stage whose reply is replaced by the malformed one.
  const char* stage;
  std::string reply;
  // The result expected for that malformed reply.
  int result;
};

class SmtpBadReplyTest : public ::testing::TestWithParam<BadReplyCase> {};

// A reply that cannot be trusted ends the dialogue without QUIT, and every case fails before any
// message text goes out.
TEST_P(SmtpBadReplyTest, EndsTheDialogueWithoutQuit) {
  const BadReplyCase& c = GetParam();
  ScriptedSmtpServer server;
  server.Set(c.stage, Answer::Reply(c.reply));
  EXPECT_EQ(SendOne(server.Port()), c.result) << c.stage;
  Session session = OnlySession(server);
  if (!session.Lines.empty()) {
    EXPECT_NE(session.Lines.back(), "QUIT");
  }
  EXPECT_TRUE(session.Messages.empty());
}

// The cases are: a code that changes from 220 to 250 within one reply; a line ended by LF alone; a
// line without a code; a 604-character line, refused for its length; and a four-digit code.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpBadReplyTest,
    ::testing::Values(
        BadReplyCase{"CONNECT", "220-a\r\n250 b\r\n", smtpBadReply},
        BadReplyCase{"HELO", "250 ok\n", smtpBadReply},
        BadReplyCase{"MAIL", "hello there\r\n", smtpBadReply},
        BadReplyCase{"RCPT", "250 " + std::string(600, 'x') + "\r\n", smtpReplyTooLong},
        BadReplyCase{"DATA", "3541 go\r\n", smtpBadReply}));

// ---- addresses and names ----------------------------------------------------

TEST(SmtpClientTest, RefusesTextThatWouldReshapeTheDialogue) {
  ScriptedSmtpServer server;
  // CR LF in the recipient, a CR in the sender, a 262-character address, and CR LF in the host
  // name are each refused as bad text.
  EXPECT_EQ(SendOne(server.Port(), "127.0.0.1", "ops@example.com\r\nRCPT TO: <evil@example.com>"),
            smtpBadText);
  EXPECT_EQ(SendOne(server.Port(), "127.0.0.1", "ops@example.com", "On Battery", "body",
                    "ups@example.com>\rRCPT TO: <evil@example.com"),
            smtpBadText);
  EXPECT_EQ(SendOne(server.Port(), "127.0.0.1", (std::string(250, 'a') + "@example.com").c_str()),
            smtpBadText);
  EXPECT_EQ(SendOne(server.Port(), "mail\r\nQUIT"), smtpBadText);
  // Refused before connecting.
  std::this_thread::sleep_for(100ms);
  // The pause lets any connection arrive; none does, because every check comes before connecting.
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(SmtpClientTest, ASubjectCannotAddHeaders) {
  ScriptedSmtpServer server;
  // Unlike addresses, a subject with line breaks is still sent: each CR and LF becomes a space, so
  // the header stays one line and "Bcc" is not a header of its own.
  EXPECT_EQ(SendOne(server.Port(), "127.0.0.1", "ops@example.com",
                    "On Battery\r\nBcc:evil@example.com", "body"),
            smtpDone);
  Session session = OnlySession(server);
  ASSERT_EQ(session.Messages.size(), 1u);
  EXPECT_NE(session.Messages[0].find("\r\nSubject:On Battery  Bcc:evil@example.com\r\n\r\n"),
            std::string::npos)
      << session.Messages[0];
}

TEST(SmtpClientTest, ABodyCannotEndTheMessageEarly) {
  ScriptedSmtpServer server;
  // The lone "." line would end the message early. It is doubled to "..", the bare LF is turned
  // into CR LF, ".x" becomes "..x", and a final CR LF is added.
  EXPECT_EQ(SendOne(server.Port(), "127.0.0.1", "ops@example.com", "On Battery",
                    "first\r\n.\r\nMAIL FROM: <evil@example.com>\n.x"),
            smtpDone);
  Session session = OnlySession(server);
  // The injected MAIL FROM stays inside the message and never reaches the server as a command.
  EXPECT_EQ(session.Lines, kFullDialogue);
  ASSERT_EQ(session.Messages.size(), 1u);
  const std::string& text = session.Messages[0];
  EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4),
            "first\r\n..\r\nMAIL FROM: <evil@example.com>\r\n..x\r\n");
}

TEST(SmtpClientTest, NothingToSendGivesDoneWithoutConnecting) {
  ScriptedSmtpServer server;
  // An empty host, then an empty recipient, then an empty subject and body: each counts as nothing
  // to send.
  EXPECT_EQ(SendOne(server.Port(), ""), smtpDone);
  EXPECT_EQ(SendOne(server.Port(), "127.0.0.1", ""), smtpDone);
  EXPECT_EQ(SendOne(server.Port(), "127.0.0.1", "ops@example.com", "", ""), smtpDone);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(SmtpClientTest, AnEmptySenderIsTheNullPath) {
  ScriptedSmtpServer server;
  // An empty sender is not refused; it is sent as the empty path "<>".
  EXPECT_EQ(SendOne(server.Port(), "127.0.0.1", "ops@example.com", "On Battery", "body", ""),
            smtpDone);
  Session session = OnlySession(server);
  ASSERT_GE(session.Lines.size(), 2u);
  EXPECT_EQ(session.Lines[1], "MAIL FROM: <>");
}

TEST(SmtpClientTest, AnAddressThatIsNotOneIsNeverConnectedTo) {
  ScriptedSmtpServer server;
  // Starts as true, so the false checked below has to be written by the call itself.
  bool hadConnection = true;
  // Too few parts, the any-address, a part above 255, and too many parts: none of them is taken as
  // an address to connect to.
  for (const char* host : {"127.0.0", "0.0.0.0", "300.1.1.1", "1.2.3.4.5"}) {
    EXPECT_EQ(SendOne(server.Port(), host, "ops@example.com", "On Battery", "body",
                      "ups@example.com", ShortLimits(), nullptr, &hadConnection),
              smtpNoAddress)
        << host;
    EXPECT_FALSE(hadConnection) << host;
  }
}

TEST(SmtpClientTest, ARefusedConnectionFailsAtOnce) {
  // Nothing listens on this port, so the connection is refused at once rather than timing out.
  std::uint16_t port = quellor::test::FreeTcpPort();
  bool hadConnection = true;
  EXPECT_EQ(SendOne(port, "127.0.0.1", "ops@example.com", "On Battery", "body",
                    "ups@example.com", ShortLimits(), nullptr, &hadConnection),
            smtpSystemError);
  EXPECT_FALSE(hadConnection);
}

// A listener whose queue of pending connections is full: the system drops
// further connection requests, so a connect to it never completes.
class FullListener {
 public:
  FullListener() {
    // A backlog of 0 and no accept ever: the loop below fills the queue of pending connections.
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so bind lets the system choose one, and getsockname then reads the chosen
    // port back into the address.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(m_listen, 0);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
    m_address = address;
    // Fill the queue until a connection no longer completes.
    for (int i = 0; i < 16; ++i) {
      // Non-blocking, so connect returns at once and the poll below decides whether it completed.
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address);
      // The fillers stay open until destruction, keeping the queue full while the test runs.
      m_fillers.push_back(fd);
      pollfd entry{fd, POLLOUT, 0};
      // No writability within 200 ms means the connection is still pending, so the queue is full.
      // At most 16 attempts are made before giving up.
      if (::poll(&entry, 1, 200) == 0) {
        m_full = true;
        break;
      }
    }
  }
  ~FullListener() {
    // Closing the fillers and the listener releases the queue.
    for (int fd : m_fillers) ::close(fd);
    ::close(m_listen);
  }
  bool IsFull() const { return m_full; }
  std::uint16_t Port() const { return ntohs(m_address.sin_port); }

 private:
  int m_listen = -1;
  sockaddr_in m_address{};
  std::vector<int> m_fillers;
  bool m_full = false;
};

TEST(SmtpClientTest, AConnectThatNeverCompletesEndsAtItsLimit) {
  FullListener listener;
  // Some systems do not hold back connections past the queue; the test cannot make a hanging
  // connect there and is skipped.
  if (!listener.IsFull()) GTEST_SKIP() << "the system did not hold back connections";
  auto start = Clock::now();
  bool hadConnection = true;
  EXPECT_EQ(SendOne(listener.Port(), "127.0.0.1", "ops@example.com", "On Battery", "body",
                    "ups@example.com", ShortLimits(), nullptr, &hadConnection),
            smtpTimedOut);
  // A connect that never completed does not count as a connection.
  EXPECT_FALSE(hadConnection);
  EXPECT_LT(Clock::now() - start, 20s);
}

// ---- the client's own states ------------------------------------------------

TEST(SmtpClientTest, CommandsNeedAnOpenDialogue) {
  CSmtpClient client(ShortLimits());
  // Without EstablishConnection each command is refused before anything is sent.
  EXPECT_EQ(client.Hello("x"), smtpWrongState);
  EXPECT_EQ(client.Mail("a@b"), smtpWrongState);
  EXPECT_EQ(client.Data("x", 1), smtpWrongState);
  EXPECT_EQ(client.Quit(), smtpWrongState);
}

TEST(SmtpClientTest, SetHostEndsAnOpenDialogue) {
  ScriptedSmtpServer server;
  CSmtpClient client(RoomyLimits());
  client.SetPort(server.Port());
  client.SetHost("127.0.0.1", false);
  client.SetEmailFrom("ups@example.com");
  EXPECT_EQ(client.SendMailTo("ops@example.com", "On Battery", "body"), smtpDone);
  // SendMailTo left the dialogue open, so a second connection is refused.
  EXPECT_EQ(client.EstablishConnection("127.0.0.1", "smtp", "tcp", true), smtpWrongState);
  // SetHost ends the open dialogue with QUIT, so the session is complete before the client is
  // destroyed.
  client.SetHost("127.0.0.1", false);
  Session session = OnlySession(server);
  EXPECT_EQ(session.Lines, kFullDialogue);
}

// ---- RSET, NOOP and a data answer of several lines --------------------------

// A client with an open dialogue on the server (ended by an explicit Quit:
// only SendMailTo's dialogue is ended by the destructor).
void Open(CSmtpClient& client, ScriptedSmtpServer& server) {
  // EstablishConnection only connects and reads the greeting; no HELO is sent, which is why the
  // sessions below start with RSET or NOOP.
  client.SetPort(server.Port());
  ASSERT_EQ(client.EstablishConnection("127.0.0.1", "smtp", "tcp", true), smtpDone);
  ASSERT_EQ(client.ResponseCode(), 220);
}

TEST(SmtpClientTest, ResetAndNoopSendTheirLinesAndReadTheReplies) {
  ScriptedSmtpServer server;
  server.Set("RSET", Answer::Reply("250 reset\r\n"));
  server.Set("NOOP", Answer::Reply("250 nothing done\r\n"));
  {
    CSmtpClient client(RoomyLimits());
    Open(client, server);
    EXPECT_EQ(client.Reset(), smtpDone);
    EXPECT_EQ(client.ResponseCode(), 250);
    EXPECT_EQ(client.Noop(), smtpDone);
    EXPECT_EQ(client.ResponseCode(), 250);
    EXPECT_EQ(client.Quit(), smtpDone);
  }
  Session session = OnlySession(server);
  // The explicit Quit is the last line; this dialogue never had HELO.
  EXPECT_EQ(session.Lines, (std::vector<std::string>{"RSET", "NOOP", "QUIT"}));
}

TEST(SmtpClientTest, ResetNoopAndContinueReceivingNeedAnOpenDialogue) {
  CSmtpClient client(ShortLimits());
  std::string text = "left over";
  EXPECT_EQ(client.Reset(), smtpWrongState);
  EXPECT_EQ(client.Noop(), smtpWrongState);
  EXPECT_EQ(client.ContinueReceiving(&text), smtpWrongState);
  // Even when it is refused, the output text is cleared rather than left as it was.
  EXPECT_EQ(text, "");
}

TEST(SmtpClientTest, ContinueReceivingReadsUpToTheEndMarkAndUndoesDoubledPeriods) {
  for (bool byteByByte : {false, true}) {
    ScriptedSmtpServer server;
    // After the NOOP reply comes text up to the lone "." line; lines starting with a period arrive
    // with one more period at the front.
    Answer answer = Answer::Reply(
        "250 data follows\r\n"
        "first line\r\n"
        "..starts with a period\r\n"
        "\r\n"
        ". period and blank\r\n"
        ".\r\n");
    answer.ByteByByte = byteByByte;
    server.Set("NOOP", answer);
    server.Set("RSET", Answer::Reply("250 reset\r\n"));
    {
      CSmtpClient client(RoomyLimits());
      Open(client, server);
      ASSERT_EQ(client.Noop(), smtpDone);
      EXPECT_EQ(client.ResponseCode(), 250);
      std::string text;
      EXPECT_EQ(client.ContinueReceiving(&text), smtpDone) << byteByByte;
      // One leading period is removed from each line: "..starts" becomes ".starts" and ". period"
      // becomes " period". Lines keep their CR LF, and the end mark is left out.
      EXPECT_EQ(text, "first line\r\n.starts with a period\r\n\r\n period and blank\r\n")
          << byteByByte;
      // The stream is in step again: the next reply is the next command's.
      EXPECT_EQ(client.Reset(), smtpDone);
      EXPECT_EQ(client.ResponseCode(), 250);
      EXPECT_EQ(client.Quit(), smtpDone);
    }
    Session session = OnlySession(server);
    EXPECT_EQ(session.Lines, (std::vector<std::string>{"NOOP", "RSET", "QUIT"})) << byteByByte;
  }
}

TEST(SmtpClientTest, ContinueReceivingGivesUpOnAServerThatStopsShortOfTheEnd) {
  ScriptedSmtpServer server;
  // The text never reaches its "." end mark, so ContinueReceiving waits until its limit.
  server.Set("NOOP", Answer::Reply("250 data follows\r\npart of it\r\n"));
  CSmtpClient client(ShortLimits());
  Open(client, server);
  ASSERT_EQ(client.Noop(), smtpDone);
  std::string text;
  auto started = Clock::now();
  EXPECT_EQ(client.ContinueReceiving(&text), smtpTimedOut);
  EXPECT_LT(Clock::now() - started, 20s);
  // Text received before the time-out is not handed out.
  EXPECT_EQ(text, "");
  // The dialogue was abandoned: nothing more is sent.
  EXPECT_EQ(client.Noop(), smtpWrongState);
}

}  // namespace
