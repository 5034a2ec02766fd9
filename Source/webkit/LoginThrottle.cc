/*
 * Remembers failed logins per address in two hash tables, newer and older, with an address in at
 * most one of them. Failed moves an address's record into the newer table and stores its decayed
 * count plus one; WaitMs and Failures look the record up and drop an expired one on the way.
 * Records are dropped lazily, on lookup or when the newer table fills, never by a timer. All time
 * is 32-bit milliseconds from the injected clock, compared only by unsigned differences.
 */
#include "LoginThrottle.h"

#include <syslog.h>

#include <chrono>
#include <iterator>
#include <utility>

#include "HBT.h"

namespace webkit {
namespace {

// Bounds the count: even 64 failures decay to zero after 64 quiet minutes.
constexpr unsigned kMaxCountedFailures = 64;
constexpr std::size_t kMaxReportedName = 64;
// The newer generation takes the older one's place only when, its decayed
// records dropped, it still holds this many: otherwise the older one's
// live records are kept while there is room.
constexpr std::size_t kChangeGenerationAt = LoginThrottle::kForgetAfterOthers * 3 / 4;

// The count is cut to 32 bits, so it wraps about every 49.7 days; differences stay right for spans
// shorter than that.
std::uint32_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The text is passed through "%s", so a user name is never read as a format.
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

// 1 failure gives 1000 ms, 2 give 2000, 3 give 4000, 4 give 8000; from 5 on the loop stops at
// kMaxDelayMs.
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
  // Only the first kMaxReportedName bytes are kept.
  std::string quoted;
  for (const char c : user.substr(0, kMaxReportedName)) {
    quoted += (c == '"' || c == '\\') ? '?' : c;
  }
  return quoted;
}

std::string FailedLoginText(const std::string& service, const std::string& shown, bool cut,
                            const std::string& address) {
  // "..." marks a name longer than kMaxReportedName bytes.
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

// One failure is forgotten per full kDecayMs: 5 failures with 150000 ms of quiet lose 2 and count
// 3.
unsigned LoginThrottle::Decayed(const Record& record, std::uint32_t now) const {
  const std::uint32_t quiet = now - record.lastFailure;
  const std::uint32_t forgotten = quiet / kDecayMs;
  return record.failures > forgotten ? record.failures - forgotten : 0;
}

bool LoginThrottle::Expired(const Record& record, std::uint32_t now) const {
  return Decayed(record, now) == 0 && now - record.lastFailure >= DelayMs(record.failures);
}

// The wait uses the stored count, not the decayed one: 3 failures 1500 ms ago give a 4000 ms delay
// and 2500 ms to wait.
std::uint32_t LoginThrottle::WaitOf(const Record& record, std::uint32_t now) const {
  if (record.failures == 0) return 0;
  const std::uint32_t elapsed = now - record.lastFailure;
  const std::uint32_t delay = DelayMs(record.failures);
  return elapsed >= delay ? 0 : delay - elapsed;
}

const LoginThrottle::Record* LoginThrottle::Find(const std::string& address, std::uint32_t now) {
  // The newer table is searched first; a hit in either ends the search, since an address lives in
  // only one table.
  for (Table* table : {&m_Newer, &m_Older}) {
    const auto it = table->find(address);
    if (it == table->end()) continue;
    if (!Expired(it->second, now)) return &it->second;
    table->erase(it);
    return nullptr;
  }
  return nullptr;
}

std::uint32_t LoginThrottle::WaitMs(const std::string& address) {
  const std::uint32_t now = m_Clock();
  const Record* record = Find(address, now);
  return record != nullptr ? WaitOf(*record, now) : 0;
}

unsigned LoginThrottle::Failures(const std::string& address) {
  const std::uint32_t now = m_Clock();
  const Record* record = Find(address, now);
  return record != nullptr ? Decayed(*record, now) : 0;
}

void LoginThrottle::Count(Record& record, unsigned counted, std::uint32_t now) {
  // A count already at kMaxCountedFailures stays there.
  record.failures = counted < kMaxCountedFailures ? counted + 1 : kMaxCountedFailures;
  record.lastFailure = now;
}

LoginThrottle::Record& LoginThrottle::NewerRecord(const std::string& address, std::uint32_t now) {
  const auto newer = m_Newer.find(address);
  if (newer != m_Newer.end()) return newer->second;
  // The older record is moved, not copied, so the address stays in one table; its old count is
  // decayed by Failed.
  Record carried;
  const auto older = m_Older.find(address);
  if (older != m_Older.end()) {
    carried = older->second;
    m_Older.erase(older);
  }
  // Room is made before the insertion, so the reference returned is not invalidated by a later
  // change of generation.
  if (m_Newer.size() >= kForgetAfterOthers) MakeRoom(now);
  return m_Newer.emplace(address, carried).first->second;
}

void LoginThrottle::MakeRoom(std::uint32_t now) {
  DropExpired(m_Newer, now);
  DropExpired(m_Older, now);
  // Each address in the newer generation failed after every address in the
  // older one last did, and it took kForgetAfterOthers of them to fill it.
  if (m_Newer.size() < kChangeGenerationAt) return;
  m_Older = std::move(m_Newer);
  m_Newer = Table();
}

void LoginThrottle::DropExpired(Table& table, std::uint32_t now) {
  for (auto it = table.begin(); it != table.end();) {
    // erase returns the next iterator, so erasing while walking skips nothing.
    it = Expired(it->second, now) ? table.erase(it) : std::next(it);
  }
}

void LoginThrottle::Failed(const std::string& service, const std::string& user,
                           const std::string& address) {
  const std::uint32_t now = m_Clock();
  Record& record = NewerRecord(address, now);
  // The count decays before the new failure is added: 3 failures 2 minutes ago decay to 1 and are
  // stored as 2, with the clock restarted.
  Count(record, Decayed(record, now), now);
  // A reporter set to an empty function is skipped.
  if (m_Reporter) m_Reporter(service, user, address);
}

}  // namespace webkit
