/*
 * Finds an installed Chromium and builds the headless command line the browser tests launch, with
 * a profile directory the caller supplies.
 */
#include "support/Chromium.h"

#include <unistd.h>

namespace quellor {
namespace test {

std::string ChromiumPath() {
  // The first listed path that is executable wins; if neither is, the empty result tells tests to
  // skip.
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

std::vector<std::string> HeadlessChromium(const std::string& profileDir) {
  return {ChromiumPath(),
          "--headless",
          "--no-sandbox",
          "--disable-gpu",
          "--disable-quic",
          "--no-first-run",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-sync",
          "--user-data-dir=" + profileDir};
}

}  // namespace test
}  // namespace quellor
