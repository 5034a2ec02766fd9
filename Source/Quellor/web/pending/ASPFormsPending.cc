// Stand-in for ASPForms.cc until that file exists: each form only answers
// that it is not built yet and changes nothing. The build picks this file
// only while the real one is missing.
#include "ASPHandler.h"

namespace {

void NotBuilt(webs_t wp, const char* title) {
  websHeader(wp);
  websWrite(wp, "<body><h2>%s</h2><p>Error:  This form is not available in this build</p></body>\n",
            title);
  websFooter(wp);
  websDone(wp, 200);
}

}  // namespace

void CASPHandler::SetUsers(webs_t wp, char_t*, char_t*) { NotBuilt(wp, "Set Users"); }

void CASPHandler::SetIniSettings(webs_t wp, char_t*, char_t*) { NotBuilt(wp, "Set Server Settings"); }

void CASPHandler::SetServerSettings(webs_t wp, char_t*, char_t*) { NotBuilt(wp, "Set Server Settings"); }

void CASPHandler::SetUPSSettings(webs_t wp, char_t*, char_t*) { NotBuilt(wp, "Set UPS Settings"); }

void CASPHandler::ExportLogFile(webs_t wp, char_t*, char_t*) { NotBuilt(wp, "Export Log File"); }

void CASPHandler::PurgeDataLog(webs_t wp, char_t*, char_t*) { NotBuilt(wp, "Purge Log File"); }

void CASPHandler::PurgeEventLog(webs_t wp, char_t*, char_t*) { NotBuilt(wp, "Purge Log File"); }

void CASPHandler::PerformCommand(webs_t wp, char_t*, char_t*) { NotBuilt(wp, "Command"); }

void CASPHandler::EditSchedule(webs_t wp, char_t*, char_t*) { NotBuilt(wp, "Set General Schedule"); }

void CASPHandler::DeleteSchedule(webs_t wp, char_t*, char_t*) { NotBuilt(wp, "Set General Schedule"); }

bool CASPHandler::VerifyVariable(webs_t wp, const hbt::CDeviceVariableInformationObject&,
                                 hbt::SDeviceVariableObject&) {
  websWrite(wp, "Error:  Field checks are not available in this build");
  return false;
}
