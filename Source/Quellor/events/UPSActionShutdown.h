// The shutdown action: tells the UPS to switch off after its own delay and,
// separately, shuts the operating system down after another delay.
//
//  - UPS part (off with delay -1): on the first call, the UPS shutdown
//    command with the UPS delay goes out at once; when the alarm clears
//    afterwards, the abort command follows. A UPS that is not connected
//    then is owed the command: it gets it with the delay that is left as
//    soon as it answers again, while the alarm lasts or, once the OS
//    shutdown is under way, whatever the alarm does (a server that halts
//    needs the UPS's power cycle to start again). It is given up when the
//    alarm clears first, or when this action's OS shutdown failed (the
//    server runs on, and the switch-off would cut it). While it is owed,
//    its event outlives the alarm. Told after the OS shutdown was handed
//    to the system, the UPS gets the whole UPS delay, not what is left of
//    it: the halt under way must be able to finish.
//  - A switch-off cancelled because an OS shutdown failed (or given up for
//    that reason) is ordered again, with what is left of its delay, when
//    another OS shutdown starts while the alarm lasts (OrderAgain): the
//    server that halts then needs it.
//  - OS part (off with delay -1): once more than the OS delay has passed
//    since set-up with the alarm still present, the service's OS shutdown
//    starts. With delay 0 that is the call after the first one, so the
//    other actions of the first pass have run. It is never undone.
// Failures of the UPS part, whatever is thrown, are reported once (to the
// system log as well) and do not stop the OS part. The trace gives the delay the UPS really counts.
#ifndef QUELLOR_EVENTS_UPSACTIONSHUTDOWN_H
#define QUELLOR_EVENTS_UPSACTIONSHUTDOWN_H

#include <cstdint>
#include <string>

#include "UPSAction.h"

class CUPSActionShutdown : public CUPSAction {
 public:
  // A delay of -1 turns its part off.
  CUPSActionShutdown(CEventServices& services, hbt::DWORD setupTime, int osDelaySeconds,
                     int upsDelaySeconds);
  // A command still owed is owed no more once its event is gone.
  ~CUPSActionShutdown() override;
  void DoAction(unsigned long now, bool active, const char* name,
                const hbt::IDENTIFIER* id) override;

  bool IsOSShutdownEnabled() const { return m_bOSShutdown; }
  bool IsUPSShutdownEnabled() const { return m_bUPSShutdown; }
  bool OwesUPSCommand() const override { return m_UPSCommand == UPSCommand::kOwed; }
  int UPSDelaySeconds() const { return m_nUPSDelay; }

  // Whether OrderAgain has something to do: the alarm lasts, the UPS part
  // is on, and its switch-off was given up after a failed OS shutdown or,
  // when orderCancelled, sent (or refused) before the service cancelled it.
  bool NeedsOrderAgain(bool orderCancelled) const;
  // Another OS shutdown starts: the UPS is told again with what is left of
  // the delay (never less than it can count), or owes it when silent.
  void OrderAgain(unsigned long now);
  // When the switch-off was last ordered, in the order of all of the
  // service's orders (0: never): the UPS counts the latest it got.
  std::uint64_t OrderSequence() const { return m_qwOrderSequence; }
  // The wait for a silent UPS has ended: the command is owed no more.
  void GiveUpOwed(const std::string& reason);

 private:
  enum class UPSCommand {
    kNotTried,
    kSent,
    // No UPS answered: sent when one does.
    kOwed,
    // The UPS answered but the command failed; reported, not repeated.
    kFailed,
    // Owed, then not wanted any more (see above): never sent.
    kGivenUp,
  };

  // Tells the services whether a command is owed as the state changes.
  void SetUPSCommand(UPSCommand next);
  bool UPSAnswers();
  // Sends the command; what keeps it from going out is reported here.
  void SendShutdown(const std::string& alarm, int delay);
  void TellOwedShutdown(const std::string& alarm, bool active, std::uint64_t sinceSetupMs);
  void SendOwedShutdown(const std::string& alarm, std::uint64_t sinceSetupMs);
  // What is left of the UPS delay, never less than 1 s.
  int DelayLeft(std::uint64_t sinceSetupMs) const;
  void GiveUpOwedShutdown(const std::string& alarm, const std::string& reason);
  // Empty when the command went out (counted, when given, receives the
  // delay the UPS counts), else why not. Catches everything.
  std::string TrySendShutdown(const std::string& alarm, int delay, int* counted);
  // Throws when the command cannot go out; the delay the UPS counts.
  int SendShutdownCommand(const std::string& alarm, int delay);
  void ReportNotSent(const std::string& alarm, int delay, const std::string& reason);
  void SendAbort();

  bool m_bOSShutdown;
  bool m_bUPSShutdown;
  bool m_bOSShutdownDone = false;
  UPSCommand m_UPSCommand = UPSCommand::kNotTried;
  std::uint64_t m_qwOrderSequence = 0;
  // The event's name, for the reports of calls that come without it.
  std::string m_strAlarm;
  CActionDelay m_OSDelay;
  CElapsedTime m_SinceSetup;
  int m_nUPSDelay;
};

#endif
