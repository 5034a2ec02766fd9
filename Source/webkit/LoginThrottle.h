// Slows password guessing per client address, whichever way the guesses
// come in: the web pages' Basic login and the command API's login share the
// one process-wide throttle (Shared()).
//
// After the n-th failed login from an address, the next attempt from that
// address is held for DelayMs(n): 1 s, doubling with each further failure,
// at most kMaxDelayMs. That cap stays well inside the time the command API
// gives a client to log in (30 s from its greeting), so that a held login
// with the right password is checked and answered in time, also when it
// waits for the shared record below. The count drops by one for every
// kDecayMs without a failure, so a user who mistyped once is soon
// forgotten. Attempts are held, never refused: the caller parks the
// attempt, asks WaitMs again when the time has come, and then checks the
// password as usual. Nothing here waits.
//
// At most kMaxAddresses addresses are remembered, and one is forgotten only
// once its failures have decayed and its wait is over, so that no amount of
// other addresses failing wipes an address's record. A failure from an
// address that finds the table full is counted in one shared record
// instead, and every address without a record of its own waits for that
// shared one: an attacker rotating over more addresses than the table holds
// is held as one, never given a fresh start.
//
// Every failure is reported, by default to syslog (facility auth) with the
// service, the user name and the address; the password never reaches it.
#ifndef QUELLOR_WEBKIT_LOGINTHROTTLE_H_
#define QUELLOR_WEBKIT_LOGINTHROTTLE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace webkit {

class LoginThrottle {
 public:
  // Milliseconds of a monotonic clock; only differences are used, so the
  // value may wrap.
  using Clock = std::function<std::uint32_t()>;
  using Reporter = std::function<void(const std::string& service, const std::string& user,
                                      const std::string& address)>;

  static constexpr std::uint32_t kFirstDelayMs = 1000;
  static constexpr std::uint32_t kMaxDelayMs = 8000;
  static constexpr std::uint32_t kDecayMs = 60000;
  // Addresses remembered at most.
  static constexpr std::size_t kMaxAddresses = 4096;

  LoginThrottle();
  static LoginThrottle& Shared();

  void SetClock(Clock clock) { m_Clock = std::move(clock); }
  void SetReporter(Reporter reporter) { m_Reporter = std::move(reporter); }

  // Milliseconds before an attempt from the address may be checked; 0 now.
  std::uint32_t WaitMs(const std::string& address);
  // Records a failed check and reports it.
  void Failed(const std::string& service, const std::string& user, const std::string& address);
  // Failures still counted against the address (an address without a
  // record of its own: against the shared record).
  unsigned Failures(const std::string& address);
  void Clear() {
    m_Addresses.clear();
    m_Shared = Record();
  }
  std::size_t AddressCount() const { return m_Addresses.size(); }

  static std::uint32_t DelayMs(unsigned failures);
  // The default reporter's text: quotes and backslashes in the user name
  // are shown as '?', what hbt::PrintableText escapes is escaped, and a
  // long name is cut.
  static std::string ReportText(const std::string& service, const std::string& user,
                                const std::string& address);
  // The same text before the escaping, for the trace, which escapes every
  // line itself (escaping twice would show "\x5Cx1B" for an ESC).
  static std::string TraceText(const std::string& service, const std::string& user,
                               const std::string& address);

 private:
  struct Record {
    unsigned failures = 0;
    std::uint32_t lastFailure = 0;
  };
  unsigned Decayed(const Record& record, std::uint32_t now) const;
  // Forgets the address once its failures have decayed and its wait is over.
  bool Expired(const Record& record, std::uint32_t now) const;
  std::uint32_t WaitOf(const Record& record, std::uint32_t now) const;
  static void Count(Record& record, unsigned counted, std::uint32_t now);
  // Drops the records that have expired.
  void Forget(std::uint32_t now);

  std::unordered_map<std::string, Record> m_Addresses;
  // The failures of addresses that found the table full.
  Record m_Shared;
  Clock m_Clock;
  Reporter m_Reporter;
};

}  // namespace webkit

#endif  // QUELLOR_WEBKIT_LOGINTHROTTLE_H_
