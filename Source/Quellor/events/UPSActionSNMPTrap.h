// The SNMP trap action: reports its alarm to SNMP managers with SNMPv1
// traps of the UPS MIB (RFC 1628). upsTrapAlarmEntryAdded goes out on the
// first pass of the alarm, upsTrapAlarmEntryRemoved on the pass that sees
// it gone (only after the added trap went), and while "On Battery" lasts an
// upsTrapOnBattery with the battery's run time once a minute. The action
// has no delay.
//
// Traps are queued and sent at the end of the same call through a
// short-lived CSNMPAgent. Only the first community name is used; empty, it
// is the service's default community (a setting). Manager look-ups together take at most
// kManagerLookupTime; managers without an address in that time are
// skipped (traced).
//
// Failures (no socket, a trap too large to encode, no device, a device
// error) do not leave the action: the other alarms of the pass must still
// be processed. Each kind is shown to the user once, then only traced until
// it clears. Traps that could not be sent stay queued (at most
// kMaxQueuedTraps, the oldest dropped first) and go with the next sending;
// one that cannot be encoded is dropped.
#ifndef QUELLOR_EVENTS_UPSACTIONSNMPTRAP_H
#define QUELLOR_EVENTS_UPSACTIONSNMPTRAP_H

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SNMPTrap.h"
#include "UPSAction.h"

class CQLRException;

constexpr std::chrono::milliseconds kManagerLookupTime{2000};
constexpr std::size_t kMaxQueuedTraps = 16;
constexpr hbt::DWORD kOnBatteryTrapIntervalMs = 60000;

class CUPSActionSNMPTrap : public CUPSAction {
 public:
  // Community names and manager addresses by index (0 to 9).
  static constexpr int kSlots = 10;

  // Where traps leave from and go to. Tests choose their own ports.
  struct Ports {
    unsigned short Local = 161;
    unsigned short Trap = 162;
  };

  // communities and managers: the "SNMPTrap_CommunityName" and
  // "SNMPTrap_AgentAddress" values by index; missing ones are empty.
  CUPSActionSNMPTrap(CEventServices& services, std::vector<std::string> communities,
                     std::vector<std::string> managers, Ports ports);
  CUPSActionSNMPTrap(CEventServices& services, std::vector<std::string> communities,
                     std::vector<std::string> managers)
      : CUPSActionSNMPTrap(services, std::move(communities), std::move(managers), Ports()) {}

  void DoAction(unsigned long now, bool active, const char* name,
                const hbt::IDENTIFIER* id) override;

  // Queues an upsTrapOnBattery with the battery variables the device gives.
  // Throws 0xc0020007 without a device.
  void AddTrapOnBattery(const char* name, const hbt::IDENTIFIER* id);
  // Queues upsTrapAlarmEntryAdded (stored active flag set) or ...Removed.
  void AddTrapAddRemove(const char* name, const hbt::IDENTIFIER* id);
  // Sends and empties the queue; sets the fired flag. Throws 0xc002000d
  // when no socket can be had (the queue is kept) and 0xc002000c for a
  // trap that does not fit a datagram (that trap is dropped).
  void SendTraps();

  std::size_t GetQueuedCount() const { return m_Queue.size(); }

 private:
  // Runs work; a failure is shown once per kind (shown), then traced.
  bool RunReportingOnce(bool& shown, const std::function<void()>& work);
  void Enqueue(std::unique_ptr<CSNMPTrap> trap);
  bool HasQueued(unsigned specificTrap) const;
  bool OnBatteryDue(hbt::DWORD now);

  std::vector<std::string> m_Communities;
  std::vector<std::string> m_Managers;
  Ports m_Ports;
  // Time since the last on-battery trap; none before the first.
  std::optional<CElapsedTime> m_SinceOnBattery;
  std::deque<std::unique_ptr<CSNMPTrap>> m_Queue;
  bool m_bOnBatteryFailureShown = false;
  bool m_bSendFailureShown = false;
};

#endif
