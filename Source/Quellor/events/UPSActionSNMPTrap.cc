/*
 * Decides on each pass which SNMP traps the alarm needs, queues them and sends them in the same
 * call. DoAction queues an on-battery trap (for the on-battery alarm, at most once per interval)
 * and an added or removed trap (on the first active pass, or on the pass that clears an alarm
 * whose traps already went). SendTraps then drains the shared queue through one CSNMPAgent.
 * Enqueue caps the queue, and HasQueued checks it. RunReportingOnce catches failures: the first
 * failure of each kind calls IfReportToLog, later ones call Report, and the caller's flag resets
 * after a success.
 */
#include "UPSActionSNMPTrap.h"

#include "HBTException.h"
#include "QLRException.h"
#include "SNMPAgent.h"
#include "SNMPSocket.h"
#include "ServiceCodes.h"


namespace {

// Every integer binding is limited to the largest INTEGER a manager reads
// as positive.
constexpr unsigned kMaxBindingValue = 0x7fffffff;

// The identifier and the OID refer to static data, so the table owns neither.
struct BatteryVariable {
  const hbt::IDENTIFIER& Id;
  const unsigned* Name;
};

// Bindings follow this order; variables the device cannot get are skipped, so a trap may carry
// fewer than three.
const BatteryVariable kBatteryVariables[] = {
    {hbt::IDUPS_BATTERY_MINUTES_REMAINING, Objid_upsTrapOnBattery_upsEstimatedMinutesRemaining},
    {hbt::IDUPS_BATTERY_SECONDS_ON, Objid_upsTrapOnBattery_upsSecondsOnBattery},
    {hbt::IDUPS_CONFIG_LOW_BATTERY_TIME, Objid_upsTrapOnBattery_upsConfigLowBattTime},
};

// Each binding carries its value with kMaxBindingValue as the upper limit, and gets its OID after
// construction.
std::unique_ptr<CMIBData> IntegerBinding(const unsigned* name, unsigned value) {
  auto binding = std::make_unique<CMIBData>(value, kMaxBindingValue, CMIBData::mdtUnsigned);
  binding->SetOID(name);
  return binding;
}

// A value from the settings file may end in the carriage return of a file
// with CR LF line ends.
std::string WithoutLineEnd(std::string value) {
  while (!value.empty() && value.back() == '\r') value.pop_back();
  return value;
}

// Host names and dotted addresses hold no blanks.
std::string Trimmed(const std::string& value) {
  // Example: " ups1\t" gives first 1, last 4, length 4 - 1 + 1 = 4, so "ups1". An all-blank value
  // becomes "", which SendTraps skips.
  const char* blanks = " \t\r\n";
  std::size_t first = value.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return value.substr(first, value.find_last_not_of(blanks) - first + 1);
}

// Pads or cuts to kSlots: 3 values give 10 (7 empty), and 12 give 10 (the last two dropped).
std::vector<std::string> Slots(std::vector<std::string> values) {
  values.resize(CUPSActionSNMPTrap::kSlots);
  return values;
}

}  // namespace

CUPSActionSNMPTrap::CUPSActionSNMPTrap(CEventServices& services,
                                       std::vector<std::string> communities,
                                       std::vector<std::string> managers, Ports ports)
    : CUPSAction(services),
      m_Communities(Slots(std::move(communities))),
      m_Managers(Slots(std::move(managers))),
      m_Ports(ports) {
  // Only trailing carriage returns go; other blanks stay part of the community name.
  for (std::string& community : m_Communities) community = WithoutLineEnd(community);
  for (std::string& manager : m_Managers) manager = Trimmed(manager);
}

void CUPSActionSNMPTrap::DoAction(unsigned long now, bool active, const char* name,
                                  const hbt::IDENTIFIER* id) {
  auto time = static_cast<hbt::DWORD>(now);
  // changed marks the pass where the stored flag flips, used below to find the clearing pass.
  bool changed = SetActive(active);
  bool send = false;

  // The interval restarts only when queuing succeeded, so a failure such as no device is retried
  // on the next pass. send is set either way, so older queued traps still go out.
  if (active && id != nullptr && *id == hbt::IDUPS_ALARM_ON_BATTERY && OnBatteryDue(time)) {
    if (RunReportingOnce(m_bOnBatteryFailureShown, [&] { AddTrapOnBattery(name, id); })) {
      m_SinceOnBattery.emplace(time);
      m_bOnBatteryFailureShown = false;
    }
    send = true;
  }

  // SendTraps sets the fired flag, so an active alarm gets one added trap. A removed trap follows
  // only if something was fired, so an alarm that clears before any sending gets none.
  if ((!IsFired() && IsActive()) || (changed && !active && IsFired())) {
    // Until the added trap has gone it stays queued: a failed sending must
    // not add another on every pass.
    if (!(IsActive() && HasQueued(kTrapAlarmEntryAdded))) AddTrapAddRemove(name, id);
    hbt::CDebug::Trace(hbt::levelInfo, "Have SNMP Trap: %s\n", name != nullptr ? name : "");
    send = true;
  }

  // Traps left queued after a failure wait for the next pass that sets send.
  if (send && RunReportingOnce(m_bSendFailureShown, [this] { SendTraps(); })) {
    m_bSendFailureShown = false;
  }
}

bool CUPSActionSNMPTrap::OnBatteryDue(hbt::DWORD now) {
  // The first trap is due at once. After that, with the last at 0 ms, 60000 is not due and 60001
  // is.
  return !m_SinceOnBattery || m_SinceOnBattery->At(now) > kOnBatteryTrapIntervalMs;
}

void CUPSActionSNMPTrap::AddTrapOnBattery(const char*, const hbt::IDENTIFIER*) {
  hbt::CAbstractDeviceObject* device = Services().GetDevice();
  if (device == nullptr) throw new CQLRException(qlr::kNoDevice);
  auto trap =
      std::make_unique<CSNMPTrap>(kGenericEnterpriseSpecific, kTrapOnBattery, Objid_Enterprise);
  for (const BatteryVariable& variable : kBatteryVariables) {
    if (!device->IsGetSupported(variable.Id)) continue;
    // A negative reading becomes a large unsigned number, then the maximum.
    auto value = static_cast<unsigned>(device->Get(variable.Id).nValue);
    trap->AddBinding(IntegerBinding(variable.Name, value));
  }
  Enqueue(std::move(trap));
}

void CUPSActionSNMPTrap::AddTrapAddRemove(const char* name, const hbt::IDENTIFIER* id) {
  // Added or removed follows the stored active flag, not an argument.
  bool added = IsActive();
  auto trap = std::make_unique<CSNMPTrap>(
      kGenericEnterpriseSpecific, added ? kTrapAlarmEntryAdded : kTrapAlarmEntryRemoved,
      Objid_Enterprise);
  trap->AddBinding(IntegerBinding(
      added ? Objid_upsTrapAlarmEntryAdded_upsAlarmId : Objid_upsTrapAlarmEntryRemoved_upsAlarmId,
      id != nullptr ? static_cast<unsigned>(static_cast<hbt::DWORD>(*id)) : 0));
  std::string text = std::string(name != nullptr ? name : "") + (added ? " added" : " removed");
  auto description =
      std::make_unique<CMIBData>(text.c_str(), CMIBData::kMaxTextLength, CMIBData::mdtOctetString);
  description->SetOID(added ? Objid_upsTrapAlarmEntryAdded_upsAlarmDescr
                            : Objid_upsTrapAlarmEntryRemoved_upsAlarmDescr);
  trap->AddBinding(std::move(description));
  Enqueue(std::move(trap));
  hbt::CDebug::Trace(hbt::levelInfo, "SNMP Trap: %s\n", text.c_str());
}

void CUPSActionSNMPTrap::SendTraps() {
  // An empty queue opens no agent and resolves no managers.
  if (m_Queue.empty()) return;
  // Only slot 0 counts, whatever the other community slots hold.
  const std::string community =
      m_Communities[0].empty() ? Services().GetSNMPDefaultCommunity() : m_Communities[0];

  // The look-ups run while the agent finds its own address.
  auto deadline = std::chrono::steady_clock::now() + kManagerLookupTime;
  std::vector<CHostLookup> lookups;
  for (const std::string& manager : m_Managers) {
    if (!manager.empty()) lookups.emplace_back(manager);
  }

  CSNMPAgent agent(community.c_str(), iaNull, iaNull, m_Ports.Local, m_Ports.Trap);
  for (CHostLookup& lookup : lookups) {
    InternetAddress address = iaNull;
    // Every wait shares one deadline, so all look-ups together take at most kManagerLookupTime
    // rather than that much per manager.
    if (lookup.Wait(deadline, address)) {
      agent.AddHost(address);
    } else {
      hbt::CDebug::Trace(hbt::levelWarn, "SNMP trap: no address for manager %s\n",
                         lookup.GetName().c_str());
    }
  }

  while (!m_Queue.empty()) {
    std::unique_ptr<CSNMPTrap> trap = std::move(m_Queue.front());
    m_Queue.pop_front();
    // Set before sending: a trap that cannot be encoded is dropped, and
    // must not bring a fresh added trap on every pass.
    SetFired(true);
    agent.SendTrap(std::move(trap));
  }
}

void CUPSActionSNMPTrap::Enqueue(std::unique_ptr<CSNMPTrap> trap) {
  // With 16 queued, adding a 17th drops the front one.
  if (m_Queue.size() >= kMaxQueuedTraps) {
    hbt::CDebug::Trace(hbt::levelWarn, "SNMP trap: queue full, oldest trap (%u) dropped\n",
                       m_Queue.front()->GetSpecificTrap());
    m_Queue.pop_front();
  }
  m_Queue.push_back(std::move(trap));
}

bool CUPSActionSNMPTrap::HasQueued(unsigned specificTrap) const {
  for (const std::unique_ptr<CSNMPTrap>& trap : m_Queue) {
    if (trap->GetSpecificTrap() == specificTrap) return true;
  }
  return false;
}

// Returns true only when work ran without throwing. Thrown pointers are adopted by unique_ptr and
// deleted on return. An hbt exception is replaced by kDeviceLibraryError naming DoAction, and
// other exception types pass through.
bool CUPSActionSNMPTrap::RunReportingOnce(bool& shown, const std::function<void()>& work) {
  std::unique_ptr<CQLRException> error;
  try {
    work();
    return true;
  } catch (CQLRException* raw) {
    error.reset(raw);
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> cause(raw);
    error = std::make_unique<CQLRException>(qlr::kDeviceLibraryError, 1,
                                            "CUPSActionSNMPTrap::DoAction()");
  }
  if (!shown) {
    shown = true;
    error->IfReportToLog();
  } else {
    error->Report();
  }
  return false;
}
