// Feeds arbitrary line bytes to the Plug and Play parser, as a device (or
// line noise) may send them when a port opens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PnpParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The identification window holds at most 150 bytes; longer inputs are
  // still parsed to cover any length. An exact-size copy lets a read past
  // the end show up.
  std::vector<hbt::BYTE> bytes(data, data + size);
  bytes.shrink_to_fit();
  hbt::SPNPData record;
  std::memset(&record, 0xA5, sizeof(record));
  const bool found = hbt::serial::ParsePnpData(bytes.data(), bytes.size(), record);
  if (record.ClassName[sizeof(record.ClassName) - 1] != '\0') std::abort();
  if (record.UserName[sizeof(record.UserName) - 1] != '\0') std::abort();
  if (!found) {
    static const hbt::SPNPData zero = {};
    if (std::memcmp(&zero, &record, sizeof(record)) != 0) std::abort();
  }
  return 0;
}
