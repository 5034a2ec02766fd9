/*
 * Writes the head and navigation bar shared by the program's generated pages, and maps the site's
 * paths to their titles. WriteHeadAndNavigation always writes the user links. It adds the
 * contact-closure link when the application reports a contact-closure UPS, and the administrators'
 * links when the request's user is an administrator. PageTitle looks a path up in a fixed table,
 * and ReferringPath cuts the path out of the request's Referer.
 */
#include "SiteFrame.h"

#include "ASPHandler.h"
#include "QuellorApp.h"

namespace siteframe {

namespace {

const char kUserLinks[] =
    "<a href=\"/Contents/status.asp\">Status</a><a href=\"/UPS/variables.asp\">UPS</a>"
    "<a href=\"/UPS/commands.asp\">Commands</a><a href=\"/Contents/datalog.asp\">Data log</a>"
    "<a href=\"/Contents/eventlog.asp\">Event log</a>"
    "<a href=\"/Contents/schedules.asp\">Schedules</a>";
const char kContactClosureLink[] = "<a href=\"/CC/status.asp\">Contact closure</a>";
const char kAdminLinks[] =
    "<a href=\"/UPS/settings.asp\">UPS settings</a>"
    "<a href=\"/Admin/alarms.asp\">Alarm actions</a>"
    "<a href=\"/Admin/settings.asp\">Settings</a><a href=\"/Admin/users.asp\">Users</a>"
    "<a href=\"/Admin/logs.asp\">Log files</a>";

// The pages of the web directory that post forms or are shown after them,
// with the titles they carry.
const struct {
  const char* path;
  const char* title;
} kPages[] = {
    {"/Contents/status.asp", "Status"},
    {"/Contents/datalog.asp", "Data log"},
    {"/Contents/eventlog.asp", "Event log"},
    {"/Contents/schedules.asp", "Schedules"},
    {"/UPS/variables.asp", "UPS"},
    {"/UPS/commands.asp", "UPS commands"},
    {"/UPS/settings.asp", "UPS settings"},
    {"/CC/status.asp", "Contact closure"},
    {"/CC/settings.asp", "Contact-closure settings"},
    {"/Admin/alarms.asp", "Alarm actions"},
    {"/Admin/settings.asp", "Settings"},
    {"/Admin/users.asp", "Users"},
    {"/Admin/logs.asp", "Log files"},
};

}  // namespace

// The comparison is exact and case-sensitive, so a path with a query string, like
// "/Admin/users.asp?x=1", gets the empty title.
std::string PageTitle(const std::string& path) {
  for (const auto& page : kPages) {
    if (path == page.path) return page.title;
  }
  return "";
}

void WriteHeadAndNavigation(webs_t wp, const char* title, unsigned refreshSeconds) {
  websWrite(wp, "<head><title>Quellor - ");
  websWriteText(wp, title);
  websWrite(wp, "</title>\n");
  if (refreshSeconds > 0) websWrite(wp, "<meta http-equiv=\"refresh\" content=\"%u\">\n", refreshSeconds);
  websWrite(wp,
            "<link rel=\"stylesheet\" href=\"/quellor.css\"></head>\n"
            "<body bgcolor=\"#E7E7E7\">\n<div class=\"top\">%s", kUserLinks);
  CQuellorApp* app = GetApp();
  if (app != nullptr && app->IsUPSContactClosure()) websWrite(wp, "%s", kContactClosureLink);
  if (CASPHandler::IsUserAdmin(wp)) websWrite(wp, "%s", kAdminLinks);
  websWrite(wp, "</div>\n");
}

std::string ReferringPath(webs_t wp) {
  const char* referer = websGetVar(wp, "HTTP_REFERER", "");
  std::string url = referer != nullptr ? referer : "";
  std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "";
  std::size_t path = url.find('/', scheme + 3);
  if (path == std::string::npos) return "/";
  std::string result = url.substr(path);
  // "//host/..." (and "/\host/...", which browsers read alike) would lead
  // to another site.
  if (result.size() > 1 && (result[1] == '/' || result[1] == '\\')) return "";
  return result;
}

}  // namespace siteframe
