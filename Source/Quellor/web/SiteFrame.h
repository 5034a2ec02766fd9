// The frame the program's own pages share with the page files: the head
// with the site's style sheet, and the navigation bar. Form results and the
// notices of the /UPS/ and /CC/ areas use it so that a user always has the
// way to every other page.
#ifndef QUELLOR_WEB_SITEFRAME_H
#define QUELLOR_WEB_SITEFRAME_H

#include <string>

#include "webkit.h"

namespace siteframe {

// "<head>" with the title, the style sheet and, for refreshSeconds above 0,
// a refresh of the page; then "<body ...>" and the navigation bar (the
// administrators' links only for an administrator).
void WriteHeadAndNavigation(webs_t wp, const char* title, unsigned refreshSeconds);

// The title of one of the site's pages ("Alarm actions" for
// "/Admin/alarms.asp"), empty for any other path.
std::string PageTitle(const std::string& path);

// The path of the page that sent this request (its Referer on this site),
// empty when there is none or it is not a plain path of this server.
std::string ReferringPath(webs_t wp);

}  // namespace siteframe

#endif
