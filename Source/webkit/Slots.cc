#include "Slots.h"

namespace webkit {

ConnectionSlots::Slot* ConnectionSlots::Find(Key key) {
  auto it = m_Index.find(key);
  return it == m_Index.end() ? nullptr : &*it->second;
}

void ConnectionSlots::GiveUp(Order::iterator it) {
  m_Index.erase(it->key);
  m_Order.erase(it);
}

ConnectionSlots::Key ConnectionSlots::Opened(Key key, TimePoint now) {
  Closed(key);   // a key reused before its close was seen
  m_Order.push_back(Slot{key, Phase::kHeaders, now, false});
  m_Index[key] = std::prev(m_Order.end());
  if (m_Order.size() <= m_Total) return nullptr;
  for (auto it = m_Order.begin(); it != m_Order.end(); ++it) {
    if (it->loggedIn) continue;
    Key victim = it->key;
    GiveUp(it);
    return victim;
  }
  return nullptr;   // not reached: the new connection has not logged in
}

void ConnectionSlots::Closed(Key key) {
  auto it = m_Index.find(key);
  if (it != m_Index.end()) GiveUp(it->second);
}

void ConnectionSlots::HeadersDone(Key key, TimePoint now) {
  Slot* slot = Find(key);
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

void ConnectionSlots::LoggedIn(Key key) {
  if (Slot* slot = Find(key)) slot->loggedIn = true;
}

std::vector<ConnectionSlots::Overdue> ConnectionSlots::TakeOverdue(TimePoint now) {
  std::vector<Overdue> overdue;
  for (auto it = m_Order.begin(); it != m_Order.end();) {
    const bool late = (it->phase == Phase::kHeaders && now - it->since >= m_HeaderTime) ||
                      (it->phase == Phase::kBody && now - it->since >= m_BodyTime);
    if (!late) {
      ++it;
      continue;
    }
    overdue.push_back({it->key, it->phase == Phase::kHeaders ? Late::kHeaders : Late::kBody});
    auto gone = it++;
    GiveUp(gone);
  }
  return overdue;
}

}  // namespace webkit
