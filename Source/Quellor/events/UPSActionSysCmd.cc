/*
 * Runs the configured add or remove command line through the shell whenever the base class's
 * firing rule, fed the alarm state and whether the delay has passed, asks for it.
 */
#include "UPSActionSysCmd.h"

#include "ChildCommands.h"

void CUPSActionSysCmd::DoAction(unsigned long now, bool active, const char*,
                                const hbt::IDENTIFIER*) {
  bool due = m_Delay.Reached(static_cast<hbt::DWORD>(now));
  // Any firing result but fireNothing runs Execute, which picks add or remove from the stored
  // active flag.
  if (ApplyFiringRule(active, due) != fireNothing) Execute();
}

void CUPSActionSysCmd::Execute() {
  const std::string& path = IsActive() ? m_Commands.PathAdd : m_Commands.PathRemove;
  const std::string& params = IsActive() ? m_Commands.ParamsAdd : m_Commands.ParamsRemove;
  if (path.empty()) return;
  RunShellCommand(Services(), path + " " + params);
}
