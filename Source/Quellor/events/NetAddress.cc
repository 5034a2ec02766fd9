/*
 * Fills a sockaddr_in from a host and from a service or port for the mail client. SetTo resets the
 * address with Init and then stores the host's address through SetHost, which picks either the
 * dotted-address parse or the name look-up. It then stores the port. HasAddress decides the
 * result, so a missing host or a missing port gives false. The static look-ups return 0 on any
 * failure and trace it.
 */
#include "NetAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "HBT.h"

namespace {

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Null inputs are read as empty text, so each look-up below can refuse them by checking the first
// character.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

ANetAddress::~ANetAddress() = default;

void ANetAddress::Init() {
  std::memset(&m_Address, 0, sizeof m_Address);
  m_Address.sin_family = AF_INET;
}

void ANetAddress::SetHost(const char* host, bool isIP) {
  m_Address.sin_addr.s_addr = isIP ? GetHostByIP(host) : GetHostByName(host);
}

bool ANetAddress::SetTo(const char* host, const char* service, const char* protocol,
                        bool isIP) {
  host = OrEmpty(host);
  service = OrEmpty(service);
  protocol = OrEmpty(protocol);
  hbt::CDebug::Trace(hbt::levelInfo, "SMTP: SetTo: hostname:%s  service:%s  type:%s\n", host,
                     service, protocol);
  // Init clears the previous host and port, so a failed look-up leaves 0 rather than a stale
  // value.
  Init();
  SetHost(host, isIP);
  std::uint16_t port = LookupPort(service, protocol);
  // LookupPort already gives network order, which is why htons is used here too. The fallback
  // applies only when the look-up gave 0, and the prefix test also matches longer names such as
  // "smtps".
  if (port == 0 && StartsWith(service, "smtp") && StartsWith(protocol, "tcp")) port = htons(25);
  m_Address.sin_port = port;
  return HasAddress();
}

bool ANetAddress::SetTo(const char* host, std::uint16_t port, bool isIP) {
  host = OrEmpty(host);
  hbt::CDebug::Trace(hbt::levelInfo, "SMTP: SetTo: host:%s  port:%d\n", host, port);
  Init();
  SetHost(host, isIP);
  // This overload takes the port in host order; a port of 0 makes HasAddress false.
  m_Address.sin_port = htons(port);
  return HasAddress();
}

std::uint16_t ANetAddress::LookupPort(const char* service, const char* protocol) {
  service = OrEmpty(service);
  protocol = OrEmpty(protocol);
  if (*service == '\0' || *protocol == '\0') return 0;
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  if (getservbyname_r(service, protocol, &entry, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr) {
    hbt::CDebug::Trace(hbt::levelInfo, "SMTP: LookupPort Failed for: %s, %s\n", service,
                       protocol);
    return 0;
  }
  // s_port holds the port in network order inside an int, and the narrowing keeps those two bytes
  // as they are.
  return static_cast<std::uint16_t>(found->s_port);
}

in_addr_t ANetAddress::GetHostByName(const char* name) {
  name = OrEmpty(name);
  in_addr_t address = 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (*name != '\0' && getaddrinfo(name, nullptr, &hints, &found) == 0) {
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
      // The first IPv4 entry wins; later addresses of the host are never tried.
      address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
      break;
    }
    freeaddrinfo(found);
  }
  if (address == 0) hbt::CDebug::Trace(hbt::levelInfo, "SMTP: GetHostByName Failed for: %s\n", name);
  return address;
}

in_addr_t ANetAddress::GetHostByIP(const char* text) {
  text = OrEmpty(text);
  if (*text == '\0') return 0;
  in_addr address{};
  if (inet_pton(AF_INET, text, &address) != 1 || address.s_addr == 0) {
    hbt::CDebug::Trace(hbt::levelInfo, "SMTP: GetHostByIP Failed for: %s\n", text);
    return 0;
  }
  return address.s_addr;
}
