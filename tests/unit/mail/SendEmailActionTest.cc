// The e-mail action: when it sends, to whom, what, and how it reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EventKeys.h"
#include "ScriptedSmtpServer.h"
#include "UPSActionSendEmail.h"
#include "UPSEvent.h"
#include "support/DaemonLauncher.h"
#include "support/MailServices.h"
#include "support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;
using mail_test::Answer;
using mail_test::ScriptedSmtpServer;
using mail_test::Session;
using quellor::test::ScratchDir;

using quellor::test::MailServices;

// The reports shown to users, with the texts of the built "messages" file.
class Reports : public quellor::test::MailReports {
 public:
  // MailReports is given the binary directory with a trailing slash, so it gets a path prefix
  // rather than a bare directory name; the tests below compare the recorded texts against exact
  // wording.
  Reports() : MailReports(quellor::test::BinDir() + "/") {}
};

// Short enough that a silent server costs a test little, long enough that
// no load on the machine makes the scripted server's answers late.
CSmtpClient::Limits ShortLimits() {
  // Connect and Reply bound each single wait, and Dialogue bounds a whole dialogue; a silent
  // server therefore costs about one Reply limit per sending.
  CSmtpClient::Limits limits;
  limits.Connect = 3s;
  limits.Reply = 3s;
  limits.Dialogue = 20s;
  return limits;
}

CUPSActionSendEmail::Settings OnBattery(std::vector<std::string> recipients) {
  CUPSActionSendEmail::Settings settings;
  settings.MessageAdd = "On Battery: power lost";
  settings.MessageRemove = "On Battery: power back";
  settings.SenderAddress = "ups@example.com";
  settings.Subject = "On Battery";
  // Recipients has a fixed number of slots: entries past its size are dropped, and slots past the
  // given list keep their default value.
  for (std::size_t i = 0; i < recipients.size() && i < settings.Recipients.size(); ++i) {
    settings.Recipients[i] = recipients[i];
  }
  return settings;
}

std::unique_ptr<CUPSActionSendEmail> MakeAction(MailServices& services, ScriptedSmtpServer& server,
                                                std::vector<std::string> recipients,
                                                int delaySeconds = 0) {
  // The 1000 here is the same first argument CUPSEvent::Setup gets in the event tests below;
  // delaySeconds is the wait between the alarm and the first mail.
  auto action = std::make_unique<CUPSActionSendEmail>(services, 1000, delaySeconds,
                                                      OnBattery(std::move(recipients)));
  // The scripted server listens on a port chosen at start, so the action has to be pointed at it.
  action->SetServerPort(server.Port());
  action->SetLimits(ShortLimits());
  return action;
}

std::string RecipientOf(const Session& session) {
  for (const std::string& line : session.Lines) {
    // "RCPT TO: <" is 10 characters, and the length less 11 also drops the closing ">": "RCPT TO:
    // <a@b>" (14 characters) gives substr(10, 3), which is "a@b". A session that never reached
    // RCPT yields "".
    if (line.rfind("RCPT TO: <", 0) == 0) return line.substr(10, line.size() - 11);
  }
  return "";
}

std::string BodyOf(const Session& session) {
  if (session.Messages.empty()) return "";
  const std::string& text = session.Messages[0];
  // The body follows the first blank line, which ends the headers; only the session's first
  // message is looked at.
  return text.substr(text.find("\r\n\r\n") + 4);
}

TEST(SendEmailActionTest, MailsWhenDueAndAgainWhenTheAlarmClears) {
  ScriptedSmtpServer server;
  MailServices services;
  Reports reports;
  auto action = MakeAction(services, server, {"ops@example.com"}, 10);
  // Times are in milliseconds. With a 10 s delay, the alarm raised at 1000 is due at 11000, so the
  // call at 10999 sends nothing and the call at 11000 sends.
  action->DoAction(1000, true, "On Battery", nullptr);
  action->DoAction(10999, true, "On Battery", nullptr);
  EXPECT_EQ(server.ConnectionCount(), 0u);
  action->DoAction(11000, true, "On Battery", nullptr);
  // Calls while the alarm stays active after the mail went out add no dialogue; only the clearing
  // at 13000 adds the second one.
  action->DoAction(12000, true, "On Battery", nullptr);
  action->DoAction(13000, false, "On Battery", nullptr);
  ASSERT_TRUE(server.WaitForSessions(2));
  std::vector<Session> sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(BodyOf(sessions[0]), "On Battery: power lost\r\n");
  EXPECT_EQ(BodyOf(sessions[1]), "On Battery: power back\r\n");
  EXPECT_NE(sessions[0].Messages[0].find("\r\nSubject:On Battery\r\n"), std::string::npos);
  // The server address is read at each sending, once for the alarm and once for its clearing, not
  // when the action is built.
  EXPECT_EQ(services.addressReads, 2);  // read afresh at every sending
  EXPECT_TRUE(reports.texts.empty());
}

TEST(SendEmailActionTest, AnAlarmGoneBeforeTheDelaySendsNothing) {
  ScriptedSmtpServer server;
  MailServices services;
  auto action = MakeAction(services, server, {"ops@example.com"}, 10);
  action->DoAction(1000, true, "On Battery", nullptr);
  // Clearing at 5000 comes before the due time of 11000, so neither the alarm mail nor the
  // clearing mail goes out.
  action->DoAction(5000, false, "On Battery", nullptr);
  // The pause gives a stray connection time to show up before the count is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.ConnectionCount(), 0u);
  // No address read means no sending even began.
  EXPECT_EQ(services.addressReads, 0);
}

TEST(SendEmailActionTest, OneDialoguePerRecipientInIndexOrder) {
  ScriptedSmtpServer server;
  MailServices services;
  Reports reports;
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("ops" + std::to_string(i) + "@example.com");
  // SendEmail sends at once whatever the delay; the temporary action is gone by the next
  // statement, yet all ten sessions have to arrive.
  MakeAction(services, server, ten)->SendEmail();
  ASSERT_TRUE(server.WaitForSessions(10));
  std::vector<Session> sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(RecipientOf(sessions[i]), ten[i]);
    EXPECT_EQ(sessions[i].Lines.back(), "QUIT");
    EXPECT_EQ(sessions[i].Messages.size(), 1u);
  }
  EXPECT_TRUE(reports.texts.empty());
}

TEST(SendEmailActionTest, EmptyRecipientsAreLeftOut) {
  ScriptedSmtpServer server;
  MailServices services;
  MakeAction(services, server, {"first@example.com", "", "third@example.com"})->SendEmail();
  ASSERT_TRUE(server.WaitForSessions(2));
  // The pause lets a third, unwanted session for the empty slot arrive before the count is
  // checked.
  std::this_thread::sleep_for(100ms);
  std::vector<Session> sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(RecipientOf(sessions[0]), "first@example.com");
  EXPECT_EQ(RecipientOf(sessions[1]), "third@example.com");
}

TEST(SendEmailActionTest, NoServerNameIsReportedOncePerSending) {
  ScriptedSmtpServer server;
  MailServices services;
  services.smtpAddress = "";
  Reports reports;
  std::vector<std::string> ten(10, "ops@example.com");
  auto action = MakeAction(services, server, ten);
  action->DoAction(1000, true, "On Battery", nullptr);
  action->DoAction(2000, false, "On Battery", nullptr);
  // Ten recipients but only two reports: a missing server name stops each sending once, for the
  // alarm and for its clearing.
  ASSERT_EQ(reports.texts.size(), 2u);
  EXPECT_EQ(reports.texts[0],
            "Error: E-mail cannot be sent: Empty SMTP Server name in ini File. Section=Server "
            "VarName=SMTP Address\n");
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(SendEmailActionTest, ARefusedRecipientIsReportedOnceAndTheOthersStillGetMail) {
  ScriptedSmtpServer server;
  // The argument is the rest of the command line after the verb, so only this one recipient's RCPT
  // is refused.
  server.SetScript([](const std::string& stage, const std::string& argument) {
    if (stage == "CONNECT") return Answer::Reply("220 ready\r\n");
    if (stage == "DATA") return Answer::Reply("354 go\r\n");
    if (stage == "QUIT") return Answer::Reply("221 bye\r\n");
    if (stage == "RCPT" && argument == "TO: <nobody@example.com>")
      return Answer::Reply("550 no such user\r\n");
    return Answer::Reply("250 ok\r\n");
  });
  MailServices services;
  Reports reports;
  MakeAction(services, server, {"a@example.com", "nobody@example.com", "c@example.com"})
      ->SendEmail();
  ASSERT_TRUE(server.WaitForSessions(3));
  std::vector<Session> sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].Messages.size(), 1u);
  // The refused recipient's dialogue ends before DATA, so its session holds no message.
  EXPECT_EQ(sessions[1].Messages.size(), 0u);
  EXPECT_EQ(sessions[2].Messages.size(), 1u);
  // A single summary report per sending counts the failures ("1 of 3") and names each failed
  // recipient with the server's code.
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_EQ(reports.texts[0],
            "Error: E-mail cannot be sent: On Battery: 1 of 3 messages not sent through "
            "127.0.0.1; nobody@example.com: refused by the server (550)\n");
}

TEST(SendEmailActionTest, AServerThatDoesNotAnswerIsNotTriedForTheOtherRecipients) {
  ScriptedSmtpServer server;
  // A silent greeting makes the first dialogue time out; the action then gives up on the server
  // instead of trying the other two.
  server.Set("CONNECT", Answer::Silent());
  MailServices services;
  Reports reports;
  MakeAction(services, server, {"a@example.com", "b@example.com", "c@example.com"})->SendEmail();
  std::this_thread::sleep_for(100ms);
  // One connection for three recipients shows that the other two were never attempted.
  EXPECT_EQ(server.ConnectionCount(), 1u);
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_EQ(reports.texts[0],
            "Error: E-mail cannot be sent: On Battery: 3 of 3 messages not sent through "
            "127.0.0.1; a@example.com: no answer in time; 2 not tried after the server "
            "failed\n");
}

TEST(SendEmailActionTest, UnsafeAddressesAreRefusedAndReported) {
  ScriptedSmtpServer server;
  MailServices services;
  Reports reports;
  // The second address would inject a second RCPT line; it is refused before any connection, and
  // the others still get mail.
  MakeAction(services, server,
             {"a@example.com", "b@example.com\rRCPT TO: <evil@example.com>", "c@example.com"})
      ->SendEmail();
  ASSERT_TRUE(server.WaitForSessions(2));
  std::this_thread::sleep_for(100ms);
  std::vector<Session> sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(RecipientOf(sessions[0]), "a@example.com");
  EXPECT_EQ(RecipientOf(sessions[1]), "c@example.com");
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_NE(reports.texts[0].find("recipient address holds a line break"), std::string::npos);
  // The report must not carry the raw carriage return of the refused address.
  EXPECT_EQ(reports.texts[0].find('\r'), std::string::npos);

  // A bad sender or server name stops the whole sending before any dialogue.
  auto badSender = MakeAction(services, server, {"a@example.com"});
  CUPSActionSendEmail::Settings settings = OnBattery({"a@example.com"});
  settings.SenderAddress = "ups@example.com\r\nBcc:evil@example.com";
  // A sender with CR LF stops this sending before any connection, so the connection count stays at
  // the two from above.
  CUPSActionSendEmail withBadSender(services, 1000, 0, settings);
  withBadSender.SetServerPort(server.Port());
  withBadSender.SendEmail();
  // The address is read afresh at each sending, so changing it after badSender was built still
  // takes effect and stops that sending too.
  services.smtpAddress = "127.0.0.1\rQUIT";
  badSender->SendEmail();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server.ConnectionCount(), 2u);
  // One report for the bad recipient, then one for each stopped sending.
  EXPECT_EQ(reports.texts.size(), 3u);
}

// The action as an event section sets it up.
TEST(SendEmailActionTest, AnEventSectionSetsTheActionUp) {
  // Only slots 0 and 9 are set, so the alarm and its clearing each give two dialogues: four
  // sessions in slot order.
  ScratchDir dir("mailevent");
  dir.Write("Quellor.ini",
            "[On Battery]\n"
            "Logging_Enabled=false\n"
            "SendEmail_Enabled=true\n"
            "SendEmail_Delay=0\n"
            "SendEmail_MessageAdd=running on battery\n"
            "SendEmail_MessageRemove=line power is back\n"
            "SendEmail_SenderAddress=ups@example.com\n"
            "SendEmail_Recipient0=first@example.com\n"
            "SendEmail_Recipient9=last@example.com\n");
  ScriptedSmtpServer server;
  MailServices services;
  Reports reports;
  CUPSEvent event(services);
  ASSERT_TRUE(event.Setup(1000, dir.File("Quellor.ini").c_str(), "On Battery"));
  ASSERT_EQ(event.GetActions().size(), 1u);
  auto* mail = dynamic_cast<CUPSActionSendEmail*>(event.GetActions()[0].get());
  ASSERT_NE(mail, nullptr);
  mail->SetServerPort(server.Port());
  mail->SetLimits(ShortLimits());

  // SendEmail_Delay=0 makes the alarm due at once, so mail goes out within this call.
  event.ProcessActions(1000, true, nullptr);
  event.ProcessActions(2000, false, nullptr);
  ASSERT_TRUE(server.WaitForSessions(4));
  std::vector<Session> sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 4u);
  EXPECT_EQ(RecipientOf(sessions[0]), "first@example.com");
  EXPECT_EQ(RecipientOf(sessions[1]), "last@example.com");
  // The section name is put in front of the configured text: "running on battery" becomes "On
  // Battery: running on battery".
  EXPECT_EQ(BodyOf(sessions[0]), "On Battery: running on battery\r\n");
  EXPECT_EQ(BodyOf(sessions[3]), "On Battery: line power is back\r\n");
  // No Subject key is given, yet the subject reads On Battery.
  EXPECT_NE(sessions[2].Messages[0].find("\r\nSubject:On Battery\r\n"), std::string::npos);
  EXPECT_NE(sessions[2].Messages[0].find("From:ups@example.com\r\n"), std::string::npos);
  EXPECT_TRUE(reports.texts.empty());
}

TEST(SendEmailActionTest, AnEventWithMailOffHasNoMailAction) {
  ScratchDir dir("mailevent");
  dir.Write("Quellor.ini",
            "[On Battery]\nLogging_Enabled=false\nSendEmail_Enabled=True\n"
            "SendEmail_Recipient0=a@example.com\n");
  MailServices services;
  CUPSEvent event(services);
  // Here the value is True rather than true, and it counts as mail off; with logging off as well,
  // the section has no action and Setup fails.
  EXPECT_FALSE(event.Setup(1000, dir.File("Quellor.ini").c_str(), "On Battery"));
}

}  // namespace
