// The local host's own address, as the SNMP traps announce it and the
// status page shows it.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "HBT.h"
#include "QuellorApp.h"

namespace {

// A name look-up cannot be bounded from this thread, and the status page
// asks on every view: the answer (or its failure) is kept for a minute, so
// a slow resolver holds the loop at most once a minute instead of once per
// request.
constexpr hbt::DWORD kAddressKeptMs = 60000;

bool LookUpServerAddress(unsigned char (&address)[4]) {
  char host[101] = {0};
  if (::gethostname(host, sizeof host - 1) != 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  const sockaddr_in* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  std::memcpy(address, &first->sin_addr, sizeof address);
  ::freeaddrinfo(found);
  return true;
}

}  // namespace

const unsigned char* CQuellorApp::GetServerAddress() const {
  static unsigned char address[4];
  static bool known = false;
  static bool looked = false;
  static hbt::DWORD lookedAt = 0;
  const hbt::DWORD now = hbt::GetMillSecCount();
  if (!looked || now - lookedAt >= kAddressKeptMs) {
    known = LookUpServerAddress(address);
    looked = true;
    lookedAt = now;
  }
  return known ? address : nullptr;
}
