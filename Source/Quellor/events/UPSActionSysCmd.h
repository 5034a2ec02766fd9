// The shell-command action: the "add" command line when the alarm has
// lasted for the delay, the "remove" one when it clears after that. Each
// is the configured command path, a blank and the configured parameters,
// run through the shell; nothing of the alarm is put into it. An empty
// command path runs nothing.
#ifndef QUELLOR_EVENTS_UPSACTIONSYSCMD_H
#define QUELLOR_EVENTS_UPSACTIONSYSCMD_H

#include <string>

#include "UPSAction.h"

class CUPSActionSysCmd : public CUPSAction {
 public:
  struct Commands {
    std::string PathAdd;
    std::string PathRemove;
    std::string ParamsAdd;
    std::string ParamsRemove;
  };

  CUPSActionSysCmd(CEventServices& services, hbt::DWORD setupTime, int delaySeconds,
                   Commands commands)
      : CUPSAction(services), m_Delay(setupTime, delaySeconds), m_Commands(std::move(commands)) {}
  void DoAction(unsigned long now, bool active, const char* name,
                const hbt::IDENTIFIER* id) override;

  // Runs the add or the remove command, after the stored active flag.
  void Execute();

 private:
  CActionDelay m_Delay;
  Commands m_Commands;
};

#endif
