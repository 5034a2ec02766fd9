// The kit's user-management forms and page lists. They change or show the
// user database, so each answers only an administrator: an enabled user of
// an enabled group holding the administration privilege.
#include <cstdlib>
#include <cstring>
#include <string>

#include "Internal.h"

namespace webkit {
namespace {

// Asks IsAdminUser about the request's user name; every form and list below gates on this.
bool RequestIsAdmin(webs_t wp) { return IsAdminUser(websGetRequestUserName(wp)); }

// Every form answers through this: the title, one message written with websWriteText, and the
// status code, which is 200 unless given.
void ResultPage(webs_t wp, const char* title, const std::string& message, int code = 200) {
  websHeader(wp);
  websWrite(wp, "<body><h2>%s</h2><p>", title);
  websWriteText(wp, message.c_str());
  websWrite(wp, "</p></body>\n");
  websFooter(wp);
  websDone(wp, code);
}

// "<what> <done>." or "<what> <failed>.", as the change went.
void Outcome(webs_t wp, const char* title, const std::string& what, bool ok, const char* done,
             const char* failed) {
  // Example: what "User bob", with ok true and done "added", gives "User bob added."
  ResultPage(wp, title, what + " " + (ok ? done : failed) + ".");
}

// Every form calls this first, so a non-administrator gets a 403 page and no user-database call is
// made.
bool Refused(webs_t wp, const char* title) {
  if (RequestIsAdmin(wp)) return false;
  ResultPage(wp, title, "Access Denied: administrators only; nothing was changed.", 403);
  return true;
}

std::string Var(webs_t wp, const char* name) { return websGetVar(wp, name, ""); }

bool Checked(webs_t wp, const char* name) {
  std::string v = Var(wp, name);
  // Only "on", "1" and "true", the words in any case, count as checked; an absent field does not.
  return strcasecmp(v.c_str(), "on") == 0 || v == "1" || strcasecmp(v.c_str(), "true") == 0;
}

int Number(webs_t wp, const char* name, int fallback) {
  std::string v = Var(wp, name);
  if (v.empty()) return fallback;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  // Any character left after the digits gives the fallback: "12" is 12, while "12x" and "x" fall
  // back.
  return *end ? fallback : static_cast<int>(n);
}

void AddUser(webs_t wp, char_t*, char_t*) {
  const char* title = "Add User";
  if (Refused(wp, title)) return;
  std::string user = Var(wp, "user"), password = Var(wp, "password");
  // Mismatched passwords end the form before umAddUser runs, so nothing is changed.
  if (password != Var(wp, "passconf")) return ResultPage(wp, title, "The passwords do not match.");
  int r = umAddUser(user.c_str(), password.c_str(), Var(wp, "group").c_str(), 0,
                    Checked(wp, "enabled") ? 0 : 1);
  Outcome(wp, title, "User " + user, r == 0, "added", "was not added");
}

void DeleteUser(webs_t wp, char_t*, char_t*) {
  const char* title = "Delete User";
  if (Refused(wp, title)) return;
  std::string user = Var(wp, "user");
  int r = umDeleteUser(user.c_str());
  Outcome(wp, title, "User " + user, r == 0, "deleted", "was not deleted");
}

void DisplayUser(webs_t wp, char_t*, char_t*) {
  const char* title = "Display User";
  if (Refused(wp, title)) return;
  std::string user = Var(wp, "user");
  // The group and state are read only for a user that exists.
  if (!umUserExists(user.c_str())) return ResultPage(wp, title, "No user " + user + ".");
  ResultPage(wp, title,
             "User " + user + ", group " + umGetUserGroup(user.c_str()) + ", " +
                 (umGetUserEnabled(user.c_str()) ? "enabled" : "disabled") + ".");
}

void AddGroup(webs_t wp, char_t*, char_t*) {
  const char* title = "Add Group";
  if (Refused(wp, title)) return;
  std::string group = Var(wp, "group");
  // A missing or unparsable privilege falls back to PRIV_READ, and a missing or unparsable method
  // falls back to AM_BASIC.
  int r = umAddGroup(group.c_str(), static_cast<short>(Number(wp, "privilege", PRIV_READ)),
                     Number(wp, "method", AM_BASIC), 0, Checked(wp, "enabled") ? 0 : 1);
  Outcome(wp, title, "Group " + group, r == 0, "added", "was not added");
}

void DeleteGroup(webs_t wp, char_t*, char_t*) {
  const char* title = "Delete Group";
  if (Refused(wp, title)) return;
  std::string group = Var(wp, "group");
  int r = umDeleteGroup(group.c_str());
  Outcome(wp, title, "Group " + group, r == 0, "deleted",
          "was not deleted (protected or in use)");
}

void AddAccessLimit(webs_t wp, char_t*, char_t*) {
  const char* title = "Add Access Limit";
  if (Refused(wp, title)) return;
  std::string url = Var(wp, "url");
  int r = umAddAccessLimit(url.c_str(), Number(wp, "method", AM_BASIC),
                           static_cast<short>(Checked(wp, "secure") ? 1 : 0),
                           Var(wp, "group").c_str());
  Outcome(wp, title, "Access limit " + url, r == 0, "added", "was not added");
}

void DeleteAccessLimit(webs_t wp, char_t*, char_t*) {
  const char* title = "Delete Access Limit";
  if (Refused(wp, title)) return;
  std::string url = Var(wp, "url");
  int r = umDeleteAccessLimit(url.c_str());
  Outcome(wp, title, "Access limit " + url, r == 0, "deleted", "was not deleted");
}

void SaveUserManagement(webs_t wp, char_t*, char_t*) {
  const char* title = "Save User Management";
  if (Refused(wp, title)) return;
  // umCommit's result picks the message, and the page status is 200 either way.
  ResultPage(wp, title, umCommit(nullptr) == 0 ? "Saved." : "The user database was not saved.");
}

void LoadUserManagement(webs_t wp, char_t*, char_t*) {
  const char* title = "Load User Management";
  if (Refused(wp, title)) return;
  // Restores from the path UserDbPath gives, with the same 200 page whether or not it loaded.
  std::string path = UserDbPath();
  ResultPage(wp, title,
             umRestore(path.c_str()) == 0 ? "Loaded." : "The user database was not loaded.");
}

// The list's opening tag, named by the first argument; false after the
// error line when the user is no administrator.
bool OpenSelect(webs_t wp, const char* fn, int argc, char_t** argv) {
  // A non-administrator gets only the error text, with no select element, and the caller returns
  // -1.
  if (!RequestIsAdmin(wp)) {
    websWrite(wp, "Error: %s, administrators only!", fn);
    return false;
  }
  websWrite(wp, "<select name=\"");
  // The select's name is the first argument, written with websWriteText, or empty when none is
  // given.
  websWriteText(wp, argc > 0 ? argv[0] : "");
  websWrite(wp, "\">\n");
  return true;
}

int Options(webs_t wp, const char* fn, int argc, char_t** argv, const char* (*first)(),
            const char* (*next)(const char*)) {
  if (!OpenSelect(wp, fn, argc, argv)) return -1;
  // Walks the names from first() through next() until a null comes back, writing each name as both
  // value and label.
  for (const char* name = first(); name; name = next(name)) {
    websWrite(wp, "<option value=\"");
    websWriteText(wp, name);
    websWrite(wp, "\">");
    websWriteText(wp, name);
    websWrite(wp, "</option>\n");
  }
  websWrite(wp, "</select>\n");
  return 0;
}

int MakeGroupList(int, webs_t wp, int argc, char_t** argv) {
  return Options(wp, "MakeGroupList", argc, argv, umGetFirstGroup, umGetNextGroup);
}

int MakeUserList(int, webs_t wp, int argc, char_t** argv) {
  return Options(wp, "MakeUserList", argc, argv, umGetFirstUser, umGetNextUser);
}

int MakeAccessLimitList(int, webs_t wp, int argc, char_t** argv) {
  return Options(wp, "MakeAccessLimitList", argc, argv, umGetFirstAccessLimit,
                 umGetNextAccessLimit);
}

int FixedOptions(webs_t wp, const char* fn, int argc, char_t** argv,
                 const std::pair<int, const char*>* items, std::size_t n) {
  if (!OpenSelect(wp, fn, argc, argv)) return -1;
  for (std::size_t i = 0; i < n; ++i)
    websWrite(wp, "<option value=\"%d\">%s</option>\n", items[i].first, items[i].second);
  websWrite(wp, "</select>\n");
  return 0;
}

int MakeAccessMethodList(int, webs_t wp, int argc, char_t** argv) {
  static const std::pair<int, const char*> items[] = {
      {AM_NONE, "None"}, {AM_FULL, "Full"}, {AM_BASIC, "Basic"}};
  // 3 matches the table's entries, and FixedOptions reads exactly n of them.
  return FixedOptions(wp, "MakeAccessMethodList", argc, argv, items, 3);
}

int MakePrivilegeList(int, webs_t wp, int argc, char_t** argv) {
  static const std::pair<int, const char*> items[] = {
      {PRIV_READ, "Read"}, {PRIV_WRITE, "Write"}, {PRIV_ADMIN, "Administrator"}};
  return FixedOptions(wp, "MakePrivilegeList", argc, argv, items, 3);
}

}  // namespace
}  // namespace webkit

// Registers the nine forms with websFormDefine and the five list functions with websAspDefine,
// each under its own name.
void formDefineUserMgmt() {
  using namespace webkit;
  websFormDefine("AddUser", AddUser);
  websFormDefine("DeleteUser", DeleteUser);
  websFormDefine("DisplayUser", DisplayUser);
  websFormDefine("AddGroup", AddGroup);
  websFormDefine("DeleteGroup", DeleteGroup);
  websFormDefine("AddAccessLimit", AddAccessLimit);
  websFormDefine("DeleteAccessLimit", DeleteAccessLimit);
  websFormDefine("SaveUserManagement", SaveUserManagement);
  websFormDefine("LoadUserManagement", LoadUserManagement);
  websAspDefine("MakeGroupList", MakeGroupList);
  websAspDefine("MakeUserList", MakeUserList);
  websAspDefine("MakeAccessLimitList", MakeAccessLimitList);
  websAspDefine("MakeAccessMethodList", MakeAccessMethodList);
  websAspDefine("MakePrivilegeList", MakePrivilegeList);
}
