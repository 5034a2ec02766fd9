// Stand-in for ASPLogPages.cc until that file exists: each page
// function only says that it is not built yet. The build picks this file
// only while the real one is missing.
#include "ASPHandler.h"
#include "PageWrite.h"

int CASPHandler::PrintSchedules(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspPrintSchedules", "not available in this build");
}

int CASPHandler::DateIsValid(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspDateIsValid", "not available in this build");
}

int CASPHandler::PrintPageNumber(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspPrintPageNumber", "not available in this build");
}

int CASPHandler::PrintRecordCount(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspPrintRecordCount", "not available in this build");
}

int CASPHandler::PrintLogRecord(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspPrintLogRecord", "not available in this build");
}

int CASPHandler::PrintDataLogHdr(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspPrintDataLogHdr", "not available in this build");
}
