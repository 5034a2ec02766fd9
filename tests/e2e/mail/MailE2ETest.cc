// The e-mail action and its client against aiosmtpd, an SMTP server that
// shares no code with them: what the server stores is what the action
// meant to send.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "AiosmtpdServer.h"
#include "SmtpClient.h"
#include "UPSActionSendEmail.h"
#include "UPSEvent.h"
#include "support/MailServices.h"
#include "support/ScratchDir.h"

namespace {

using namespace std::chrono_literals;
using mail_e2e::AiosmtpdServer;
using mail_e2e::StoredMail;
using quellor::test::ScratchDir;

using quellor::test::MailServices;

// The server is no part of the build: reports come out as bare codes.
class Reports : public quellor::test::MailReports {
 public:
  // The path is one the run never has, so each report is kept as its bare code in texts; the first
  // test expects none.
  Reports() : MailReports("/nonexistent/") {}
};

// Generous limits: the server is a Python process on a loaded machine;
// they only keep a broken run from hanging.
CSmtpClient::Limits Limits() {
  CSmtpClient::Limits limits;
  limits.Connect = 5s;
  limits.Reply = 10s;
  limits.Dialogue = 20s;
  return limits;
}

// The asctime layout without its newline: weekday, month, a day padded with a blank, the time and
// a four-digit year; regex_match must cover the whole header.
const std::regex kDateForm(
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}");

class MailE2ETest : public ::testing::Test {
 protected:
  // GTEST_SKIP leaves SetUp, and gtest then skips the test body, so server stays null only in a
  // test that never runs.
  void SetUp() override {
    std::string python = mail_e2e::FindAiosmtpdPython();
    if (python.empty()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    server = std::make_unique<AiosmtpdServer>(python, dir.Path());
  }

  // Declared before server, so it is destroyed after it: the server process is stopped before its
  // maildir's directory goes away.
  ScratchDir dir{"mail-e2e"};
  std::unique_ptr<AiosmtpdServer> server;
};

TEST_F(MailE2ETest, AnAlarmMailsEveryRecipientWhenItComesAndWhenItGoes) {
  // Recipient1 is left out on purpose: the two recipients found, 0 and 2, show a gap in the
  // numbering does not end the list.
  dir.Write("Quellor.ini",
            "[On Battery]\n"
            "Logging_Enabled=false\n"
            "SendEmail_Enabled=true\n"
            "SendEmail_Delay=0\n"
            "SendEmail_MessageAdd=utility power failed\n"
            "SendEmail_MessageRemove=utility power restored\n"
            "SendEmail_SenderAddress=ups@example.com\n"
            "SendEmail_Recipient0=ops@example.com\n"
            "SendEmail_Recipient2=admin@example.org\n");
  MailServices services;
  Reports reports;
  CUPSEvent event(services);
  ASSERT_TRUE(event.Setup(1000, dir.File("Quellor.ini").c_str(), "On Battery"));
  ASSERT_EQ(event.GetActions().size(), 1u);
  auto* mail = dynamic_cast<CUPSActionSendEmail*>(event.GetActions()[0].get());
  ASSERT_NE(mail, nullptr);
  mail->SetServerPort(server->Port());
  mail->SetLimits(Limits());

  // Present at 1000 adds the alarm, present again at 2000 sends nothing, absent at 3000 removes
  // it: 2 recipients times 2 messages makes 4.
  event.ProcessActions(1000, true, nullptr);
  event.ProcessActions(2000, true, nullptr);  // no repeat while present
  event.ProcessActions(3000, false, nullptr);
  std::vector<StoredMail> mails = server->WaitForMails(4);
  // WaitForMails reads every stored file, so a fifth mail that arrived in time fails this check.
  ASSERT_EQ(mails.size(), 4u) << server->Log();
  EXPECT_TRUE(reports.texts.empty());

  // A multiset, because the order the maildir lists files is not fixed, and a duplicate mail still
  // shows up here.
  std::multiset<std::string> seen;
  for (const StoredMail& stored : mails) {
    std::string to = stored.Header("To");
    EXPECT_EQ(stored.Header("X-RcptTo"), to);  // header and envelope agree
    EXPECT_EQ(stored.Header("From"), "ups@example.com");
    EXPECT_EQ(stored.Header("X-MailFrom"), "ups@example.com");
    EXPECT_EQ(stored.Header("Subject"), "On Battery");
    EXPECT_TRUE(std::regex_match(stored.Header("Date"), kDateForm)) << stored.Header("Date");
    seen.insert(to + " | " + stored.Body);
  }
  EXPECT_EQ(seen, (std::multiset<std::string>{
                      "ops@example.com | On Battery: utility power failed\n",
                      "ops@example.com | On Battery: utility power restored\n",
                      "admin@example.org | On Battery: utility power failed\n",
                      "admin@example.org | On Battery: utility power restored\n"}));
}

TEST_F(MailE2ETest, BodyLinesWithPeriodsArriveAsWritten) {
  // A line that is just "." would end the DATA section unless the client doubles each leading
  // period, and the server strips it again.
  const std::string body = ".\n..\n.hidden\nmiddle . line\n\nlast";
  CSmtpClient client(Limits());
  client.SetPort(server->Port());
  client.SetHost("127.0.0.1", false);
  client.SetEmailFrom("ups@example.com");
  ASSERT_EQ(client.SendMailTo("ops@example.com", "Low Battery", body.c_str()), smtpDone)
      << server->Log();
  EXPECT_EQ(client.Quit(), smtpDone);
  std::vector<StoredMail> mails = server->WaitForMails(1);
  ASSERT_EQ(mails.size(), 1u) << server->Log();
  // The server stores LF line ends, so the unterminated last line comes back with one.
  EXPECT_EQ(mails[0].Body, body + "\n");
  EXPECT_EQ(mails[0].Header("Subject"), "Low Battery");
}

TEST_F(MailE2ETest, AnInjectedRecipientNeverReachesTheServer) {
  CSmtpClient client(Limits());
  client.SetPort(server->Port());
  client.SetHost("127.0.0.1", false);
  client.SetEmailFrom("ups@example.com");
  // A CR in the recipient is refused with smtpBadText, and no mail results from it; the single
  // stored mail below is the second send.
  EXPECT_EQ(client.SendMailTo("ops@example.com\rRCPT TO: <evil@example.com>", "On Battery",
                              "body"),
            smtpBadText);
  ASSERT_EQ(client.SendMailTo("ops@example.com", "On Battery\r\nBcc: evil@example.com", "body"),
            smtpDone);
  client.Quit();
  std::vector<StoredMail> mails = server->WaitForMails(1);
  ASSERT_EQ(mails.size(), 1u) << server->Log();
  EXPECT_EQ(mails[0].Header("X-RcptTo"), "ops@example.com");
  EXPECT_EQ(mails[0].Header("Bcc"), "");
  // The CR and the LF in the subject each became a blank, so the Bcc text stays inside the Subject
  // header.
  EXPECT_EQ(mails[0].Header("Subject"), "On Battery  Bcc: evil@example.com");
}

}  // namespace
