// The pages as a person sees them: headless Chromium renders them from the
// daemon. Skipped where Chromium is not installed.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/Chromium.h"
#include "support/DaemonLauncher.h"
#include "support/ScratchDir.h"

namespace {

using quellor::test::ChromiumPath;
using quellor::test::DaemonLauncher;
using quellor::test::HeadlessChromium;
using quellor::test::ScratchDir;

constexpr char kPassword[] = "Browser-Admin-5";
// Upper bound, in seconds, on each Chromium run before it is killed.
constexpr int kBrowserBoundSec = 90;

// Runs Chromium headless on the URL with the extra arguments; its standard
// output goes to outFile. False when it did not end in time or failed.
bool RunChromium(const ScratchDir& dir, const std::vector<std::string>& extra,
                 const std::string& url, const std::string& outFile) {
  std::vector<std::string> args = HeadlessChromium(dir.File("profile"));
  args.push_back("--window-size=1100,800");
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(url);
  std::vector<char*> argv;
  // execv needs mutable char pointers. These point into args, which stays alive until the exec.
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  std::string out = dir.File(outFile), err = dir.File("chromium-stderr.txt");
  pid_t pid = ::fork();
  if (pid < 0) return false;
  // The child gets its own process group, so the parent's kill(-pid) on timeout also reaches any
  // processes Chromium starts.
  if (pid == 0) {
    int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit 126 when an output file cannot be opened and 127 when exec fails. Both count as
    // failure, because only exit status 0 is success.
    if (outFd < 0 || errFd < 0) ::_exit(126);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::setpgid(0, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBrowserBoundSec);
  int status = 0;
  // waitpid with WNOHANG returns 0 while the child runs, so this polls every 50 ms until it ends
  // or the deadline passes.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // On timeout the whole group is killed, then the child itself in case it had not yet made its
    // own group, and it is reaped before returning false.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A signal death or a nonzero exit both count as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ChromiumPath().empty()) GTEST_SKIP() << "chromium is not installed";
    // The administrator's password is set through the ini file before start, so Url() can log in
    // as admin.
    daemon.Ini().Set("Web Server", "Initial Admin Password", kPassword);
    daemon.Start();
    ASSERT_TRUE(daemon.WaitUntilServing(20000)) << daemon.Stderr();
  }

  // The user and password are placed in the URL itself, so the page loads already authenticated
  // without a login step.
  std::string Url(const std::string& path) const {
    return std::string("http://admin:") + kPassword + "@127.0.0.1:" +
           std::to_string(daemon.WebPort()) + path;
  }

  DaemonLauncher daemon;
  ScratchDir browser{"quellor-browser"};
};

TEST_F(BrowserTest, StatusPageRendersForTheAdministrator) {
  ASSERT_TRUE(RunChromium(browser, {"--dump-dom"}, Url("/Contents/status.asp"), "dom.html"))
      << browser.Read("chromium-stderr.txt");
  std::string dom = browser.Read("dom.html");
  EXPECT_NE(dom.find("<h1>Status</h1>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("Logged in as admin (administrator)"), std::string::npos) << dom;
  EXPECT_NE(dom.find("No UPS connected"), std::string::npos) << dom;
  // The web port number is expected to appear as the whole text between two tags.
  EXPECT_NE(dom.find(">" + std::to_string(daemon.WebPort()) + "<"), std::string::npos) << dom;
  EXPECT_NE(dom.find("2.00.03"), std::string::npos) << dom;
}

TEST_F(BrowserTest, StatusPageScreenshot) {
  ASSERT_TRUE(RunChromium(browser, {"--screenshot=" + browser.File("status.png")},
                          Url("/Contents/status.asp"), "screenshot-out.txt"))
      << browser.Read("chromium-stderr.txt");
  std::string png = browser.Read("status.png");
  // A minimum size, so an empty or truncated file fails before the signature check.
  ASSERT_GT(png.size(), 1000u);
  // A real image must begin with the eight-byte PNG signature.
  EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
}

// The log pages build their Previous/Next links from the address: a field
// that closes the link's quote must stay inside the link, never become
// markup.
TEST_F(BrowserTest, LogPageLinksNeverTurnAddressFieldsIntoMarkup) {
  // The per field carries percent-encoded markup with the id "injected". The test passes only if
  // that id never turns into an attribute in the rendered DOM.
  const std::string query =
      "?begin=&end=&first=2&per=20%22%3E%3Cb%20id%3D%22injected%22%3Ex%3C%2Fb%3E&count=5";
  ASSERT_TRUE(RunChromium(browser, {"--dump-dom"}, Url("/Contents/datalog.asp" + query),
                          "dom.html"))
      << browser.Read("chromium-stderr.txt");
  std::string dom = browser.Read("dom.html");
  // Requires a rendered Previous link, so the check below applies to a page that actually built
  // one from the address.
  ASSERT_NE(dom.find("Previous</a>"), std::string::npos) << dom;
  // --dump-dom serializes the parsed DOM. An injected element would therefore show up as
  // id="injected", while text that stayed inside the link's attribute would have its quote
  // escaped.
  EXPECT_EQ(dom.find("id=\"injected\""), std::string::npos) << dom;
}

}  // namespace
