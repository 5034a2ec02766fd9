// Service message codes the command API raises (texts in "messages").
#ifndef QUELLOR_API_APICODES_H
#define QUELLOR_API_APICODES_H

namespace apicode {

constexpr int kListenFailed = static_cast<int>(0xc0020006u);
constexpr int kVariableError = static_cast<int>(0xc0020009u);
constexpr int kHistoryQueryFailed = static_cast<int>(0xc0020011u);
constexpr int kSocketFailed = static_cast<int>(0xc0020012u);      // what failed
constexpr int kNameNotFound = static_cast<int>(0xc002001cu);      // key, where, why

}  // namespace apicode

#endif
