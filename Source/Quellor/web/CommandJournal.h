// A UPS command that switches the UPS's output off (at once or after its
// count-down, with or without a restart) or cancels such a switch-off is the
// power path's business: sent by a user, it is one journal line naming the
// user, the command and its parameters, kept by a quiet journal too.
#ifndef QUELLOR_WEB_COMMANDJOURNAL_H
#define QUELLOR_WEB_COMMANDJOURNAL_H

#include <string>

#include "AbstractDevice.h"

bool IsPowerCommand(const hbt::IDENTIFIER& command);

// parameters: "name=value" texts as the user gave them, in order.
void JournalPowerCommand(const char* user, const std::string& command, const std::string& parameters,
                         const char* from);

#endif
