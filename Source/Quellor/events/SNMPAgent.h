// The SNMPv1 trap sender: a UDP socket that encodes each trap into one
// Trap-PDU datagram (RFC 1157) and sends it to every destination. It only
// sends; nothing is ever read from the socket.
//
// Sending never blocks: the socket is non-blocking, and a datagram the
// system will not take at once is dropped (traced). The community is sent
// as SNMPv1 requires, in the datagram, but never traced.
#ifndef QUELLOR_EVENTS_SNMPAGENT_H
#define QUELLOR_EVENTS_SNMPAGENT_H

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "BasicEncodingRules.h"
#include "InternetAddress.h"
#include "SNMPSocket.h"
#include "SNMPTrap.h"

// How long the agent waits for its own host name's address.
constexpr std::chrono::milliseconds kOwnAddressLookupTime{1000};

// Writes the whole SNMPv1 message of trap into buffer (version 0, the
// community, the Trap-PDU with agent address, trap numbers, time stamp and
// the bindings) and returns its length. Throws 0xc002000c when it does not
// fit.
unsigned EncodeTrapMessage(CBasicEncodingRulesBuffer& buffer, const std::string& community,
                           InternetAddress agentAddress, const CSNMPTrap& trap,
                           unsigned timeTicks);

class CSNMPAgent {
 public:
  struct TrapDest {
    InternetAddress Address;
    unsigned short Port;
  };

  // trapHost, unless iaNull, is the first destination. With agentAddr
  // iaNull the agent's own address comes from the host name (0.0.0.0 when
  // it has none in time). Opens a non-blocking UDP socket bound to port
  // (when the port cannot be had, the system picks one). Throws 0xc002000d
  // when the socket cannot be set up.
  CSNMPAgent(const char* community, InternetAddress trapHost, InternetAddress agentAddr,
             unsigned short port, unsigned short trapPort);
  virtual ~CSNMPAgent();

  CSNMPAgent(const CSNMPAgent&) = delete;
  CSNMPAgent& operator=(const CSNMPAgent&) = delete;

  // A destination at the agent's trap port.
  void AddHost(InternetAddress address);
  // Encodes the trap once and sends it to every destination in the order
  // added; without destinations it is only dropped. Throws 0xc002000c when
  // the message does not fit a datagram.
  void SendTrap(std::unique_ptr<CSNMPTrap> trap);

  InternetAddress GetAgentAddress() const { return m_AgentAddress; }
  const std::vector<TrapDest>& GetDestinations() const { return m_Destinations; }

 private:
  static InternetAddress OwnAddress();

  unsigned short m_nPort;
  unsigned short m_nTrapPort;
  int m_nSocket = -1;
  Datagram m_Datagram;
  InternetAddress m_AgentAddress = iaNull;
  std::string m_strCommunity;
  std::vector<TrapDest> m_Destinations;
};

#endif
