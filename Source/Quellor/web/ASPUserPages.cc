// The user page function: a user's name and administrator flag for the
// users page. Stored passwords are never shown.
#include <cstdlib>
#include <cstring>

#include "ASPHandler.h"
#include "PageWrite.h"
#include "QuellorApp.h"

int CASPHandler::PrintUserVariable(int, webs_t wp, int argc, char_t** argv) {
  const char* fn = "aspPrintUserVariable";
  CQuellorApp* app = GetApp();
  if (argc < 1) return pagewrite::Error(wp, fn, "not enough arguments");
  int index;
  if (argc < 2) {
    const char* own = websGetRequestUserName(wp);
    if (own == nullptr) return pagewrite::Error(wp, fn, "internal error");
    index = app->GetUserIndex(own);
  } else {
    // Other users' entries are for administrators only.
    if (!IsUserAdmin(wp)) return pagewrite::Error(wp, fn, "user does not have access");
    index = std::atoi(argv[1]);
  }
  const char* field = argv[0];
  if (std::strcmp(field, "Name") == 0) {
    websWriteText(wp, app->GetUserName(index));
    return 0;
  }
  if (std::strcmp(field, "Passwd") == 0) return 0;
  if (std::strcmp(field, "Administrator") == 0) {
    if (argc <= 3) return pagewrite::Error(wp, fn, "not enough arguments");
    pagewrite::Markup(wp, app->IsUserAdmin(index) ? argv[2] : argv[3]);
    return 0;
  }
  return pagewrite::ErrorWith(wp, fn, "invalid variable name", field);
}
