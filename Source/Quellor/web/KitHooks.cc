/*
 * Supplies the functions the web kit calls. Two URL handlers either pass a request on by returning
 * 0, or answer it by returning 1 with a notice page in the site's frame. There is also an
 * access-denied page, and error and trace sinks that forward the kit's messages to
 * hbt::CDebug::Trace. tableToBlock flattens a string table. A notice is built by NoticeHead,
 * NoticeText, an optional PortFailureHelp and NoticeTail, in that order, since NoticeTail writes
 * the footer and finishes the request with websDone.
 */
#include "KitHooks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "QuellorApp.h"
#include "SiteFrame.h"

namespace {

// The notice keeps the site's navigation and refreshes like the page it
// stands in for, so it gives way to that page once the UPS answers.
void NoticeHead(webs_t wp, const char* title) {
  websHeader(wp);
  CQuellorApp* app = GetApp();
  // With no application object, the notice does not refresh.
  siteframe::WriteHeadAndNavigation(wp, title, app != nullptr ? app->GetRefreshRate() : 0);
  websWrite(wp, "<div class=\"main notice\"><center>\n");
}

void NoticeText(webs_t wp, const char* text) {
  websWrite(wp, "<font face=\"Arial\" size=\"6\" color=\"336699\">");
  websWriteText(wp, text);
  websWrite(wp, "</font>\n");
}

// Why the port did not open, and where a new user's set-up usually went
// wrong: the port's name or the right to open it.
void PortFailureHelp(webs_t wp, const CQuellorApp& app) {
  const std::string& reason = app.GetPortFailure();
  // Nothing is written when the application reports no failure reason for the port.
  if (reason.empty()) return;
  websWrite(wp, "<div class=\"port-help\" style=\"max-width:46em;text-align:left\">\n"
                "<p>The serial port ");
  websWriteText(wp, app.GetCommPort().c_str());
  websWrite(wp, " said: <b class=\"bad\">");
  websWriteText(wp, reason.c_str());
  websWrite(wp,
            "</b>. The daemon tries it again every few seconds.</p>\n"
            "<p>What to check:</p>\n<ul>\n"
            "<li><code>[Comms] Port</code> in Quellor.ini names the port the UPS cable is on: "
            "<code>dmesg</code> names a port just plugged in, the built-in ones are "
            "<code>/dev/ttyS*</code>, USB adapters <code>/dev/ttyUSB*</code> or "
            "<code>/dev/ttyACM*</code>, and <code>/dev/serial/by-id/</code> lists adapters "
            "by a name that does not change.</li>\n"
            "<li>The daemon's user may open it: serial ports usually belong to the group "
            "<code>dialout</code> (<code>sudo usermod -aG dialout USER</code>, then start the "
            "daemon again from a new login).</li>\n"
            "<li>No other program (a getty, ModemManager, another UPS daemon) holds it.</li>\n"
            "</ul>\n</div>\n");
}

void NoticeTail(webs_t wp, int status = 200) {
  websWrite(wp,
            "<hr width=\"90%%\">\n"
            "<b><a href=\"javascript:history.back()\">"
            "<font face=\"Arial\" size=\"4\" color=\"#336699\">Back</font></a></b>\n"
            "</center></div></body>\n");
  websFooter(wp);
  websDone(wp, status);
}

}  // namespace

int UPSHandler(webs_t wp, char_t*, char_t*, int, char_t*, char_t*, char_t*) {
  CQuellorApp* app = GetApp();
  if (app == nullptr) return 0;
  // The notice answers in contact-closure mode, or when no device is connected; otherwise the
  // request goes on to the page itself.
  if (!app->IsUPSContactClosure() && app->IsDeviceConnected()) return 0;
  NoticeHead(wp, "UPS");
  NoticeText(wp, app->GetLastErrorStr());
  PortFailureHelp(wp, *app);
  NoticeTail(wp);
  return 1;
}

int CCHandler(webs_t wp, char_t*, char_t*, int, char_t*, char_t*, char_t*) {
  CQuellorApp* app = GetApp();
  if (app == nullptr) return 0;
  // The reverse of UPSHandler: outside contact-closure mode, "/CC" answers with the notice.
  if (app->IsUPSContactClosure()) return 0;
  NoticeHead(wp, "Contact closure");
  NoticeText(wp, "No Contact Closure UPS Connected");
  websWrite(wp, "<hr width=\"90%%\">\n");
  NoticeText(wp, app->GetLastErrorStr());
  PortFailureHelp(wp, *app);
  NoticeTail(wp);
  return 1;
}

// In the site's frame, so that a user who followed an address to a page of
// the administrators learns why and keeps the way to the pages they have.
void websAccessDenied(webs_t wp, const char* message) {
  websHeader(wp);
  siteframe::WriteHeadAndNavigation(wp, "Access denied", 0);
  websWrite(wp, "<div class=\"main notice\"><center>\n<div class=\"messages\"><div class=\"message error\">");
  // A null message shows as "Access Denied".
  websWriteText(wp, message != nullptr ? message : "Access Denied");
  websWrite(wp, "</div></div>\n");
  const char* user = websGetRequestUserName(wp);
  // The login line appears only when the kit reports a user name for the request.
  if (user != nullptr) {
    websWrite(wp, "<p class=\"note\">Logged in as ");
    websWriteText(wp, user);
    websWrite(wp, ". An administrator's login opens this page.</p>\n");
  }
  NoticeTail(wp, 403);
}

void defaultErrorHandler(int, char_t* msg) {
  if (msg == nullptr) return;
  char line[512];
  // snprintf cuts a long message to the line's size.
  int n = std::snprintf(line, sizeof line, "GoAhead: Err: %s", msg);
  // n is the length the whole message would have had. When n reaches the buffer size the text was
  // cut, and a newline is added. "x\n" gives a line already ending in a newline, which is traced
  // as it is. The n > 0 test keeps line[n - 1] in bounds.
  bool ended = n > 0 && static_cast<std::size_t>(n) < sizeof line && line[n - 1] == '\n';
  hbt::CDebug::Trace(hbt::levelError, ended ? "%s" : "%s\n", line);
}

void defaultTraceHandler(int level, char_t* buf) {
  if (buf == nullptr) return;
  // Kit levels 0 to 2, and any negative level, are traced as errors; 3 as a warning; 4 and above
  // as info.
  hbt::TraceLevel traceLevel = level <= 2 ? hbt::levelError
                               : level == 3 ? hbt::levelWarn
                                            : hbt::levelInfo;
  hbt::CDebug::Trace(traceLevel, "GoAhead: T[%d]:%s", level, buf);
}

char_t* tableToBlock(char_t** table) {
  // The size starts at 1 for the final NUL. For {"ab", "c"} it is 1 + 3 + 2 = 6 bytes:
  // "ab\0c\0\0". A null or empty table gives a one-byte block holding a single NUL.
  std::size_t size = 1;
  for (char_t** entry = table; entry != nullptr && *entry != nullptr; ++entry) {
    size += std::strlen(*entry) + 1;
  }
  // The block comes from balloc, so the caller owns it and must bfree it.
  char_t* block = static_cast<char_t*>(balloc(size));
  if (block == nullptr) return nullptr;
  char_t* pos = block;
  for (char_t** entry = table; entry != nullptr && *entry != nullptr; ++entry) {
    std::size_t n = std::strlen(*entry) + 1;
    std::memcpy(pos, *entry, n);
    pos += n;
  }
  *pos = '\0';
  return block;
}
