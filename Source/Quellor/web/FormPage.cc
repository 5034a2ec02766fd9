#include "FormPage.h"

#include <algorithm>

#include "SiteFrame.h"

namespace webform {
namespace {

// The path of a page without its query or fragment.
std::string PathOnly(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

}  // namespace

// PathOnly cuts "/alarms.asp?tab=2" to "/alarms.asp" before the title is looked up. A referrer
// that names no known page gives an empty title, and usualPage is used.
FormPage::FormPage(webs_t wp, const std::string& usualPage) : m_wp(wp) {
  const std::string posted = siteframe::PageTitle(PathOnly(siteframe::ReferringPath(wp)));
  m_title = posted.empty() ? usualPage : posted;
}

void FormPage::Success(const std::string& text) {
  // Texts are escaped when stored, so every message's markup can be written as it stands.
  // ErrorMarkup alone skips the escaping.
  m_messages.push_back({Kind::kSuccess, webkit::HtmlEscape(text)});
}

void FormPage::Error(const std::string& text) {
  m_messages.push_back({Kind::kError, webkit::HtmlEscape(text)});
}

void FormPage::ErrorMarkup(const std::string& markup) {
  m_messages.push_back({Kind::kError, markup});
}

void FormPage::Warning(const std::string& text) {
  m_messages.push_back({Kind::kWarning, webkit::HtmlEscape(text)});
}

void FormPage::Refuse(const std::string& text) {
  Error(text);
  // The 403 stays whatever is added later, and the page is answered with it.
  m_status = 403;
}

void FormPage::WriteRefused(const std::string& text) {
  // Only successes are removed. Warnings and earlier errors keep their place, and the new error
  // goes last.
  m_messages.erase(std::remove_if(m_messages.begin(), m_messages.end(),
                                  [](const Message& m) { return m.kind == Kind::kSuccess; }),
                   m_messages.end());
  Error(text);
}

// The whole page is written here, when the object leaves scope, so every message must be added
// before then.
FormPage::~FormPage() {
  webs_t wp = m_wp;
  websHeader(wp);
  siteframe::WriteHeadAndNavigation(wp, m_title.c_str(), 0);
  websWrite(wp,
            "<div class=\"main result\"><center>\n"
            "<h1><font face=\"Arial\" size=\"6\" color=\"336699\">");
  websWriteText(wp, m_title.c_str());
  websWrite(wp, "</font></h1>\n");
  if (!m_subject.empty()) {
    websWrite(wp, "<h2 class=\"subject\">");
    websWriteText(wp, m_subject.c_str());
    websWrite(wp, "</h2>\n");
  }
  websWrite(wp, "<div class=\"messages\">\n");
  for (const Message& message : m_messages) {
    const char* kind = message.kind == Kind::kError     ? "error"
                       : message.kind == Kind::kWarning ? "warning"
                                                        : "success";
    websWrite(wp, "<div class=\"message %s\">", kind);
    // The markup was escaped on the way in, or is the program's own, so it is written raw.
    websWriteBlock(wp, message.markup.data(), message.markup.size());
    websWrite(wp, "</div>\n");
  }
  websWrite(wp, "</div>\n<hr width=\"90%%\">\n");
  // The page that posted, so that its fields are read afresh; without a
  // Referer the browser's history still knows the way.
  const std::string back = siteframe::ReferringPath(wp);
  websWrite(wp, "<b><a class=\"back\" href=\"");
  if (back.empty()) {
    websWrite(wp, "javascript:history.back()");
  } else {
    // The referring path is escaped because it is the browser's text placed in an attribute.
    websWriteText(wp, back.c_str());
  }
  websWrite(wp,
            "\"><font face=\"Arial\" size=\"4\" color=\"#336699\">Back</font></a></b>\n"
            "</center></div></body>\n");
  websFooter(wp);
  // Ends the request with 200, or with 403 after Refuse.
  websDone(wp, m_status);
}

}  // namespace webform
