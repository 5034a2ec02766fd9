// The commands of the command API and the names clients send for them.
#ifndef QUELLOR_API_APICOMMAND_H
#define QUELLOR_API_APICOMMAND_H

enum ApiCommand {
  cmdGetCmds = 0,
  cmdLogin = 1,
  cmdGetSupportedReadableVars = 2,
  cmdGetSupportedWriteableVars = 3,
  cmdGetMeterableVars = 4,
  cmdGetLogableVars = 5,
  cmdGetTextVars = 6,
  cmdGetVariableInformation = 7,
  cmdGetValue = 8,
  cmdSetValue = 9,
  cmdGetErrorText = 10,
  cmdSetAutoUpdate = 11,
  cmdGetUserVar = 12,
  cmdSetUserVar = 13,
  cmdGetDeviceVarHistory = 14,
  cmdGetGraphableVarInfo = 15,
  cmdClose = 16,
  // Any name that is not in the table.
  cmdUnknown = 17,
};

// Number of named commands: the values 0 up to, not including, cmdUnknown.
constexpr int kApiCommandCount = cmdUnknown;

// The lower-case name of a named command, or null for cmdUnknown and any
// value outside the table.
const char* GetApiCommandName(ApiCommand command);

#endif
