/*
 * Maps each named ApiCommand to the text clients send for it, through a name table indexed by the
 * enumerator's value.
 */
#include "ApiCommand.h"

namespace {

// Indexed by ApiCommand; "getcmds" lists them in this order.
const char* const kCommandNames[kApiCommandCount] = {
    "getcmds",
    "login",
    "getsupportedreadablevars",
    "getsupportedwriteablevars",
    "getmeterablevars",
    "getlogablevars",
    "gettextvars",
    "getvariableinformation",
    "getvalue",
    "setvalue",
    "geterrortext",
    "setautoupdate",
    "getuservar",
    "setuservar",
    "getdevicevarhistory",
    "getgraphablevarinfo",
    "close",
};

}  // namespace

const char* GetApiCommandName(ApiCommand command) {
  const int value = static_cast<int>(command);
  // Values outside 0 to kApiCommandCount - 1, cmdUnknown (17) among them, get null instead of
  // reading past the table.
  if (value < 0 || value >= kApiCommandCount) return nullptr;
  return kCommandNames[value];
}
