// The installed Chromium, as the browser tests start it.
#ifndef QUELLOR_TESTS_SUPPORT_CHROMIUM_H
#define QUELLOR_TESTS_SUPPORT_CHROMIUM_H

#include <string>
#include <vector>

namespace quellor {
namespace test {

// The Chromium program; empty when it is not installed (the tests skip).
std::string ChromiumPath();

// The program and the options every test run needs: headless, no sandbox
// (tests run as root), nothing fetched from outside the loopback pages, and
// a profile of its own.
std::vector<std::string> HeadlessChromium(const std::string& profileDir);

}  // namespace test
}  // namespace quellor

#endif
