// Execute with the shell's path as a parameter, so that a shell that cannot
// start (and the child's report of it) can be exercised.
#ifndef HBT_FOUNDATION_SHELLEXECUTE_H
#define HBT_FOUNDATION_SHELLEXECUTE_H

namespace hbt {

bool ExecuteWithShell(const char* shell, const char* command);

}  // namespace hbt

#endif
