// The event actions' view of the running service (see EventServices.h).
#ifndef QUELLOR_CORE_APPEVENTSERVICES_H
#define QUELLOR_CORE_APPEVENTSERVICES_H

#include "EventServices.h"

class CQuellorApp;

class CAppEventServices : public CEventServices {
 public:
  explicit CAppEventServices(CQuellorApp& app) : m_App(app) {}

  hbt::CAbstractDeviceObject* GetDevice() override;
  void ShutdownOS() override;
  void NoteUPSSwitchOffSent() override;
  bool IsOSShutdownUnderWay() override;
  bool IsOSShutdownHandedOver() override;
  void OweUPSSwitchOff() override { ++m_nOwedSwitchOffs; }
  void SettleOwedUPSSwitchOff() override {
    if (m_nOwedSwitchOffs > 0) --m_nOwedSwitchOffs;
  }
  bool IsUPSSwitchOffOwed() const { return m_nOwedSwitchOffs > 0; }
  bool AppendEvent(std::list<std::string>& fields) override;
  std::string GetSMTPAddress() override;
  // [Server] "Broadcast Program"; empty or missing gives /usr/bin/wall.
  std::string GetBroadcastProgram() override;
  // [Server] "Command Time Limit" in seconds, 1 to 86400; anything else
  // gives 120.
  unsigned GetCommandTimeLimitMs() override;
  // [Server] "SNMP Default Community"; empty or missing gives the default.
  std::string GetSNMPDefaultCommunity() override;

 private:
  CQuellorApp& m_App;
  int m_nOwedSwitchOffs = 0;
};

#endif
