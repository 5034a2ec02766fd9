// Message codes of the connection and polling code that the rest of the
// service does not raise (texts in the "messages" file).
#ifndef QUELLOR_CORE_POLLINGCODES_H
#define QUELLOR_CORE_POLLINGCODES_H

namespace qlr {

constexpr int kVariableError = static_cast<int>(0xc0020009u);
constexpr int kNameNotFound = static_cast<int>(0xc002001cu);  // key, function, reason
constexpr int kExportFailed = static_cast<int>(0xc0020021u);
constexpr int kPurgeFailed = static_cast<int>(0xc0020022u);

}  // namespace qlr

#endif
