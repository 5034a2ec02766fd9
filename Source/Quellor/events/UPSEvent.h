// An event: the configured reaction to one UPS alarm. Set up from the INI
// section named after the alarm's English description, it holds one action
// for each kind enabled there, in a fixed order (log, shutdown, broadcast,
// paging, e-mail, system command, SNMP trap), and hands every pass's call
// to each of them in turn.
//
// An event owns its actions. It can be moved (the alarm table takes a
// freshly set-up event over) but never copied, so an action always has
// exactly one owner.
#ifndef QUELLOR_EVENTS_UPSEVENT_H
#define QUELLOR_EVENTS_UPSEVENT_H

#include <memory>
#include <string>
#include <vector>

#include "EventServices.h"
#include "UPSAction.h"

class CUPSEvent {
 public:
  // The actions reach the service through services, which must outlive
  // the event.
  explicit CUPSEvent(CEventServices& services);
  ~CUPSEvent();

  CUPSEvent(CUPSEvent&&) noexcept;
  CUPSEvent& operator=(CUPSEvent&&) noexcept;
  CUPSEvent(const CUPSEvent&) = delete;
  CUPSEvent& operator=(const CUPSEvent&) = delete;

  // The name becomes section; the actions enabled in that section of
  // iniFile are created (replacing any from before). An "_Enabled" key
  // enables its action only when it reads exactly "true" (a carriage return
  // left at its end by a file with CR LF line ends is not part of the
  // value). True when at least one action was created. A non-empty
  // "Shutdown_OS_Message" is broadcast here, once.
  bool Setup(unsigned long now, const char* iniFile, const char* section);

  // DoAction(now, active, name, id) on every action in order.
  void ProcessActions(unsigned long now, bool active, const hbt::IDENTIFIER* id);

  // Whether an action still owes a silent UPS its command.
  bool OwesUPSCommand() const;

  // The name, ": ", then message.
  hbt::tstring FormatAlarmMessage(const char* message) const;

  const std::string& GetName() const { return m_strName; }
  const std::vector<std::unique_ptr<CUPSAction>>& GetActions() const { return m_Actions; }

 private:
  CEventServices* m_pServices;
  std::string m_strName;
  std::vector<std::unique_ptr<CUPSAction>> m_Actions;
};

#endif
