// A socket of the mail client whose every operation ends by a deadline.
//
// The daemon runs on one thread and must keep acting during a power
// failure, so nothing here waits on the network without a bound: the
// socket is non-blocking, connect waits in poll until its deadline, and
// each send and receive polls for readiness first. Results are those of
// SmtpResult.h (0, smtpTimedOut, smtpNoAddress, or -1 with errno traced).
#ifndef QUELLOR_EVENTS_NETENDPOINT_H
#define QUELLOR_EVENTS_NETENDPOINT_H

#include <cstddef>
#include <cstdint>

#include "NetAddress.h"
#include "NetDeadline.h"

class ANetEndpoint : public ANetAddress {
 public:
  // type: SOCK_STREAM for mail.
  explicit ANetEndpoint(int type) : m_nType(type) {}
  // Shuts a held socket down in both directions and closes it.
  ~ANetEndpoint() override;

  ANetEndpoint(const ANetEndpoint&) = delete;
  ANetEndpoint& operator=(const ANetEndpoint&) = delete;

  // Closes a held socket and opens a new one (non-blocking, close-on-exec).
  int InitCheck();

  // SetTo, then connect by the deadline. A host that cannot be resolved
  // gives smtpNoAddress without any connection attempt.
  int Connect(const char* host, const char* service, const char* protocol, bool isIP,
              const CNetDeadline& deadline);
  int Connect(const char* host, std::uint16_t port, bool isIP, const CNetDeadline& deadline);

  // Sends all length bytes by the deadline (traced as text).
  int Send(const char* buffer, std::size_t length, const CNetDeadline& deadline);
  // Waits until bytes arrive and takes up to length of them: their count,
  // 0 when the peer has closed, or a negative result.
  long Receive(char* buffer, std::size_t length, const CNetDeadline& deadline);

  void Close();
  bool IsOpen() const { return m_nSocket >= 0; }

 private:
  int ConnectToAddress(const char* host, const CNetDeadline& deadline);
  // 0 when the socket is ready for events, smtpTimedOut, or -1.
  int WaitFor(short events, const CNetDeadline& deadline, const char* what);

  int m_nType;
  int m_nSocket = -1;
};

#endif
