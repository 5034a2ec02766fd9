// The name prefix of the log files, made from the connected UPS.
#ifndef QUELLOR_CORE_LOGNAMING_H
#define QUELLOR_CORE_LOGNAMING_H

#include <string>

// The first three characters of the protocol text ("Log" when it is
// shorter), "_", then the first character of the model text when there is
// one. A slash or a control character becomes "_", so the prefix is
// always part of a plain file name.
std::string MakeLogNamePrefix(const std::string& protocol, const std::string& model);

#endif
