/*
 * Sends the configured add or remove message by SMTP when the firing rule, fed by the delay, asks
 * for it. SendEmail checks the server and sender first, then opens a fresh CSmtpClient for each
 * non-empty recipient. FirstFailure gathers the failures into one summary report per sending. Once
 * a connection fails or times out, the remaining recipients are skipped.
 */
#include "UPSActionSendEmail.h"

#include <string>

#include "MailMessage.h"
#include "QLRException.h"

namespace {

// "E-mail cannot be sent: %1".
constexpr int kEmailNotSent = static_cast<int>(0xc0020023u);

// The exception object exists only to report; it is never thrown.
void ReportNotSent(const std::string& why) { CQLRException(kEmailNotSent, 1, why).IfReportToLog(); }

// The first failure of a sending, kept for its single report.
struct FirstFailure {
  int Failed = 0;
  std::string Recipient;
  std::string Why;

  // Every call counts, but only the first recipient and reason are kept.
  void Note(const std::string& recipient, const std::string& why) {
    if (Failed++ == 0) {
      Recipient = recipient;
      Why = why;
    }
  }
};

}  // namespace

CUPSActionSendEmail::CUPSActionSendEmail(CEventServices& services, hbt::DWORD setupTime,
                                         int delaySeconds, Settings settings)
    : CUPSAction(services), m_Delay(setupTime, delaySeconds), m_Settings(std::move(settings)) {}

void CUPSActionSendEmail::DoAction(unsigned long now, bool active, const char*,
                                   const hbt::IDENTIFIER*) {
  bool due = m_Delay.Reached(static_cast<hbt::DWORD>(now));
  if (ApplyFiringRule(active, due) != fireNothing) SendEmail();
}

void CUPSActionSendEmail::SendEmail() {
  // Stored before it is checked, so GetSMTPServer also shows a rejected name.
  m_strServer = Services().GetSMTPAddress();
  if (m_strServer.empty()) {
    ReportNotSent("Empty SMTP Server name in ini File. Section=Server VarName=SMTP Address");
    return;
  }
  std::string why;
  // Each check runs before any connection; a failure reports once and sends nothing.
  if (!IsSafeServerName(m_strServer, &why)) {
    ReportNotSent("[Server] SMTP Address " + why);
    return;
  }
  if (!IsSafeMailAddress(m_Settings.SenderAddress, &why)) {
    ReportNotSent(m_Settings.Subject + ": sender address " + why);
    return;
  }
  const std::string& body = IsActive() ? m_Settings.MessageAdd : m_Settings.MessageRemove;

  int tried = 0;
  int skipped = 0;
  FirstFailure failure;
  bool serverDown = false;
  // Empty slots do not count in tried.
  for (const std::string& recipient : m_Settings.Recipients) {
    if (recipient.empty()) continue;
    ++tried;
    if (serverDown) {
      ++skipped;
      failure.Note(recipient, "skipped");
      continue;
    }
    if (!IsSafeMailAddress(recipient, &why)) {
      // Cut to 64 characters and passed through SafeHeaderText before going into the report; it
      // does not stop later recipients.
      failure.Note(SafeHeaderText(recipient.substr(0, 64), nullptr), "recipient address " + why);
      continue;
    }
    CSmtpClient client(m_Limits);
    client.SetPort(m_nPort);
    client.SetHost(m_strServer.c_str(), false);
    client.SetEmailFrom(m_Settings.SenderAddress.c_str());
    int result = client.SendMailTo(recipient.c_str(), m_Settings.Subject.c_str(), body.c_str());
    if (result == smtpDone) continue;
    std::string text = SmtpResultText(result);
    if (client.ResponseCode() != 0 && (result == smtpRefused || result == smtpHelloRefused)) {
      text += " (" + std::to_string(client.ResponseCode()) + ")";
    }
    failure.Note(recipient, text);
    // A refusal over a live connection keeps the others going; no connection or a timeout skips
    // the rest.
    serverDown = !client.HadConnection() || result == smtpTimedOut;
  }
  if (failure.Failed == 0) return;

  // Example: three tried, the first times out: "Subj: 3 of 3 messages not sent through <server>;
  // <first>: <text>; 2 not tried after the server failed".
  std::string report = m_Settings.Subject + ": " + std::to_string(failure.Failed) + " of " +
                       std::to_string(tried) + " messages not sent through " + m_strServer +
                       "; " + failure.Recipient + ": " + failure.Why;
  if (skipped > 0) {
    report += "; " + std::to_string(skipped) + " not tried after the server failed";
  }
  ReportNotSent(report);
}
