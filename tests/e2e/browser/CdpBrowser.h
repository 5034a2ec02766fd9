// Headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe): open a page, run script in it, wait for a
// navigation, take a screenshot. Every call is bounded in time; the
// destructor ends the browser. Loopback URLs only.
#ifndef QUELLOR_TESTS_E2E_BROWSER_CDPBROWSER_H
#define QUELLOR_TESTS_E2E_BROWSER_CDPBROWSER_H

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "support/Chromium.h"

namespace browser {

using quellor::test::ChromiumPath;

class CdpBrowser {
 public:
  // profileDir: a fresh directory for the browser's profile.
  explicit CdpBrowser(const std::string& profileDir);
  ~CdpBrowser();
  CdpBrowser(const CdpBrowser&) = delete;
  CdpBrowser& operator=(const CdpBrowser&) = delete;

  // The browser started and a page is attached.
  bool Ready() const { return !m_session.empty(); }
  // What went wrong last (protocol errors, time-outs).
  const std::string& LastError() const { return m_error; }

  // Every request of the page carries Basic credentials for this user.
  bool LogIn(const std::string& user, const std::string& password);
  // Opens the URL and waits until it has loaded.
  bool Open(const std::string& url);
  // Runs the expression in the page; its value as a string (the expression
  // should give one), nothing on an exception or time-out.
  std::optional<std::string> Eval(const std::string& expression);
  // Runs the expression (a click or a submit), then waits until the page
  // whose path starts with pathPrefix has loaded.
  bool NavigateBy(const std::string& expression, const std::string& pathPrefix);
  // Until the page's path starts with pathPrefix and it has loaded.
  bool WaitForPage(const std::string& pathPrefix);
  // The page's visible text (document.body.innerText).
  std::string Text();
  // Lays the page out as in a window this many pixels wide (and 900 high).
  bool SetWidth(int pixels);
  // A PNG of the whole page written to the file.
  bool Screenshot(const std::string& file);

 private:
  // Sends a command (to the page's session unless toBrowser) and waits for
  // its answer; the answer's whole message, nothing on an error.
  std::optional<std::string> Call(const std::string& method, const std::string& params,
                                  bool toBrowser = false);
  bool ReadMessage(std::string& message, int timeoutMs);
  // Runs the expression every 100 ms until done accepts its value (which is
  // returned), nothing once the page bound has passed.
  std::optional<std::string> EvalUntil(const std::string& expression,
                                       const std::function<bool(const std::string&)>& done);

  pid_t m_pid = -1;
  int m_toBrowser = -1;
  int m_fromBrowser = -1;
  int m_nextId = 1;
  std::string m_buffer;
  std::string m_session;
  std::string m_error;
};

// Helpers for the protocol's JSON, enough for its answers.
std::string JsonQuote(const std::string& text);
// The string value of the first "key":"..." in json, decoded.
std::optional<std::string> JsonStringField(const std::string& json, const std::string& key);

}  // namespace browser

#endif
