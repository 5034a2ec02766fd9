/*
 * Drives a headless Chromium over the DevTools protocol carried on two pipes. The constructor
 * forks the browser with descriptors 3 and 4 wired to those pipes, creates a page target and
 * attaches a flattened session to it, whose id later page calls carry. Messages are JSON ended by
 * a NUL byte: Call numbers each request, writes it, then reads messages through ReadMessage,
 * dropping events until the answer with its id arrives. Eval, EvalUntil, Open, NavigateBy,
 * SetWidth and Screenshot all build on Call, and Call and several helpers record a description of
 * a failure in m_error.
 */
#include "CdpBrowser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace browser {
namespace {

using Clock = std::chrono::steady_clock;

// Both bounds are in milliseconds: Call waits this long for its answer, and EvalUntil keeps
// retrying for this long.
constexpr int kCallBoundMs = 30000;
constexpr int kPageBoundMs = 30000;

// A character's index in this alphabet is its 6-bit value, used to encode and, by search, to
// decode.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bits build up in value, and bits counts those left above the next 6-bit group, starting at -6 so
// one byte already yields a character. Example "M" (0x4D): bits becomes 2 and index 0x4D>>2 = 19
// gives 'T'; the tail step yields (0x4D<<4)&0x3F = 16, 'Q'; padding makes "TQ==".
std::string Base64Encode(const std::string& in) {
  std::string out;
  unsigned value = 0;
  int bits = -6;
  for (unsigned char c : in) {
    value = (value << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(kBase64[(value >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  // The leftover bits of a last partial group are filled with zero bits on the right.
  if (bits > -6) out.push_back(kBase64[((value << 8) >> (bits + 8)) & 0x3F]);
  while (out.size() % 4 != 0) out.push_back('=');
  return out;
}

// bits starts at -8 so a byte comes out once 8 bits are gathered. Any character outside the
// alphabet ends decoding, so padding and everything after it is ignored. Example "TQ==": (19<<6 |
// 16)>>4 = 77, one byte 'M'.
std::string Base64Decode(const std::string& in) {
  std::string out;
  unsigned value = 0;
  int bits = -8;
  for (char c : in) {
    const char* at = std::char_traits<char>::find(kBase64, 64, c);
    if (at == nullptr) break;   // '=' or the end
    value = (value << 6) + static_cast<unsigned>(at - kBase64);
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
      bits -= 8;
    }
  }
  return out;
}

// Partial writes are continued; an error or a zero-length write ends the loop silently, so a
// browser that is gone shows up later as Call finding no answer.
void WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::optional<std::string> JsonStringField(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\":\"";
  std::size_t at = json.find(marker);
  if (at == std::string::npos) return std::nullopt;
  std::string out;
  for (std::size_t i = at + marker.size(); i < json.size(); ++i) {
    char c = json[i];
    if (c == '"') return out;
    if (c != '\\' || i + 1 >= json.size()) {
      out.push_back(c);
      continue;
    }
    char e = json[++i];
    switch (e) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'u': {
        if (i + 4 >= json.size()) return std::nullopt;
        unsigned code = std::stoul(json.substr(i + 1, 4), nullptr, 16);
        i += 4;
        // UTF-8 of the code unit; the pages' texts need no surrogate pairs.
        if (code < 0x80) {
          out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
          out.push_back(static_cast<char>(0xC0 | (code >> 6)));
          out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
          out.push_back(static_cast<char>(0xE0 | (code >> 12)));
          out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
          out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        break;
      }
      default: out.push_back(e);
    }
  }
  return std::nullopt;
}

// Two pipes: the browser reads commands[0] and writes answers[1]; this process writes commands[1]
// and reads answers[0]. The constructor never throws: a failed setup leaves m_session empty and,
// before the fork, no browser to call.
CdpBrowser::CdpBrowser(const std::string& profileDir) {
  int commands[2], answers[2];
  if (::pipe2(commands, O_CLOEXEC) != 0) return;
  if (::pipe2(answers, O_CLOEXEC) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    return;
  }
  // argv points into args, which stays alive until execv in the child.
  std::vector<std::string> args = quellor::test::HeadlessChromium(profileDir);
  args.insert(args.end(), {"--password-store=basic", "--remote-debugging-pipe",
                           "--window-size=1200,900", "about:blank"});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  const std::string errFile = profileDir + ".stderr.txt";
  m_pid = ::fork();
  if (m_pid == 0) {
    // The protocol's pipe is descriptors 3 (commands in) and 4 (answers out).
    int in = ::dup(commands[0]);
    int out = ::dup(answers[1]);
    ::dup2(in, 3);
    ::dup2(out, 4);
    // Standard input and output go to /dev/null; standard error goes to a file beside the profile,
    // or /dev/null if that cannot be opened.
    int null = ::open("/dev/null", O_RDWR);
    int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err >= 0 ? err : null, 2);
    ::setpgid(0, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(commands[0]);
  ::close(answers[1]);
  // The parent keeps the write end of commands and the read end of answers; after a failed fork
  // the destructor still closes them.
  m_toBrowser = commands[1];
  m_fromBrowser = answers[0];
  if (m_pid < 0) return;
  ::signal(SIGPIPE, SIG_IGN);

  // With SIGPIPE ignored, writing to a browser that quit fails with an error instead of ending the
  // test. Target commands go to the browser itself, without a session id.
  std::optional<std::string> target = Call("Target.createTarget", "{\"url\":\"about:blank\"}", true);
  std::optional<std::string> targetId = target ? JsonStringField(*target, "targetId") : std::nullopt;
  if (!targetId) return;
  std::optional<std::string> attached = Call(
      "Target.attachToTarget", "{\"targetId\":" + JsonQuote(*targetId) + ",\"flatten\":true}", true);
  std::optional<std::string> session =
      attached ? JsonStringField(*attached, "sessionId") : std::nullopt;
  if (!session) return;
  m_session = *session;
  // Without Page and Network enabled the session is cleared, so later page calls carry an empty
  // sessionId.
  if (!Call("Page.enable", "{}") || !Call("Network.enable", "{}")) m_session.clear();
}

CdpBrowser::~CdpBrowser() {
  if (m_toBrowser >= 0) ::close(m_toBrowser);
  if (m_pid > 0) {
    // Closing the pipe asks the browser to quit; it gets a moment, then is
    // ended with its helpers (its own process group).
    auto deadline = Clock::now() + std::chrono::seconds(5);
    // The browser gets five seconds after its pipe closes, checked every 50 ms; then its whole
    // process group, made by setpgid in the child, is killed and reaped.
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(-m_pid, SIGKILL);
  }
  if (m_fromBrowser >= 0) ::close(m_fromBrowser);
}

// Bytes after the first NUL stay in m_buffer for the next call. A poll timeout or interruption
// loops back to recheck the deadline; end of pipe or a read error returns false.
bool CdpBrowser::ReadMessage(std::string& message, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    std::size_t end = m_buffer.find('\0');
    if (end != std::string::npos) {
      message = m_buffer.substr(0, end);
      m_buffer.erase(0, end + 1);
      return true;
    }
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd fd{m_fromBrowser, POLLIN, 0};
    if (::poll(&fd, 1, left) <= 0) continue;
    char chunk[65536];
    ssize_t n = ::read(m_fromBrowser, chunk, sizeof chunk);
    if (n <= 0) return false;
    m_buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> CdpBrowser::Call(const std::string& method, const std::string& params,
                                            bool toBrowser) {
  if (m_toBrowser < 0 || m_pid <= 0) return std::nullopt;
  // Ids only grow, so a late answer to an earlier timed-out call never matches this one.
  const int id = m_nextId++;
  std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonQuote(method) +
                        ",\"params\":" + params;
  if (!toBrowser) message += ",\"sessionId\":" + JsonQuote(m_session);
  message += "}";
  message.push_back('\0');
  WriteAll(m_toBrowser, message);
  const std::string answerStart = "{\"id\":" + std::to_string(id) + ",";
  auto deadline = Clock::now() + std::chrono::milliseconds(kCallBoundMs);
  std::string answer;
  while (Clock::now() < deadline) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (!ReadMessage(answer, left)) break;
    // An answer is recognised only by starting with {"id":N, and every other message, events
    // included, is read and dropped.
    if (answer.compare(0, answerStart.size(), answerStart) != 0) continue;   // an event
    // Only an error object with no result counts as a failure.
    if (answer.find("\"error\":{") != std::string::npos &&
        answer.find("\"result\":") == std::string::npos) {
      m_error = method + ": " + answer;
      return std::nullopt;
    }
    return answer;
  }
  m_error = method + ": no answer in time";
  return std::nullopt;
}

bool CdpBrowser::LogIn(const std::string& user, const std::string& password) {
  // HTTP Basic credentials, sent with the page's later requests.
  const std::string header = "Basic " + Base64Encode(user + ":" + password);
  return Call("Network.setExtraHTTPHeaders",
              "{\"headers\":{\"Authorization\":" + JsonQuote(header) + "}}")
      .has_value();
}

std::optional<std::string> CdpBrowser::Eval(const std::string& expression) {
  std::optional<std::string> answer =
      Call("Runtime.evaluate",
           "{\"expression\":" + JsonQuote("String(" + expression + ")") + ",\"returnByValue\":true}");
  if (!answer) return std::nullopt;
  if (answer->find("\"exceptionDetails\"") != std::string::npos) {
    m_error = "script failed: " + *answer;
    return std::nullopt;
  }
  return JsonStringField(*answer, "value");
}

std::optional<std::string> CdpBrowser::EvalUntil(
    const std::string& expression, const std::function<bool(const std::string&)>& done) {
  // Failed evaluations are retried too, every 100 ms, until the bound passes.
  auto deadline = Clock::now() + std::chrono::milliseconds(kPageBoundMs);
  while (Clock::now() < deadline) {
    std::optional<std::string> value = Eval(expression);
    if (value && done(*value)) return value;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

bool CdpBrowser::WaitForPage(const std::string& pathPrefix) {
  // The state reads like "/status.html complete"; 9 is the length of " complete".
  auto loaded = [&](const std::string& state) {
    return state.compare(0, pathPrefix.size(), pathPrefix) == 0 && state.size() > 9 &&
           state.compare(state.size() - 9, 9, " complete") == 0;
  };
  if (EvalUntil("location.pathname + ' ' + document.readyState", loaded)) return true;
  m_error = "page " + pathPrefix + " did not load in time";
  return false;
}

bool CdpBrowser::Open(const std::string& url) {
  if (!Call("Page.navigate", "{\"url\":" + JsonQuote(url) + "}")) return false;
  std::size_t scheme = url.find("://");
  std::size_t path = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 3);
  std::string prefix = path == std::string::npos ? "/" : url.substr(path);
  std::size_t query = prefix.find_first_of("?#");
  if (query != std::string::npos) prefix.erase(query);
  return WaitForPage(prefix);
}

bool CdpBrowser::NavigateBy(const std::string& expression, const std::string& pathPrefix) {
  // The page being left must not pass for the one awaited.
  if (!Eval("(window.__leaving = true, " + expression + ", 'done')")) return false;
  // The new document has no __leaving, so the test yields "false" only after the old page is gone.
  if (EvalUntil("window.__leaving === true", [](const std::string& v) { return v == "false"; }))
    return WaitForPage(pathPrefix);
  m_error = "no navigation to " + pathPrefix;
  return false;
}

std::string CdpBrowser::Text() {
  std::optional<std::string> text = Eval("document.body ? document.body.innerText : ''");
  return text ? *text : std::string();
}

bool CdpBrowser::SetWidth(int pixels) {
  return Call("Emulation.setDeviceMetricsOverride",
              "{\"width\":" + std::to_string(pixels) +
                  ",\"height\":900,\"deviceScaleFactor\":1,\"mobile\":false}")
      .has_value();
}

bool CdpBrowser::Screenshot(const std::string& file) {
  // Chromium sizes a whole-page capture from its last layout, which can be
  // empty for a moment after a load or a change of width on a busy machine
  // ("Cannot take screenshot with 0 width"). So the page's own size is
  // awaited and the capture clipped to it.
  const std::optional<std::string> measured = EvalUntil(
      "(function(){var e=document.documentElement; return e && e.scrollWidth>0 && e.scrollHeight>0"
      " ? Math.max(e.scrollWidth,innerWidth)+','+Math.max(e.scrollHeight,innerHeight) : '';})()",
      [](const std::string& size) { return !size.empty(); });
  if (!measured) {
    m_error = "the page has no size to capture";
    return false;
  }
  const std::string& size = *measured;
  // The measured string is "width,height", such as "1200,2400", split at the comma.
  const std::size_t comma = size.find(',');
  std::optional<std::string> answer =
      Call("Page.captureScreenshot",
           "{\"format\":\"png\",\"captureBeyondViewport\":true,\"clip\":{\"x\":0,\"y\":0,"
           "\"width\":" + size.substr(0, comma) + ",\"height\":" + size.substr(comma + 1) +
               ",\"scale\":1}}");
  // The capture comes back as base64 PNG data in the field named data.
  std::optional<std::string> data = answer ? JsonStringField(*answer, "data") : std::nullopt;
  if (!data) return false;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << Base64Decode(*data);
  // False if the file could not be opened or written.
  return static_cast<bool>(out);
}

}  // namespace browser
