// Page functions for settings, server variables, the version, what the UPS
// supports, and text shown only under a condition.
#include <string>

#include "ASPHandler.h"
#include "PageWrite.h"
#include "QuellorApp.h"
#include "UPSDevice.h"

namespace {

// PrintVersion writes these as "%01d.%02d.%02d", so 2, 0 and 3 give "2.00.03".
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 0;
constexpr int kVersionBuild = 3;

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// The device as a UPS, or null without one.
const hbt::CUPSDeviceObject* Ups(CQuellorApp& app) {
  // Checking the connection first keeps GetDevice out of the disconnected case; the dynamic_cast
  // then yields null for a device that is not a UPS object, and callers treat both nulls as not
  // supported.
  if (!app.IsDeviceConnected()) return nullptr;
  return dynamic_cast<const hbt::CUPSDeviceObject*>(app.GetDevice());
}

// The first argument when the condition holds, else the second, when given.
int PrintIf(webs_t wp, bool condition, int argc, char_t** argv) {
  // Writes nothing when the argument for the current case is absent, e.g. a false condition with
  // one argument; it always returns 0, so it never fails the page.
  if (condition && argc >= 1) pagewrite::Markup(wp, argv[0]);
  if (!condition && argc >= 2) pagewrite::Markup(wp, argv[1]);
  return 0;
}

// Callers have checked for at least two arguments; the optional third is passed as the fallback,
// otherwise an empty text is.
std::string IniString(int argc, char_t** argv) {
  const char* fallback = argc > 2 ? argv[2] : "";
  return GetApp()->Settings().GetString(argv[0], argv[1], fallback);
}

}  // namespace

// Writes the version whatever the arguments: a page that asks for it
// without any is the common case.
int CASPHandler::PrintVersion(int, webs_t wp, int, char_t**) {
  websWrite(wp, "%01d.%02d.%02d", kVersionMajor, kVersionMinor, kVersionBuild);
  return 0;
}

// Hands "true" or "false" to the script as the call's result instead of writing to the page;
// without a connected UPS the answer is "false".
int CASPHandler::UPSSupportsShutdown(int eid, webs_t, int, char_t**) {
  const hbt::CUPSDeviceObject* ups = Ups(*GetApp());
  ejSetResult(eid, TrueFalse(ups != nullptr && ups->IsDelayedShutdownSupported()));
  return 0;
}

int CASPHandler::UPSSupportsRestart(int eid, webs_t, int, char_t**) {
  const hbt::CUPSDeviceObject* ups = Ups(*GetApp());
  ejSetResult(eid, TrueFalse(ups != nullptr && ups->IsDelayedRestartSupported()));
  return 0;
}

int CASPHandler::IsRunningNT(int eid, webs_t, int, char_t**) {
  ejSetResult(eid, TrueFalse(GetApp()->IsRunningNT()));
  return 0;
}

int CASPHandler::GetIniString(int eid, webs_t wp, int argc, char_t** argv) {
  if (argc < 2) return pagewrite::Error(wp, "aspGetIniString", "not enough arguments");
  // The setting goes to the script result unescaped; PrintIniString writes the same text escaped
  // into the page.
  ejSetResult(eid, IniString(argc, argv).c_str());
  return 0;
}

int CASPHandler::PrintIniString(int, webs_t wp, int argc, char_t** argv) {
  if (argc < 2) return pagewrite::Error(wp, "aspPrintIniString", "not enough arguments");
  websWriteText(wp, IniString(argc, argv).c_str());
  return 0;
}

int CASPHandler::GetServerVariable(int eid, webs_t wp, int argc, char_t** argv) {
  const char* fn = "aspGetServerVariable";
  if (argc < 1) return pagewrite::Error(wp, fn, "not enough arguments");
  std::string text;
  // An unknown name or a failed read returns -1 after an error line that quotes argv[0].
  if (!ServerVariable(argc, argv, text)) {
    return pagewrite::ErrorWith(wp, fn, "invalid variable name", argv[0]);
  }
  ejSetResult(eid, text.c_str());
  return 0;
}

int CASPHandler::PrintServerVariable(int, webs_t wp, int argc, char_t** argv) {
  const char* fn = "aspPrintServerVariable";
  if (argc < 1) return pagewrite::Error(wp, fn, "not enough arguments");
  std::string text;
  if (!ServerVariable(argc, argv, text)) {
    return pagewrite::ErrorWith(wp, fn, "invalid variable name", argv[0]);
  }
  websWriteText(wp, text.c_str());
  return 0;
}

int CASPHandler::ConvertSpaces(int, webs_t wp, int argc, char_t** argv) {
  if (argc < 1) return pagewrite::Error(wp, "aspConvertSpaces", "not enough arguments");
  // Only spaces change, e.g. "Main UPS" becomes "Main+UPS"; other characters are not
  // percent-encoded, and the result is still HTML-escaped when written.
  std::string text = argv[0];
  for (char& c : text) {
    if (c == ' ') c = '+';
  }
  websWriteText(wp, text.c_str());
  return 0;
}

int CASPHandler::PrintIfConnected(int, webs_t wp, int argc, char_t** argv) {
  return PrintIf(wp, GetApp()->IsDeviceConnected(), argc, argv);
}

int CASPHandler::PrintIfConnectedAdmin(int, webs_t wp, int argc, char_t** argv) {
  // The && short-circuits, so the user's rights are looked up only while a device is connected.
  return PrintIf(wp, GetApp()->IsDeviceConnected() && IsUserAdmin(wp), argc, argv);
}

int CASPHandler::PrintIfContactClosure(int, webs_t wp, int argc, char_t** argv) {
  return PrintIf(wp, GetApp()->IsUPSContactClosure(), argc, argv);
}

int CASPHandler::PrintIfContactClosureAdmin(int, webs_t wp, int argc, char_t** argv) {
  return PrintIf(wp, GetApp()->IsUPSContactClosure() && IsUserAdmin(wp), argc, argv);
}

int CASPHandler::PrintIfAdmin(int, webs_t wp, int argc, char_t** argv) {
  return PrintIf(wp, IsUserAdmin(wp), argc, argv);
}

int CASPHandler::PrintIfBroadcastSupported(int, webs_t wp, int argc, char_t** argv) {
  return PrintIf(wp, GetApp()->IsBroadcastSupported(), argc, argv);
}
