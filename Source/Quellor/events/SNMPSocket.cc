/*
 * Gives the trap sender its UDP helpers and a name look-up that a caller can stop waiting for.
 * CHostLookup keeps its result in a State shared with a detached helper thread. The thread fills
 * it under the State's mutex and signals Done, while Wait sleeps on that signal until the
 * deadline. A lookup destroyed before its thread ends marks the State abandoned and counts it in
 * g_nAbandoned, and the thread uncounts it when it finishes, which caps the threads left running.
 * The resolver is taken once at start: the one given to SetHostResolver, or getaddrinfo.
 */
#include "SNMPSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "HBT.h"

namespace {

// Names nobody waits for any more may still hold a thread each; past this
// many a new look-up fails at once rather than pile up threads while the
// name service is down.
constexpr int kMaxAbandonedLookups = 8;

// Raised by a lookup's destructor and lowered by its thread when that thread finishes.
std::atomic<int> g_nAbandoned{0};

std::mutex g_ResolverMutex;
// Guarded by g_ResolverMutex; an empty function means the system resolver is used.
HostResolver g_Resolver;

bool SystemResolve(const std::string& name, InternetAddress& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* result = nullptr;
  // The AF_INET hint limits results to IPv4. SOCK_DGRAM keeps one entry per address instead of one
  // per socket type.
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return false;
  bool found = false;
  // The loop stops at the first IPv4 entry, so only the first address is returned.
  for (addrinfo* entry = result; entry != nullptr && !found; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    // s_addr is in network order, so Octets[0] receives the first dotted number.
    std::memcpy(address.Octets, &in->sin_addr.s_addr, sizeof address.Octets);
    found = true;
  }
  ::freeaddrinfo(result);
  return found;
}

// Returning a copy lets the helper thread call the resolver without holding g_ResolverMutex.
HostResolver CurrentResolver() {
  std::lock_guard<std::mutex> lock(g_ResolverMutex);
  if (g_Resolver) return g_Resolver;
  return SystemResolve;
}

bool ParseDotted(const std::string& text, InternetAddress& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  std::memcpy(address.Octets, &parsed.s_addr, sizeof address.Octets);
  return true;
}

}  // namespace

struct CHostLookup::State {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  bool Found = false;
  bool Abandoned = false;
  InternetAddress Address = iaNull;
};

CHostLookup::CHostLookup(const std::string& name)
    : m_strName(name), m_State(std::make_shared<State>()) {
  State& state = *m_State;
  // An empty name ends at once without an address, so Wait returns false.
  if (name.empty()) {
    state.Finished = true;
    return;
  }
  if (ParseDotted(name, state.Address)) {
    state.Finished = state.Found = true;
    return;
  }
  // Only names start a thread, so the cap applies only to them; a skipped look-up ends as not
  // found.
  if (g_nAbandoned.load() >= kMaxAbandonedLookups) {
    hbt::CDebug::Trace(hbt::levelWarn, "SNMP: too many name look-ups still running; %s skipped\n",
                       name.c_str());
    state.Finished = true;
    return;
  }
  try {
    // The thread holds its own reference to the State, so the State outlives this CHostLookup;
    // name and resolver are captured by value for the same reason.
    std::thread([shared = m_State, name, resolver = CurrentResolver()] {
      InternetAddress address = iaNull;
      bool found = resolver(name, address);
      std::lock_guard<std::mutex> lock(shared->Mutex);
      shared->Found = found;
      shared->Address = address;
      shared->Finished = true;
      // Only a look-up already given up was counted, so only that one is uncounted. This line and
      // the destructor both run under the State mutex, so each abandoned look-up is counted once
      // and uncounted once.
      if (shared->Abandoned) --g_nAbandoned;
      shared->Done.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    hbt::CDebug::Trace(hbt::levelWarn, "SNMP: cannot look up %s: %s\n", name.c_str(), error.what());
    state.Finished = true;
  }
}

CHostLookup::~CHostLookup() {
  // A moved-from lookup has no State and nothing to give up.
  if (!m_State) return;
  std::lock_guard<std::mutex> lock(m_State->Mutex);
  if (!m_State->Finished && !m_State->Abandoned) {
    m_State->Abandoned = true;
    ++g_nAbandoned;
  }
}

CHostLookup::CHostLookup(CHostLookup&&) noexcept = default;

CHostLookup& CHostLookup::operator=(CHostLookup&& other) noexcept {
  if (this != &other) {
    // Moving the old state into a local lets its destructor abandon a running look-up, just as
    // destroying this object would.
    CHostLookup dropped(std::move(*this));
    m_strName = std::move(other.m_strName);
    m_State = std::move(other.m_State);
  }
  return *this;
}

bool CHostLookup::Wait(std::chrono::steady_clock::time_point deadline, InternetAddress& address) {
  if (!m_State) return false;
  std::unique_lock<std::mutex> lock(m_State->Mutex);
  // The predicate guards against spurious wake-ups. At the deadline the lock is taken again and
  // Finished is checked once more.
  m_State->Done.wait_until(lock, deadline, [this] { return m_State->Finished; });
  // A thread that finishes after the deadline still fills the State, but this call has already
  // returned false.
  if (!m_State->Finished || !m_State->Found) return false;
  address = m_State->Address;
  return true;
}

void SetHostResolver(HostResolver resolver) {
  std::lock_guard<std::mutex> lock(g_ResolverMutex);
  g_Resolver = std::move(resolver);
}

int GetAbandonedLookupCount() { return g_nAbandoned.load(); }

bool GetAddress(const char* name, InternetAddress& address) {
  if (name == nullptr) return false;
  CHostLookup lookup(name);
  return lookup.Wait(std::chrono::steady_clock::now() + kDefaultLookupTime, address);
}

bool GetHostName(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return false;
  if (::gethostname(buffer, static_cast<std::size_t>(size)) != 0) return false;
  // A cut-off name need not be terminated by gethostname, so the last byte is set to zero; e.g.
  // size 5 leaves at most four characters.
  buffer[size - 1] = '\0';
  return true;
}

bool BindSocket(int fd, unsigned short port, const InternetAddress* address) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  // Without an address, sin_addr stays zero from value initialisation, which is INADDR_ANY and
  // binds every interface.
  if (address != nullptr) std::memcpy(&local.sin_addr.s_addr, address->Octets, 4);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool SetSocketBlocking(int fd, bool blocking) {
  int nonBlocking = blocking ? 0 : 1;
  // FIONBIO takes a nonzero int to turn non-blocking mode on and zero to turn it off.
  return ::ioctl(fd, FIONBIO, &nonBlocking) == 0;
}

bool WriteSocket(int fd, const Datagram& datagram) {
  if (datagram.Length > Datagram::kMaxData) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(datagram.Port);
  std::memcpy(&peer.sin_addr.s_addr, datagram.Address.Octets, 4);
  // A send that writes fewer bytes than the datagram holds counts as a failure, the same as an
  // error.
  ssize_t sent = ::sendto(fd, datagram.Data, datagram.Length, MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  return sent >= 0 && static_cast<std::uint32_t>(sent) == datagram.Length;
}

void CloseSocket(int fd) {
  // Negative descriptors, such as the -1 left by a failed setup, are ignored.
  if (fd >= 0) ::close(fd);
}
