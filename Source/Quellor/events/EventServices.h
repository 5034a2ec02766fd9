// What the event actions need from the running service, and nothing more:
// the UPS device, the operating-system shutdown, the event log and a few
// settings. The service core implements it over the application object;
// tests implement it with fakes.
#ifndef QUELLOR_EVENTS_EVENTSERVICES_H
#define QUELLOR_EVENTS_EVENTSERVICES_H

#include <list>
#include <string>

#include "AbstractDevice.h"

class CEventServices {
 public:
  virtual ~CEventServices();

  // The UPS device, whatever its connection state; null when there is none.
  virtual hbt::CAbstractDeviceObject* GetDevice() = 0;
  // Starts the operating system's shutdown without waiting for it; the
  // service ends after the current main-loop pass. May throw (the caller's
  // caller reports it).
  virtual void ShutdownOS() = 0;
  // Appends one record (a time stamp is put in front) to the event log;
  // false when there is no event log or the record could not be written.
  virtual bool AppendEvent(std::list<std::string>& fields) = 0;
  // The SMTP server of the e-mail action, read afresh on every call.
  virtual std::string GetSMTPAddress() = 0;
  // The program that writes its standard input to every terminal, run
  // without a shell: [Server] "Broadcast Program", default "/usr/bin/wall".
  virtual std::string GetBroadcastProgram() = 0;
  // How long a broadcast or a shell command may run before its process
  // group is killed: [Server] "Command Time Limit" in seconds, default 120.
  virtual unsigned GetCommandTimeLimitMs() = 0;
  // The community of the SNMP traps of an event that names none: [Server]
  // "SNMP Default Community", default kDefaultSNMPCommunity. A community is
  // a shared secret, so it belongs in the settings, not in the program.
  virtual std::string GetSNMPDefaultCommunity();
  // An action told the UPS to switch off: from now on a switch-off the UPS
  // counts down is the service's own.
  virtual void NoteUPSSwitchOffSent();
  // An OS shutdown has been started and has not failed (it is being
  // watched, or the system has taken it on): the server is going down, and
  // the UPS switch-off that goes with it must not be cancelled.
  virtual bool IsOSShutdownUnderWay();
  // The system has taken the OS shutdown on (or is taken to have): the
  // server's halt is in progress.
  virtual bool IsOSShutdownHandedOver();
  // An action owes a silent UPS its switch-off command, and no longer does
  // (sent, refused, or given up): the service does not end while one is
  // owed, so a server that halts is still switched off and on again.
  virtual void OweUPSSwitchOff();
  virtual void SettleOwedUPSSwitchOff();
};

// The defaults of the two settings above, for implementations.
extern const char kDefaultBroadcastProgram[];
constexpr unsigned kDefaultCommandTimeLimitSeconds = 120;
extern const char kDefaultSNMPCommunity[];

#endif
