// A page's screenshot kept among the test artefacts (QUELLOR_SCREENSHOT_DIR,
// which the test's target defines).
#ifndef QUELLOR_TESTS_E2E_BROWSER_KEEPSCREENSHOT_H
#define QUELLOR_TESTS_E2E_BROWSER_KEEPSCREENSHOT_H

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "CdpBrowser.h"

namespace browser {

// Keeps a PNG of the page as <name>.png.
inline void KeepScreenshot(CdpBrowser& page, const std::string& name) {
  std::filesystem::create_directories(QUELLOR_SCREENSHOT_DIR);
  const std::string file = std::string(QUELLOR_SCREENSHOT_DIR) + "/" + name + ".png";
  ASSERT_TRUE(page.Screenshot(file)) << page.LastError();
  EXPECT_GT(std::filesystem::file_size(file), 1000u) << file;
}

}  // namespace browser

#endif
