// Web users (shared with the command API): the kit's user database, and
// each user's page preferences in the INI section named after the user.
#include <cerrno>
#include <cstring>
#include <string>

#include "QuellorApp.h"
#include "SystemSections.h"
#include "webkit.h"

namespace {

const char kAdminGroup[] = "Admin";
const char kUserGroup[] = "User";
const char kDefaultUserSection[] = "DefaultUser";
// Preference0 through Preference8 are copied.
constexpr int kPreferenceCount = 9;
// This bit is tested against the group's privilege in IsUserAdmin.
constexpr unsigned kPrivilegeAdmin = 4;

// A name that the INI file would read back as another section ("HBT]"
// heads the section "HBT") or that would break its line structure.
bool HasSectionSyntax(const char* name) {
  // Refuses the brackets, every control character below 0x20 (newline and tab among them) and DEL.
  for (const char* p = name; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '[' || c == ']' || c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

// The index counts users in the order umGetFirstUser/umGetNextUser walks them. A negative or
// out-of-range index yields "" rather than null, so callers can dereference the result.
const char* CQuellorApp::GetUserName(int index) const {
  if (index < 0) return "";
  const char* user = umGetFirstUser();
  for (int i = 0; user != nullptr && i < index; ++i) user = umGetNextUser(user);
  return user != nullptr ? user : "";
}

bool CQuellorApp::CheckUserPasswd(int index, const char* password) const {
  const char* user = GetUserName(index);
  if (*user == '\0' || password == nullptr) return false;
  return umCheckPassword(user, password);
}

// The comparison is exact and case-sensitive. It walks the same order as GetUserName, so
// GetUserName(GetUserIndex(n)) gives n back.
int CQuellorApp::GetUserIndex(const char* name) const {
  if (name == nullptr || *name == '\0') return -1;
  int index = 0;
  for (const char* user = umGetFirstUser(); user != nullptr; user = umGetNextUser(user), ++index) {
    if (std::strcmp(user, name) == 0) return index;
  }
  return -1;
}

// The user must be enabled, and its group must exist, be enabled and carry bit 4. The Admin group
// is created with privilege -1, which sets every bit.
bool CQuellorApp::IsUserAdmin(int index) const {
  const char* user = GetUserName(index);
  if (*user == '\0' || !umGetUserEnabled(user)) return false;
  const char* group = umGetUserGroup(user);
  if (group == nullptr || !umGroupExists(group) || !umGetGroupEnabled(group)) return false;
  return (static_cast<unsigned>(umGetGroupPrivilege(group)) & kPrivilegeAdmin) != 0;
}

// Checks three sources, all ignoring case: the fixed sections, the standard alarm texts, and, when
// a device is present, the descriptions of the alarms it supports.
bool CQuellorApp::IsSystemSectionName(const char* name) const {
  if (name == nullptr) return false;
  if (MatchesSectionName(FixedSystemSections(), name)) return true;
  if (MatchesSectionName(StandardAlarmSections(), name)) return true;
  if (m_pDevice) {
    for (const hbt::IDENTIFIER& alarm : m_pDevice->GetSupportedAlarms()) {
      const hbt::tstring& text = m_pDevice->GetAlarmDescription(alarm, hbt::langUSEnglish);
      if (!text.empty() && MatchesSectionName({text}, name)) return true;
    }
  }
  return false;
}

// index names the user being replaced, if any. An empty name deletes that user. A null password
// with an existing user renames it and keeps its hash.
bool CQuellorApp::SetupUser(int index, const char* name, const char* password, bool admin) {
  std::string oldName = GetUserName(index);
  std::string newName = name != nullptr ? name : "";
  if (!newName.empty() && (HasSectionSyntax(newName.c_str()) || IsSystemSectionName(newName.c_str()))) {
    hbt::CDebug::Trace(hbt::levelWarn, "Refused the user name [%s]: it names a system section\n",
                       newName.c_str());
    return false;
  }
  // A brand-new user needs a password, since there is no old hash to reuse.
  if (!newName.empty() && password == nullptr && oldName.empty()) return false;

  // Kept so that a replacement that fails can put the old user back.
  std::string oldHash = oldName.empty() ? std::string() : umGetUserPasswordHash(oldName.c_str());
  std::string oldGroup;
  int oldEnabled = 1;
  if (!oldName.empty()) {
    const char* group = umGetUserGroup(oldName.c_str());
    oldGroup = group != nullptr ? group : "";
    oldEnabled = umGetUserEnabled(oldName.c_str());
    // The old user is deleted first, so the same name can be added again with new settings.
    if (umDeleteUser(oldName.c_str()) != 0) return false;
  }
  if (!newName.empty()) {
    const char* group = admin ? kAdminGroup : kUserGroup;
    int added = password != nullptr
                    ? umAddUser(newName.c_str(), password, group, 0, 0)
                    : umAddUserHashed(newName.c_str(), oldHash.c_str(), group, 0, 0);
    if (added != 0) {
      if (!oldName.empty()) {
        umAddUserHashed(oldName.c_str(), oldHash.c_str(), oldGroup.c_str(), 0, oldEnabled ? 0 : 1);
      }
      return false;
    }
  }
  // When the name changes, the old preferences section is dropped and the new name gets the
  // defaults; an unchanged name keeps its preferences.
  if (!oldName.empty() && oldName != newName) m_Settings.DeleteSection(oldName.c_str());
  if (!newName.empty() && newName != oldName) SetDefaultUserPrefs(newName.c_str());
  // Written out only after every step above has succeeded.
  umCommit(nullptr);
  return true;
}

// Copies the DefaultUser section's preferences into the user's own section. A null, empty,
// bracketed or reserved name is refused by throwing a heap-allocated CQLRException with errno set
// to EINVAL.
void CQuellorApp::SetDefaultUserPrefs(const char* name) {
  if (name == nullptr || *name == '\0') {
    hbt::CDebug::Trace(hbt::levelError,
                       "Called CQuellorApp::SetDefaultUserPrefs(pszName) where pszName = NULL\n");
    errno = EINVAL;
    throw new CQLRException();
  }
  if (HasSectionSyntax(name) || IsSystemSectionName(name)) {
    hbt::CDebug::Trace(hbt::levelError, "Refused preferences for [%s]: a system section\n", name);
    errno = EINVAL;
    throw new CQLRException();
  }
  for (int i = 0; i < kPreferenceCount; ++i) {
    std::string key = "Preference" + std::to_string(i);
    std::string value = m_Settings.GetString(kDefaultUserSection, key.c_str(), "");
    m_Settings.WriteString(name, key.c_str(), value.c_str());
  }
}
