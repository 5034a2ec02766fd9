// The two child processes an action may run. Both block the caller until
// the child ends, at most for the service's command time limit, after which
// the child's whole process group is killed. Failures are reported
// (0xc002000a with "Failed hbt::Excecute(<command>)\n"); a true result
// means the child ran and ended with status 0. A child that ran but could
// not be waited for (its status unknown) is no failure: it is traced as a
// warning and gives false.
#ifndef QUELLOR_EVENTS_CHILDCOMMANDS_H
#define QUELLOR_EVENTS_CHILDCOMMANDS_H

#include <string>

#include "EventServices.h"

// Writes text, unchanged ("%" means nothing special), to every terminal
// through the broadcast program, which gets it on its standard input. No
// shell is involved and no file is made.
bool BroadcastToTerminals(CEventServices& services, const std::string& text);

// Runs the command line through "/bin/sh -c" with an empty environment. The
// exit status is traced; a command that cannot be started or that outlives
// the time limit is reported. A non-zero exit status is only traced: the
// command's own failures are its business.
bool RunShellCommand(CEventServices& services, const std::string& commandLine);

#endif
