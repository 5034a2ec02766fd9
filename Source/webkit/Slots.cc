/*
 * Keeps one slot per connection in a list ordered by opening, indexed by key, with counts per
 * address, per logged-in user and of lower-rights logins. Every removal, whether from Opened,
 * Closed or TakeOverdue, goes through GiveUp, which undoes those counts before the node goes, so
 * the counts always match the list.
 */
#include "Slots.h"

namespace webkit {

ConnectionSlots::Slot* ConnectionSlots::Find(Key key) {
  auto it = m_Index.find(key);
  return it == m_Index.end() ? nullptr : &*it->second;
}

namespace {

// Drops a name's entry when its count reaches zero, so the maps hold only names that still have
// connections.
void Decrement(std::unordered_map<std::string, std::size_t>& counts, const std::string& name) {
  auto it = counts.find(name);
  if (it != counts.end() && --it->second == 0) counts.erase(it);
}

}  // namespace

void ConnectionSlots::ForgetLogin(Slot& slot) {
  if (slot.user.empty()) return;
  Decrement(m_PerUser, slot.user);
  if (!slot.administrator) --m_LowerRights;
  slot.user.clear();
  slot.administrator = false;
}

// The address and key are read from the node before it is erased, since erasing invalidates the
// iterator.
void ConnectionSlots::GiveUp(Order::iterator it) {
  Decrement(m_PerAddress, it->address);
  ForgetLogin(*it);
  m_Index.erase(it->key);
  m_Order.erase(it);
}

ConnectionSlots::Order::iterator ConnectionSlots::Victim() {
  // The newest connection is the one being placed. It takes the place of a
  // stranger only from an address that holds more connections than its
  // own did before it came; otherwise it gives way itself.
  const auto newest = std::prev(m_Order.end());
  auto victim = m_Order.end();
  // Opened has already counted the newest, so this is at least zero. Example: its address now
  // holds 3, so most is 2; a stranger from an address holding 2 is passed over, and one from an
  // address holding 3 is taken.
  std::size_t most = m_PerAddress[newest->address] - 1;
  for (auto it = m_Order.begin(); it != newest; ++it) {
    if (!it->user.empty()) continue;
    const std::size_t held = m_PerAddress[it->address];
    if (held > most) {   // oldest first: a tie keeps the older one
      most = held;
      victim = it;
    }
  }
  return victim != m_Order.end() ? victim : newest;
}

ConnectionSlots::Key ConnectionSlots::Opened(Key key, const std::string& address, TimePoint now) {
  // Without this, a reused key would leave a stale slot behind and be counted twice.
  Closed(key);   // a key reused before its close was seen
  m_Order.push_back(Slot{key, address, Phase::kHeaders, now, std::string()});
  m_Index[key] = std::prev(m_Order.end());
  ++m_PerAddress[address];
  // Example: with a total of 10 the tenth connection fits, and the eleventh makes Victim choose.
  if (m_Order.size() <= m_Total) return nullptr;
  const auto victim = Victim();
  const Key given = victim->key;
  GiveUp(victim);
  return given;
}

void ConnectionSlots::Closed(Key key) {
  auto it = m_Index.find(key);
  if (it != m_Index.end()) GiveUp(it->second);
}

void ConnectionSlots::HeadersDone(Key key, TimePoint now) {
  Slot* slot = Find(key);
  // Only a slot still in kHeaders moves on, so a repeated call does not restart the body's clock.
  if (!slot || slot->phase != Phase::kHeaders) return;
  slot->phase = Phase::kBody;
  slot->since = now;
}

void ConnectionSlots::RequestDone(Key key) {
  if (Slot* slot = Find(key)) slot->phase = Phase::kAnswering;
}

void ConnectionSlots::Answered(Key key, TimePoint now) {
  Slot* slot = Find(key);
  if (!slot) return;
  slot->phase = Phase::kHeaders;
  slot->since = now;
}

bool ConnectionSlots::LoggedIn(Key key, const std::string& user, bool administrator) {
  Slot* slot = Find(key);
  if (!slot || user.empty()) return false;
  // Already counted for this user and right, so it is not counted again against the shares.
  if (slot->user == user && slot->administrator == administrator) return true;
  ForgetLogin(*slot);
  if (!administrator && m_LowerRights >= m_LowerRightsShare) return false;
  std::size_t& held = m_PerUser[user];
  if (held >= m_UserShare) {
    // The lookup above inserted a zero entry when the user had none, as with a share of 0, and
    // that entry is removed again.
    if (held == 0) m_PerUser.erase(user);
    return false;
  }
  ++held;
  if (!administrator) ++m_LowerRights;
  slot->user = user;
  slot->administrator = administrator;
  return true;
}

std::vector<ConnectionSlots::Overdue> ConnectionSlots::TakeOverdue(TimePoint now) {
  std::vector<Overdue> overdue;
  for (auto it = m_Order.begin(); it != m_Order.end();) {
    // A slot in kAnswering is never late; one exactly at its deadline is.
    const bool late = (it->phase == Phase::kHeaders && now - it->since >= m_HeaderTime) ||
                      (it->phase == Phase::kBody && now - it->since >= m_BodyTime);
    if (!late) {
      ++it;
      continue;
    }
    overdue.push_back({it->key, it->phase == Phase::kHeaders ? Late::kHeaders : Late::kBody});
    // The iterator moves on before GiveUp erases the node it pointed to.
    auto gone = it++;
    GiveUp(gone);
  }
  return overdue;
}

}  // namespace webkit
