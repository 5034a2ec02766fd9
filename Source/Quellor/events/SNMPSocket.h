// The UDP and name services the SNMP trap agent uses.
//
// Name look-ups never hold the caller longer than it allows: a dotted
// address is read as it stands, without asking any name service, and a
// name is looked up on a helper thread that the caller stops waiting for at
// its deadline (the look-up then finishes, or fails, on its own and is
// dropped). At most a few look-ups are left running this way at once;
// beyond that new ones fail at once.
#ifndef QUELLOR_EVENTS_SNMPSOCKET_H
#define QUELLOR_EVENTS_SNMPSOCKET_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "InternetAddress.h"

// One datagram to send. 1,172 bytes is the largest trap.
struct Datagram {
  static constexpr unsigned kMaxData = 1172;

  InternetAddress Address = iaNull;
  std::uint16_t Port = 0;  // host order
  std::uint32_t Length = 0;
  std::uint8_t Data[kMaxData] = {};
};

// How long GetAddress waits for a name.
constexpr std::chrono::milliseconds kDefaultLookupTime{2000};

// The first IPv4 address of name. Dotted addresses ("192.0.2.7") are read
// as they are; anything else is looked up by name, for at most
// kDefaultLookupTime. False when there is none in time.
bool GetAddress(const char* name, InternetAddress& address);
// The system's host name, cut to size - 1 bytes.
bool GetHostName(char* buffer, int size);
// Binds the socket to address:port (port in host order; null address: any).
bool BindSocket(int fd, unsigned short port, const InternetAddress* address);
// Switches the socket's non-blocking mode off (blocking true) or on.
bool SetSocketBlocking(int fd, bool blocking);
// One sendto of the datagram; true when every byte went.
bool WriteSocket(int fd, const Datagram& datagram);
void CloseSocket(int fd);

// One name look-up that runs while the caller does other work.
class CHostLookup {
 public:
  // Starts the look-up of name (a dotted address is read at once).
  explicit CHostLookup(const std::string& name);
  ~CHostLookup();

  CHostLookup(const CHostLookup&) = delete;
  CHostLookup& operator=(const CHostLookup&) = delete;
  CHostLookup(CHostLookup&&) noexcept;
  CHostLookup& operator=(CHostLookup&&) noexcept;

  // Waits until the look-up ends or the deadline passes; true with the
  // address when it found one in time.
  bool Wait(std::chrono::steady_clock::time_point deadline, InternetAddress& address);

  const std::string& GetName() const { return m_strName; }

 private:
  struct State;
  std::string m_strName;
  std::shared_ptr<State> m_State;
};

// How names are looked up: true with the first IPv4 address. It runs on a
// helper thread. For tests; an empty function restores the system's
// resolver.
typedef std::function<bool(const std::string& name, InternetAddress& address)> HostResolver;
void SetHostResolver(HostResolver resolver);

// Look-ups left running past their caller's deadline that are still going.
int GetAbandonedLookupCount();

#endif
