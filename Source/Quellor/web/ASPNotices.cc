// The notices that start-up gave the administrator, on the Status page: a
// set-up that leaves the server unprotected must be seen where people look,
// not only in a log.
#include <string>

#include "ASPHandler.h"
#include "AdminNotice.h"
#include "PageWrite.h"

int CASPHandler::PrintAdminNotices(int, webs_t wp, int argc, char_t** argv) {
  if (argc < 2) return pagewrite::Error(wp, "aspPrintAdminNotices", "not enough arguments");
  for (const std::string& notice : AdminNotices()) {
    pagewrite::Markup(wp, argv[0]);
    websWriteText(wp, notice.c_str());
    pagewrite::Markup(wp, argv[1]);
  }
  return 0;
}
