/*
 * Builds SNMPv1 trap datagrams and sends each one to a list of UDP destinations. The constructor
 * records the first destination and the agent address, then opens a non-blocking datagram socket
 * and tries to bind it. A failure to create or switch the socket throws, while a failed bind is
 * only traced. SendTrap encodes the trap once through EncodeTrapMessage into a stack buffer and
 * copies it into the member datagram. It then rewrites only the address and port before each
 * write, and a failed write is traced without stopping the loop.
 */
#include "SNMPAgent.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "HBT.h"
#include "QLRException.h"
#include "SNMPCodes.h"

namespace {

constexpr int kSNMPVersion1 = 0;  // the version field holds 0 for SNMPv1
constexpr int kHostNameSize = 1000;

}  // namespace

// Each BeginConstructed returns a start position that its EndConstructed closes, so the closes
// must run innermost first: bindings, then PDU, then message. The result is the buffer position
// after the last close minus the message's start position.
unsigned EncodeTrapMessage(CBasicEncodingRulesBuffer& buffer, const std::string& community,
                           InternetAddress agentAddress, const CSNMPTrap& trap,
                           unsigned timeTicks) {
  unsigned message = buffer.BeginConstructed(ber::kSequence);
  buffer.EncodeInteger(kSNMPVersion1);
  buffer.EncodeString(community.c_str());
  unsigned pdu = buffer.BeginConstructed(ber::kTrapPDU);
  buffer.EncodeObjectId(trap.GetEnterprise());
  buffer.EncodeIPAddress(agentAddress);
  buffer.EncodeUnsigned(trap.GetGenericTrap());
  buffer.EncodeUnsigned(trap.GetSpecificTrap());
  buffer.EncodeTimestamp(timeTicks);
  unsigned bindings = buffer.BeginConstructed(ber::kSequence);
  // Bindings are encoded in the order AddBinding appended them.
  for (const std::unique_ptr<CMIBData>& binding : trap.GetBindings()) {
    buffer.EncodeVarId(binding.get());
  }
  buffer.EndConstructed(bindings);
  buffer.EndConstructed(pdu);
  buffer.EndConstructed(message);
  return buffer.GetPos() - message;
}

CSNMPAgent::CSNMPAgent(const char* community, InternetAddress trapHost, InternetAddress agentAddr,
                       unsigned short port, unsigned short trapPort)
    : m_nPort(port), m_nTrapPort(trapPort), m_strCommunity(community != nullptr ? community : "") {
  // With trapHost iaNull the agent starts without destinations, and SendTrap drops every trap
  // until AddHost is called.
  if (trapHost != iaNull) AddHost(trapHost);
  // OwnAddress may wait up to kOwnAddressLookupTime for the host name's address, so construction
  // can block that long.
  m_AgentAddress = agentAddr == iaNull ? OwnAddress() : agentAddr;

  // SOCK_CLOEXEC keeps the descriptor from passing to programs started with exec.
  m_nSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_nSocket < 0) {
    hbt::CDebug::Trace(hbt::levelError, "SNMP agent: socket: %s\n", std::strerror(errno));
    // The exception is thrown as a pointer made with new, so a catcher receives a CQLRException
    // pointer.
    throw new CQLRException(qlr::kSNMPAgentFailed);
  }
  if (!SetSocketBlocking(m_nSocket, false)) {
    hbt::CDebug::Trace(hbt::levelError, "SNMP agent: non-blocking mode: %s\n",
                       std::strerror(errno));
    // A constructor that throws does not run the destructor, so the socket is closed here or it
    // would stay open.
    CloseSocket(m_nSocket);
    m_nSocket = -1;
    throw new CQLRException(qlr::kSNMPAgentFailed);
  }
  // Traps are only sent: when the port is taken, any port will do.
  if (!BindSocket(m_nSocket, m_nPort, &agentAddr)) {
    hbt::CDebug::Trace(hbt::levelInfo, "SNMP agent: port %u not bound (%s); the system picks one\n",
                       static_cast<unsigned>(m_nPort), std::strerror(errno));
  }
}

CSNMPAgent::~CSNMPAgent() { CloseSocket(m_nSocket); }

InternetAddress CSNMPAgent::OwnAddress() {
  InternetAddress address = iaNull;
  char hostName[kHostNameSize] = "";
  // When GetHostName fails, hostName stays empty and the address stays iaNull.
  if (GetHostName(hostName, sizeof hostName)) {
    CHostLookup lookup(hostName);
    // A look-up that misses the deadline or finds nothing gives iaNull; when lookup is destroyed,
    // a look-up that is still running is counted as abandoned.
    if (!lookup.Wait(std::chrono::steady_clock::now() + kOwnAddressLookupTime, address)) {
      address = iaNull;
    }
  }
  hbt::CDebug::Trace(hbt::levelInfo, "Hostname: %s  Address: %d.%d.%d.%d\n", hostName,
                     address.Octets[0], address.Octets[1], address.Octets[2], address.Octets[3]);
  return address;
}

void CSNMPAgent::AddHost(InternetAddress address) {
  // Each destination takes the trap port as it stands now. Duplicates are not filtered, so a host
  // added twice gets each trap twice.
  m_Destinations.push_back({address, m_nTrapPort});
}

void CSNMPAgent::SendTrap(std::unique_ptr<CSNMPTrap> trap) {
  // A null trap or an empty destination list returns before encoding, so nothing is thrown in that
  // case.
  if (!trap || m_Destinations.empty()) return;
  std::uint8_t data[Datagram::kMaxData];
  CBasicEncodingRulesBuffer buffer(data, sizeof data);
  // The millisecond count divided by 10 gives hundredths of a second, e.g. 123456 becomes 12345
  // ticks.
  unsigned length = EncodeTrapMessage(buffer, m_strCommunity, m_AgentAddress, *trap,
                                      static_cast<unsigned>(hbt::GetMillSecCount() / 10));
  std::memcpy(m_Datagram.Data, data, length);
  m_Datagram.Length = length;
  // The payload is the same for every destination; only the address and port of m_Datagram change
  // between writes.
  for (const TrapDest& dest : m_Destinations) {
    m_Datagram.Address = dest.Address;
    m_Datagram.Port = dest.Port;
    hbt::CDebug::Trace(hbt::levelInfo, "SendTrap: Addr: %d.%d.%d.%d  Port:%d\n",
                       dest.Address.Octets[0], dest.Address.Octets[1], dest.Address.Octets[2],
                       dest.Address.Octets[3], static_cast<int>(dest.Port));
    if (!WriteSocket(m_nSocket, m_Datagram)) {
      hbt::CDebug::Trace(hbt::levelWarn, "SendTrap: not sent to %d.%d.%d.%d: %s\n",
                         dest.Address.Octets[0], dest.Address.Octets[1], dest.Address.Octets[2],
                         dest.Address.Octets[3], std::strerror(errno));
    }
  }
}
