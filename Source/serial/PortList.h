// Discovery of the serial device paths present on the system.
#ifndef QUELLOR_SERIAL_PORTLIST_H
#define QUELLOR_SERIAL_PORTLIST_H

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DataType.h"

namespace hbt {
namespace serial {

// The file-name patterns of Linux serial devices: on-board and PCI UARTs,
// USB adapters and USB modems (CDC ACM).
const std::vector<std::string>& LinuxSerialPortPatterns();

// Every path matching one of the patterns, in natural order ("ttyS2" before
// "ttyS10"), without duplicates.
StringList FindSerialPorts(const std::vector<std::string>& patterns);

// Keeps the first non-empty answer of its finder for ever; while the answer
// is empty every Get asks again, so a port plugged in later is found.
class CachedPortList {
 public:
  using Finder = std::function<StringList()>;
  explicit CachedPortList(Finder finder);

  const StringList& Get();

 private:
  std::mutex m_mutex;
  Finder m_finder;
  StringList m_ports;
};

}  // namespace serial
}  // namespace hbt

#endif
