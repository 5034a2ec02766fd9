// The e-mail action: a short notice to each of up to ten recipients when
// the alarm has lasted for the delay, and another when it clears after
// that. The subject is the alarm's name; the body is the add or the remove
// message (each already "<name>: <configured text>").
//
// The mail server is [Server] "SMTP Address", read afresh at every sending.
// Each recipient gets a dialogue of its own, in index order. Failures are
// reported once per sending (code 0xc0020023, "E-mail cannot be sent"); a
// server that cannot be reached or does not answer in time is not tried
// again for the remaining recipients of that sending, since they would
// only hold up the daemon's main loop once per recipient.
#ifndef QUELLOR_EVENTS_UPSACTIONSENDEMAIL_H
#define QUELLOR_EVENTS_UPSACTIONSENDEMAIL_H

#include <array>
#include <cstdint>
#include <string>

#include "SmtpClient.h"
#include "UPSAction.h"

class CUPSActionSendEmail : public CUPSAction {
 public:
  static constexpr int kRecipientCount = 10;

  struct Settings {
    std::string MessageAdd;     // already "<name>: ..."
    std::string MessageRemove;  // already "<name>: ..."
    std::string SenderAddress;
    std::string Subject;
    std::array<std::string, kRecipientCount> Recipients;
  };

  CUPSActionSendEmail(CEventServices& services, hbt::DWORD setupTime, int delaySeconds,
                      Settings settings);
  void DoAction(unsigned long now, bool active, const char* name,
                const hbt::IDENTIFIER* id) override;

  // Sends the add or the remove message, after the stored active flag.
  virtual void SendEmail();

  // For a server on another port than the "smtp" service's, and for
  // shorter time limits.
  void SetServerPort(std::uint16_t port) { m_nPort = port; }
  void SetLimits(const CSmtpClient::Limits& limits) { m_Limits = limits; }

  // The server name stored by the last sending.
  const std::string& GetSMTPServer() const { return m_strServer; }

 private:
  CActionDelay m_Delay;
  Settings m_Settings;
  std::string m_strServer;
  std::uint16_t m_nPort = 0;
  CSmtpClient::Limits m_Limits;
};

#endif
