// Stand-in for ASPDevicePages.cc until that file exists: each page
// function only says that it is not built yet. The build picks this file
// only while the real one is missing.
#include "ASPHandler.h"
#include "PageWrite.h"

// Only wp is read and the other arguments are ignored. pagewrite::Error gets the asp-prefixed page
// name and a fixed message, and its return value becomes this page function's result.
int CASPHandler::PrintUPSVariable(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspPrintUPSVariable", "not available in this build");
}

int CASPHandler::PrintUPSVariableSupported(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspPrintUPSVariableSupported", "not available in this build");
}

int CASPHandler::PrintUPSVariableSupportedReadOnly(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspPrintUPSVariableSupportedReadOnly", "not available in this build");
}

int CASPHandler::PrintUPSVariableSupportedWrite(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspPrintUPSVariableSupportedWrite", "not available in this build");
}

int CASPHandler::PrintUPSVariableSupportedWriteCombo(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspPrintUPSVariableSupportedWriteCombo", "not available in this build");
}

// Nothing about the device's alarms is read, so a page gets the same message whether or not any
// alarm is active.
int CASPHandler::UPSPrintIfAlarm(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspUPSPrintIfAlarm", "not available in this build");
}

int CASPHandler::UPSPrintSupportedAlarms(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspUPSPrintSupportedAlarms", "not available in this build");
}

int CASPHandler::UPSPrintCommandParameters(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspUPSPrintCommandParameters", "not available in this build");
}

// The command list page likewise lists no commands at all.
int CASPHandler::PrintCommands(int, webs_t wp, int, char_t**) {
  return pagewrite::Error(wp, "aspPrintCommands", "not available in this build");
}
