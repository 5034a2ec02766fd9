// The connections a web server holds, in the order they opened: how long a
// request may take to arrive, and which connection gives way when the total
// is reached.
//
// A request's headers must all have arrived within the header time from
// the connection's start (or from its previous answer), and its body within
// the body time from the end of its headers, however slowly and often the
// client sends: each byte restarts the library's idle time-out, so that
// alone would let a client that drips hold its connection for ever.
//
// When a new connection would go beyond the total, a connection on which no
// request has yet passed a login (a stranger) gives way: one from the
// address that holds the most connections, the oldest there; the new one
// itself only when no other stranger is left. Strangers that merely hold
// connections cannot shut out logged-in users or new clients, and a client
// that waits a moment before its first request is not the one replaced
// while others hold more connections than its address does.
//
// A user's logged-in connections keep their places only up to the user
// share, and the logged-in connections of users without the administrator's
// right only up to the lower-rights share, all such users together: a
// connection that logs in beyond either is served, yet counts as a
// stranger. So no account holds every place, and whatever users of lower
// rights hold, the places beyond their share are held by administrators or
// by strangers, which give way to a new connection as above: an
// administrator can always connect and log in.
//
// The table only decides; the caller closes what it names. Keys are opaque.
// Time is passed in, so that the rules are tested without waiting.
#ifndef QUELLOR_WEBKIT_SLOTS_H_
#define QUELLOR_WEBKIT_SLOTS_H_

#include <chrono>
#include <cstddef>
#include <limits>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace webkit {

class ConnectionSlots {
 public:
  using Key = void*;
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // What an overdue connection was still waiting for.
  enum class Late { kHeaders, kBody };
  struct Overdue {
    Key key;
    Late late;
  };

  ConnectionSlots(std::size_t total, Duration headerTime, Duration bodyTime,
                  std::size_t userShare = std::numeric_limits<std::size_t>::max(),
                  std::size_t lowerRightsShare = std::numeric_limits<std::size_t>::max())
      : m_Total(total),
        m_UserShare(userShare),
        m_LowerRightsShare(lowerRightsShare),
        m_HeaderTime(headerTime),
        m_BodyTime(bodyTime) {}

  // A connection from `address` opened at `now`. Returns the connection to
  // close to stay within the total (possibly this one), or nullptr. The one
  // returned counts no more.
  Key Opened(Key key, const std::string& address, TimePoint now);
  // The connection is gone (closed by either side, or after it was given
  // up here).
  void Closed(Key key);

  // The current request's headers are complete: its body's time starts.
  void HeadersDone(Key key, TimePoint now);
  // The whole request is in: no deadline while it is answered.
  void RequestDone(Key key);
  // Its answer went out: the next request's headers start now.
  void Answered(Key key, TimePoint now);
  // A request on this connection passed the login of `user`, who has the
  // administrator's right or not (as of this request: a user demoted since
  // the connection's last request counts as one of lower rights from now
  // on). False when the user already holds its share of logged-in
  // connections, or, without that right, when users of lower rights hold
  // theirs: this one then stays a stranger.
  bool LoggedIn(Key key, const std::string& user, bool administrator = false);

  // Connections past their deadline at `now`, each returned once; they
  // count no more.
  std::vector<Overdue> TakeOverdue(TimePoint now);

  // Connections that count against the total.
  std::size_t Live() const { return m_Order.size(); }

 private:
  enum class Phase { kHeaders, kBody, kAnswering };
  struct Slot {
    Key key;
    std::string address;
    Phase phase = Phase::kHeaders;
    TimePoint since;
    std::string user;   // empty: a stranger
    bool administrator = false;
  };
  using Order = std::list<Slot>;

  Slot* Find(Key key);
  // The stranger that gives way to a new connection, or end().
  Order::iterator Victim();
  // Stops counting the connection (the caller closes it).
  void GiveUp(Order::iterator it);
  // The slot counts as a stranger's again.
  void ForgetLogin(Slot& slot);

  std::size_t m_Total;
  std::size_t m_UserShare;
  std::size_t m_LowerRightsShare;
  Duration m_HeaderTime;
  Duration m_BodyTime;
  Order m_Order;   // oldest first
  std::unordered_map<Key, Order::iterator> m_Index;
  std::unordered_map<std::string, std::size_t> m_PerAddress;
  std::unordered_map<std::string, std::size_t> m_PerUser;   // logged-in connections
  std::size_t m_LowerRights = 0;   // logged-in connections of users without the right
};

}  // namespace webkit

#endif  // QUELLOR_WEBKIT_SLOTS_H_
