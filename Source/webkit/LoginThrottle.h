// Slows password guessing per client address, whichever way the guesses
// come in: the web pages' Basic login and the command API's login share the
// one process-wide throttle (Shared()).
//
// After the n-th failed login from an address, the next attempt from that
// address is held for DelayMs(n): 1 s, doubling with each further failure,
// at most kMaxDelayMs: one guess per address every 8 s at most, about
// 10,800 a day. That cap stays well inside the time the command API gives
// a client to log in (30 s from its greeting), so that a held login with
// the right password is checked and answered in time. The count drops by
// one for every kDecayMs without a failure, so a user who mistyped once is
// soon forgotten. Attempts are held, never refused: the caller parks the
// attempt, asks WaitMs again when the time has come, and then checks the
// password as usual. Nothing here waits.
//
// Only an address's own failures hold it: an address that has not failed
// lately is never held, however many others fail. At most kMaxAddresses
// addresses are remembered, in two generations of kForgetAfterOthers each:
// failures go to the newer one, and once it is full the records whose
// failures have decayed are dropped, and if it is still mostly full the
// older generation is dropped and the newer one takes its place. So an
// address's failures are forgotten before they decay only after
// kForgetAfterOthers other addresses have failed since its own last
// failure: far more than the daemon can check in several of the longest
// waits (a password check costs a millisecond or more), so that rotating
// over many addresses does not let any of them guess faster than its own
// waits allow.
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
  // value may wrap. The service's is the steady clock; tests and the fuzz
  // target set one they move themselves.
  using Clock = std::function<std::uint32_t()>;
  using Reporter = std::function<void(const std::string& service, const std::string& user,
                                      const std::string& address)>;

  static constexpr std::uint32_t kFirstDelayMs = 1000;
  static constexpr std::uint32_t kMaxDelayMs = 8000;
  static constexpr std::uint32_t kDecayMs = 60000;
  // Addresses remembered at most, and how many other addresses must fail
  // after an address's last failure before its record may be dropped.
  static constexpr std::size_t kMaxAddresses = 65536;
  static constexpr std::size_t kForgetAfterOthers = kMaxAddresses / 2;

  LoginThrottle();
  static LoginThrottle& Shared();

  void SetClock(Clock clock) { m_Clock = std::move(clock); }
  void SetReporter(Reporter reporter) { m_Reporter = std::move(reporter); }

  // Milliseconds before an attempt from the address may be checked; 0 now.
  std::uint32_t WaitMs(const std::string& address);
  // Records a failed check and reports it.
  void Failed(const std::string& service, const std::string& user, const std::string& address);
  // Failures still counted against the address.
  unsigned Failures(const std::string& address);
  void Clear() {
    m_Newer.clear();
    m_Older.clear();
  }
  std::size_t AddressCount() const { return m_Newer.size() + m_Older.size(); }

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
  using Table = std::unordered_map<std::string, Record>;

  unsigned Decayed(const Record& record, std::uint32_t now) const;
  // Forgets the address once its failures have decayed and its wait is over.
  bool Expired(const Record& record, std::uint32_t now) const;
  std::uint32_t WaitOf(const Record& record, std::uint32_t now) const;
  static void Count(Record& record, unsigned counted, std::uint32_t now);
  // The address's record, or null; an expired one is dropped on the way.
  const Record* Find(const std::string& address, std::uint32_t now);
  // The address's record in the newer generation, made when there is none
  // (from its record in the older one, when it has one).
  Record& NewerRecord(const std::string& address, std::uint32_t now);
  // Makes room in a full newer generation (see the class comment).
  void MakeRoom(std::uint32_t now);
  void DropExpired(Table& table, std::uint32_t now);

  // Addresses that failed since the last change of generation, and those
  // that failed before it.
  Table m_Newer;
  Table m_Older;
  Clock m_Clock;
  Reporter m_Reporter;
};

}  // namespace webkit

#endif  // QUELLOR_WEBKIT_LOGINTHROTTLE_H_
