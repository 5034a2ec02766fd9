/*
 * Recognises the UPS commands that switch the output off, restart it or cancel a shutdown, and
 * writes one warning-level journal line naming the user, command, parameters and origin.
 */
#include "CommandJournal.h"

#include "Identifiers.h"
#include "PowerJournal.h"

bool IsPowerCommand(const hbt::IDENTIFIER& command) {
  return command == hbt::IDUPS_COMMAND_SHUTDOWN || command == hbt::IDUPS_COMMAND_RESTART ||
         command == hbt::IDUPS_COMMAND_ABORT_SHUTDOWN;
}

void JournalPowerCommand(const char* user, const std::string& command, const std::string& parameters,
                         const char* from) {
  // A null or empty user name is written as "(unknown)".
  std::string line = std::string("User ") + (user != nullptr && *user != '\0' ? user : "(unknown)") +
                     " sent the UPS command \"" + command + "\"";
  if (!parameters.empty()) line += " (" + parameters + ")";
  line += std::string(" from ") + from;
  JournalPowerLine(hbt::levelWarn, line);
}
