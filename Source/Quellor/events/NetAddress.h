// An IPv4 socket address for the mail client, filled from the configured
// server name and a service name or port number.
//
// Only forward look-ups are made: a dotted address is used as it is, and a
// host name is resolved with getaddrinfo. The resolver may block for its
// own configured time-outs (resolv.conf); nothing here can bound it
// further without a thread, so the client keeps to one look-up per
// dialogue. An address of 0.0.0.0 means "unknown" and is never connected
// to (on Linux it would reach the local host instead).
#ifndef QUELLOR_EVENTS_NETADDRESS_H
#define QUELLOR_EVENTS_NETADDRESS_H

#include <netinet/in.h>

#include <cstdint>

class ANetAddress {
 public:
  ANetAddress() { Init(); }
  virtual ~ANetAddress();

  // Zero, Internet family.
  void Init();

  // The address from host (a dotted address when isIP, else a name) and
  // the port of service/protocol; "smtp"/"tcp" falls back to port 25 when
  // the service data base lacks it. True when both are known.
  bool SetTo(const char* host, const char* service, const char* protocol, bool isIP);
  // The same with a port number in host order.
  bool SetTo(const char* host, std::uint16_t port, bool isIP);

  // The port of service/protocol in network order; 0 when either is empty
  // or the service is unknown.
  static std::uint16_t LookupPort(const char* service, const char* protocol);
  // The first IPv4 address of the named host in network order; 0 when the
  // name is empty or not found.
  static in_addr_t GetHostByName(const char* name);
  // The dotted address in network order; 0 when the text is not one.
  static in_addr_t GetHostByIP(const char* text);

  bool HasAddress() const { return m_Address.sin_addr.s_addr != 0 && m_Address.sin_port != 0; }
  const sockaddr_in& Address() const { return m_Address; }

 private:
  void SetHost(const char* host, bool isIP);

  sockaddr_in m_Address;
};

#endif
