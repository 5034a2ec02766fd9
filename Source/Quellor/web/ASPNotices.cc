// The set-up notices whose cause still stands, and the errors that left the
// server less protected since start-up, on the Status page: they must be
// seen where people look, not only in a log.
#include <ctime>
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

// The local time as the logs' pages write it.
std::string TimeText(std::time_t when) {
  struct tm local = {};
  localtime_r(&when, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &local);
  return std::string(text, length);
}

// An error that came again is shown once: a banner for each time would bury
// the others, and without a time a reader cannot tell an old failure from
// a new one.
std::string ErrorText(const SAdminError& error) {
  if (error.count == 1) return error.text + " (at " + TimeText(error.last) + ")";
  return error.text + " (" + std::to_string(error.count) + " times, the last at " +
         TimeText(error.last) + ")";
}

}  // namespace

int CASPHandler::PrintAdminNotices(int, webs_t wp, int argc, char_t** argv) {
  if (argc < 2) return pagewrite::Error(wp, "aspPrintAdminNotices", "not enough arguments");
  PrintEach(wp, AdminNotices(), argv[0], argv[1]);
  if (argc < 4) return 0;
  std::vector<std::string> errors;
  for (const SAdminError& error : AdminErrors()) errors.push_back(ErrorText(error));
  PrintEach(wp, errors, argv[2], argv[3]);
  return 0;
}
