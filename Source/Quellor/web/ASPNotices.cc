// The notices that start-up gave the administrator, and the errors that
// left the server less protected since, on the Status page: they must be
// seen where people look, not only in a log.
#include <string>
#include <vector>

#include "ASPHandler.h"
#include "AdminNotice.h"
#include "PageWrite.h"

namespace {

void PrintEach(webs_t wp, const std::vector<std::string>& texts, char_t* before, char_t* after) {
  for (const std::string& text : texts) {
    pagewrite::Markup(wp, before);
    websWriteText(wp, text.c_str());
    pagewrite::Markup(wp, after);
  }
}

}  // namespace

int CASPHandler::PrintAdminNotices(int, webs_t wp, int argc, char_t** argv) {
  if (argc < 2) return pagewrite::Error(wp, "aspPrintAdminNotices", "not enough arguments");
  PrintEach(wp, AdminNotices(), argv[0], argv[1]);
  if (argc >= 4) PrintEach(wp, AdminErrors(), argv[2], argv[3]);
  return 0;
}
