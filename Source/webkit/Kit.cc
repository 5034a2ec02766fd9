// The layer's process-wide settings, its memory calls, timers and the
// formatting front of the error and trace sinks.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HBT.h"
#include "Internal.h"

namespace webkit {

// A function-local static, built on the first call and then shared by every setter and lookup
// below; each one reads or writes this single instance.
Kit& GetKit() {
  static Kit kit;
  return kit;
}

namespace {

// vsnprintf returns the length the whole text would need, so a 600-character text gives n = 600
// and is cut to the 511 bytes the buffer holds before its NUL; a negative n, an encoding error,
// gives an empty line.
std::string Format(const char* fmt, va_list ap) {
  char buf[512];
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  if (n < 0) return "";
  // The sinks take one bounded line; a longer text is cut.
  return std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

}  // namespace

void Trace(int level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string line = Format(fmt, ap);
  va_end(ap);
  defaultTraceHandler(level, &line[0]);
}

// The level is checked before formatting, so a refused line is never formatted.
void TraceClient(int level, const char* fmt, ...) {
  // The level the host's trace sink will give the line (defaultTraceHandler).
  const hbt::TraceLevel traced = level <= 2   ? hbt::levelError
                                 : level == 3 ? hbt::levelWarn
                                              : hbt::levelInfo;
  if (!hbt::CDebug::AdmitClientLine(traced)) return;
  va_list ap;
  va_start(ap, fmt);
  std::string line = Format(fmt, ap);
  va_end(ap);
  defaultTraceHandler(level, &line[0]);
}

// Every error goes to the sink with level 1.
void Error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string line = Format(fmt, ap);
  va_end(ap);
  defaultErrorHandler(1, &line[0]);
}

}  // namespace webkit

// ---------------------------------------------------------------- memory

int bopen(void*, int, int) { return 0; }
void bclose() {}
// A request for zero bytes asks for one, so a successful call never hands back a null pointer for
// size 0.
void* balloc(std::size_t size) { return std::malloc(size ? size : 1); }
void bfree(void* ptr) { std::free(ptr); }
// A null string is copied as the empty one; the result is null only when the allocation fails.
char* bstrdup(const char* s) {
  if (!s) s = "";
  std::size_t n = std::strlen(s) + 1;
  char* copy = static_cast<char*>(balloc(n));
  if (copy) std::memcpy(copy, s, n);
  return copy;
}

// ---------------------------------------------------------------- server settings

void setDebugSecurity(int on) { webkit::GetKit().debugSecurity = on != 0; }
void websSetBindAddress(const char* ipaddr) { webkit::GetKit().bindAddress = ipaddr ? ipaddr : ""; }
const char* websGetBindAddress() { return webkit::GetKit().bindAddress.c_str(); }
void websSetDefaultDir(const char* dir) { webkit::GetKit().defaultDir = dir ? dir : ""; }
const char* websGetDefaultDir() { return webkit::GetKit().defaultDir.c_str(); }
void websSetDefaultPage(const char* page) { webkit::GetKit().defaultPage = page ? page : ""; }
void websSetIpaddr(const char* ipaddr) { webkit::GetKit().ipaddr = ipaddr ? ipaddr : ""; }
void websSetHost(const char* host) {
  std::string h = host ? host : "";
  webkit::GetKit().host = h.substr(0, 64);
}
void websSetLimits(const websLimits& limits) { webkit::GetKit().limits = limits; }

// A null function removes the name, and defining a name again replaces its function; a null or
// empty name is refused with -1.
int websAspDefine(const char* name, websAspProc fn) {
  if (!name || !*name) return -1;
  auto& fns = webkit::GetKit().aspFunctions;
  if (fn)
    fns[name] = fn;
  else
    fns.erase(name);
  return 0;
}

int websFormDefine(const char* name, websFormProc fn) {
  if (!name || !*name) return -1;
  auto& forms = webkit::GetKit().forms;
  if (fn)
    forms[name] = fn;
  else
    forms.erase(name);
  return 0;
}

// The list is re-sorted after each definition, so RunHandlers always sees it in order:
// WEBS_HANDLER_FIRST entries first (FIRST wins when both flags are set), then the rest, then
// WEBS_HANDLER_LAST.
int websUrlHandlerDefine(const char* urlPrefix, const char* webDir, int arg,
                         websUrlHandlerProc handler, int flags) {
  if (!handler) return -1;
  webkit::UrlHandler h;
  h.prefix = urlPrefix ? urlPrefix : "";
  h.webDir = webDir ? webDir : "";
  h.arg = arg;
  h.proc = handler;
  h.flags = flags;
  auto& list = webkit::GetKit().handlers;
  list.push_back(h);
  auto rank = [](const webkit::UrlHandler& x) {
    return (x.flags & WEBS_HANDLER_FIRST) ? 0 : (x.flags & WEBS_HANDLER_LAST) ? 2 : 1;
  };
  // Stable: handlers of equal rank and prefix keep their definition order.
  std::stable_sort(list.begin(), list.end(),
                   [&](const webkit::UrlHandler& a, const webkit::UrlHandler& b) {
                     if (rank(a) != rank(b)) return rank(a) < rank(b);
                     if (rank(a) != 1) return false;
                     // Within the middle rank, prefixes run in descending byte order, so a longer
                     // prefix is tried before a shorter one it starts with, and the empty prefix
                     // comes last: "/cgi-bin", "", "/goform" sort as "/goform", "/cgi-bin", "".
                     return a.prefix > b.prefix;
                   });
  return 0;
}

// Only the first entry with this function is removed, so a handler defined twice needs two calls.
int websUrlHandlerDelete(websUrlHandlerProc handler) {
  auto& list = webkit::GetKit().handlers;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const webkit::UrlHandler& h) { return h.proc == handler; });
  if (it == list.end()) return -1;
  list.erase(it);
  return 0;
}

// ---------------------------------------------------------------- timers

namespace {

struct Timer {
  int id;
  std::chrono::steady_clock::time_point due;
  emfSchedProc proc;
  void* arg;
};

std::vector<Timer>& Timers() {
  static std::vector<Timer> timers;
  return timers;
}

int nextTimerId = 1;

}  // namespace

// A negative delay counts as zero, so the timer runs on the next emfSchedProcess; -1 reports a
// null function.
int emfSchedCallback(int delayMs, emfSchedProc proc, void* arg) {
  if (!proc) return -1;
  int id = nextTimerId++;
  if (nextTimerId <= 0) nextTimerId = 1;
  Timers().push_back({id, std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(std::max(delayMs, 0)),
                      proc, arg});
  return id;
}

// An unknown id is ignored.
void emfUnschedCallback(int id) {
  auto& t = Timers();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.id == id; }),
          t.end());
}

// Each timer runs once. Due timers are taken out of the list before any callback runs, so a
// callback may schedule or unschedule timers without breaking this loop, and a new timer with zero
// delay waits for the next call. A due timer that an earlier callback in the same pass unschedules
// still runs.
void emfSchedProcess() {
  auto now = std::chrono::steady_clock::now();
  std::vector<Timer> due;
  auto& t = Timers();
  for (auto it = t.begin(); it != t.end();) {
    if (it->due <= now) {
      due.push_back(*it);
      it = t.erase(it);
    } else {
      ++it;
    }
  }
  for (const Timer& x : due) {
    // A throwing callback is reported, and the remaining due timers still run.
    try {
      x.proc(x.arg, x.id);
    } catch (...) {
      webkit::Error("timer %d: callback threw an exception", x.id);
    }
  }
}
