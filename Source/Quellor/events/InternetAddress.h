// An IPv4 address as the SNMP classes pass it: four bytes in network order.
#ifndef QUELLOR_EVENTS_INTERNETADDRESS_H
#define QUELLOR_EVENTS_INTERNETADDRESS_H

#include <cstdint>

struct InternetAddress {
  std::uint8_t Octets[4];  // most significant first, as on the wire

  bool operator==(const InternetAddress& other) const {
    return Octets[0] == other.Octets[0] && Octets[1] == other.Octets[1] &&
           Octets[2] == other.Octets[2] && Octets[3] == other.Octets[3];
  }
  bool operator!=(const InternetAddress& other) const { return !(*this == other); }
};

// 0.0.0.0: no address.
constexpr InternetAddress iaNull{{0, 0, 0, 0}};

#endif
