// The local host's own address, as the SNMP traps announce it.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "QuellorApp.h"

const unsigned char* CQuellorApp::GetServerAddress() const {
  static unsigned char address[4];
  char host[101] = {0};
  if (::gethostname(host, sizeof host - 1) != 0) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return nullptr;
  const sockaddr_in* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::memcpy(address, &first->sin_addr, sizeof address);
  ::freeaddrinfo(found);
  return address;
}
