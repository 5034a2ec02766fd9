#include "LoginThrottle.h"

#include <syslog.h>

#include <chrono>

#include "HBT.h"

namespace webkit {
namespace {

constexpr unsigned kMaxCountedFailures = 64;
constexpr std::size_t kMaxReportedName = 64;

std::uint32_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ReportToSyslog(const std::string& service, const std::string& user,
                    const std::string& address) {
  const std::string text = LoginThrottle::ReportText(service, user, address);
  ::syslog(LOG_AUTH | LOG_NOTICE, "%s", text.c_str());
}

}  // namespace

LoginThrottle::LoginThrottle() : m_Clock(&SteadyMs), m_Reporter(&ReportToSyslog) {}

LoginThrottle& LoginThrottle::Shared() {
  static LoginThrottle throttle;
  return throttle;
}

std::uint32_t LoginThrottle::DelayMs(unsigned failures) {
  if (failures == 0) return 0;
  std::uint32_t delay = kFirstDelayMs;
  for (unsigned i = 1; i < failures && delay < kMaxDelayMs; ++i) delay *= 2;
  return delay < kMaxDelayMs ? delay : kMaxDelayMs;
}

namespace {

// Quotes and backslashes would blur where the name ends and what an escape
// is; a long name is cut.
std::string QuotableName(const std::string& user) {
  std::string quoted;
  for (const char c : user.substr(0, kMaxReportedName)) {
    quoted += (c == '"' || c == '\\') ? '?' : c;
  }
  return quoted;
}

std::string FailedLoginText(const std::string& service, const std::string& shown, bool cut,
                            const std::string& address) {
  return service + ": failed login for user \"" + shown + (cut ? "..." : "") + "\" from " + address;
}

}  // namespace

std::string LoginThrottle::ReportText(const std::string& service, const std::string& user,
                                      const std::string& address) {
  // What could act on a terminal or split the line is escaped.
  const std::string quoted = QuotableName(user);
  return FailedLoginText(service, hbt::PrintableText(quoted.data(), quoted.size()),
                         user.size() > kMaxReportedName, address);
}

std::string LoginThrottle::TraceText(const std::string& service, const std::string& user,
                                     const std::string& address) {
  return FailedLoginText(service, QuotableName(user), user.size() > kMaxReportedName, address);
}

unsigned LoginThrottle::Decayed(const Record& record, std::uint32_t now) const {
  const std::uint32_t quiet = now - record.lastFailure;
  const std::uint32_t forgotten = quiet / kDecayMs;
  return record.failures > forgotten ? record.failures - forgotten : 0;
}

bool LoginThrottle::Expired(const Record& record, std::uint32_t now) const {
  return Decayed(record, now) == 0 && now - record.lastFailure >= DelayMs(record.failures);
}

std::uint32_t LoginThrottle::WaitOf(const Record& record, std::uint32_t now) const {
  if (record.failures == 0) return 0;
  const std::uint32_t elapsed = now - record.lastFailure;
  const std::uint32_t delay = DelayMs(record.failures);
  return elapsed >= delay ? 0 : delay - elapsed;
}

std::uint32_t LoginThrottle::WaitMs(const std::string& address) {
  const std::uint32_t now = m_Clock();
  auto it = m_Addresses.find(address);
  if (it == m_Addresses.end()) return WaitOf(m_Shared, now);
  if (Expired(it->second, now)) {
    m_Addresses.erase(it);
    return WaitOf(m_Shared, now);
  }
  return WaitOf(it->second, now);
}

unsigned LoginThrottle::Failures(const std::string& address) {
  const std::uint32_t now = m_Clock();
  auto it = m_Addresses.find(address);
  return Decayed(it == m_Addresses.end() ? m_Shared : it->second, now);
}

void LoginThrottle::Count(Record& record, unsigned counted, std::uint32_t now) {
  record.failures = counted < kMaxCountedFailures ? counted + 1 : kMaxCountedFailures;
  record.lastFailure = now;
}

void LoginThrottle::Failed(const std::string& service, const std::string& user,
                           const std::string& address) {
  const std::uint32_t now = m_Clock();
  auto it = m_Addresses.find(address);
  if (it == m_Addresses.end() && m_Addresses.size() >= kMaxAddresses) Forget(now);
  if (it == m_Addresses.end() && m_Addresses.size() >= kMaxAddresses) {
    Count(m_Shared, Decayed(m_Shared, now), now);
  } else {
    if (it == m_Addresses.end()) it = m_Addresses.emplace(address, Record()).first;
    Count(it->second, Decayed(it->second, now), now);
  }
  if (m_Reporter) m_Reporter(service, user, address);
}

void LoginThrottle::Forget(std::uint32_t now) {
  for (auto it = m_Addresses.begin(); it != m_Addresses.end();) {
    it = Expired(it->second, now) ? m_Addresses.erase(it) : std::next(it);
  }
}

}  // namespace webkit
