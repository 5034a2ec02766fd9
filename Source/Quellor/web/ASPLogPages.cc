// The log and schedule page functions: the data and event logs shown one
// page of records at a time, their record counts and column heads, page
// numbers, date checks, and the list of schedules.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "ASPHandler.h"
#include "DeviceHistory.h"
#include "LogPage.h"
#include "PageWrite.h"
#include "QuellorApp.h"

namespace {

const char kNoHistory[] = "No History object";

// "Data" or "Event", exactly; null for anything else or a log that does
// not exist.
CDeviceHistory* SelectLog(const char* name) {
  CQuellorApp* app = GetApp();
  if (std::strcmp(name, "Data") == 0) return app->GetDeviceVarDB();
  if (std::strcmp(name, "Event") == 0) return app->GetEventDB();
  return nullptr;
}

// The range of a page's begin and end dates; false after the function's
// error line (the page goes on: the result is then 0).
bool MakeRange(webs_t wp, const char* fn, const char* beginText, const char* endText,
               DBDateTime& begin, DBDateTime& end) {
  if (!weblog::MakeBeginBound(beginText, begin)) {
    pagewrite::Error(wp, fn, "bad begin date");
    return false;
  }
  if (!weblog::MakeEndBound(endText, end)) {
    pagewrite::Error(wp, fn, "bad end date");
    return false;
  }
  return true;
}

// The leading decimal number of a page's argument, as atoi reads it but
// held within an int whatever the text.
int LeadingInt(const char* text) {
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

int CASPHandler::DateIsValid(int, webs_t wp, int argc, char_t** argv) {
  if (argc != 1) return pagewrite::Error(wp, "aspDateIsValid", "wrong number of arguments");
  DBDateTime date;
  const bool valid = *argv[0] == '\0' || date.InitFromMMDDYYYY(argv[0]);
  websWrite(wp, "%d", valid ? 1 : 0);
  return 0;
}

int CASPHandler::PrintPageNumber(int, webs_t wp, int argc, char_t** argv) {
  if (argc < 3) return pagewrite::Error(wp, "aspPrintPageNumber", "not enough arguments");
  const std::string text =
      weblog::PageNumberText(std::atof(argv[0]), std::atof(argv[1]), std::atof(argv[2]));
  websWriteText(wp, text.c_str());
  return 0;
}

int CASPHandler::PrintRecordCount(int, webs_t wp, int argc, char_t** argv) {
  const char* fn = "aspPrintRecordCount";
  if (argc < 4) return pagewrite::Error(wp, fn, "not enough arguments");
  const char* count = argv[3];
  if (*count == '\0') return pagewrite::Error(wp, fn, "empty record count");
  // A count the page already knows spares reading the log again.
  if (std::strcmp(count, "-1") != 0) {
    websWriteText(wp, count);
    return 0;
  }
  CDeviceHistory* log = SelectLog(argv[0]);
  if (log == nullptr) return pagewrite::Error(wp, fn, kNoHistory);
  DBDateTime begin, end;
  if (!MakeRange(wp, fn, argv[1], argv[2], begin, end)) return 0;
  websWrite(wp, "%d", log->GetRecordCount(begin, end));
  return 0;
}

int CASPHandler::PrintDataLogHdr(int, webs_t wp, int argc, char_t** argv) {
  const char* fn = "aspPrintDataLogHdr";
  if (argc < 2) return pagewrite::Error(wp, fn, "not enough arguments");
  if (*argv[1] == '\0') return pagewrite::Error(wp, fn, "invalid arg");
  if (std::strcmp(argv[1], "-1") == 0) return 0;
  std::list<std::string> names;
  GetApp()->GetLogColumnNames(names);
  for (const std::string& name : names) ParseOutput(wp, argv[0], {name});
  return 0;
}

int CASPHandler::PrintLogRecord(int, webs_t wp, int argc, char_t** argv) {
  const char* fn = "aspPrintLogRecord";
  if (argc < 7) return pagewrite::Error(wp, fn, "not enough arguments");
  const char* lastText = argv[6];
  if (*lastText == '\0') return pagewrite::Error(wp, fn, "empty last record number");
  if (std::strcmp(lastText, "-1") == 0) return 0;
  CDeviceHistory* log = SelectLog(argv[0]);
  if (log == nullptr) return pagewrite::Error(wp, fn, kNoHistory);
  DBDateTime begin, end;
  if (!MakeRange(wp, fn, argv[1], argv[2], begin, end)) return 0;
  const char* cellTemplate = argv[5];
  weblog::WalkLogPage(*log, begin, end, LeadingInt(argv[3]), LeadingInt(argv[4]),
                      LeadingInt(lastText), [&](const std::list<std::string>& fields) {
                        websWrite(wp, "<tr>");
                        for (const std::string& cell : weblog::RecordCells(fields)) {
                          ParseOutput(wp, cellTemplate, {cell});
                        }
                        websWrite(wp, "</tr>");
                      });
  return 0;
}

int CASPHandler::PrintSchedules(int, webs_t wp, int argc, char_t** argv) {
  if (argc < 1) return pagewrite::Error(wp, "aspPrintSchedules", "not enough arguments");
  for (const auto& [index, entry] : GetApp()->GetSchedule()) {
    if (entry.enabled) ParseOutput(wp, argv[0], weblog::ScheduleLineValues(index, entry));
  }
  return 0;
}
