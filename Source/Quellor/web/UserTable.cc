// The users form's list applied to the web server kit's user database.
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QuellorApp.h"
#include "UserSlots.h"
#include "webkit.h"

namespace webform {
namespace {

const char kAdminGroup[] = "Admin";
const char kUserGroup[] = "User";

struct StoredUser {
  std::string name;
  std::string hash;
  std::string group;
  bool enabled = true;
  bool isProtected = false;
};

std::vector<StoredUser> Snapshot() {
  std::vector<StoredUser> users;
  for (const char* name = umGetFirstUser(); name != nullptr; name = umGetNextUser(name)) {
    StoredUser user;
    user.name = name;
    user.hash = umGetUserPasswordHash(name);
    const char* group = umGetUserGroup(name);
    user.group = group != nullptr ? group : "";
    user.enabled = umGetUserEnabled(name) != 0;
    user.isProtected = umGetUserProtected(name) != 0;
    users.push_back(user);
  }
  return users;
}

const StoredUser* Find(const std::vector<StoredUser>& users, const std::string& name) {
  for (const StoredUser& user : users) {
    if (user.name == name) return &user;
  }
  return nullptr;
}

void RemoveAll() {
  std::vector<std::string> names;
  for (const char* name = umGetFirstUser(); name != nullptr; name = umGetNextUser(name)) {
    names.push_back(name);
  }
  for (const std::string& name : names) umDeleteUser(name.c_str());
}

// Puts the database back as the snapshot had it, row order included.
void Restore(const std::vector<StoredUser>& users) {
  RemoveAll();
  for (const StoredUser& user : users) {
    umAddUserHashed(user.name.c_str(), user.hash.c_str(), user.group.c_str(),
                    user.isProtected ? 1 : 0, user.enabled ? 0 : 1);
  }
}

bool AddSlot(const UserSlot& slot, const std::vector<StoredUser>& before) {
  const char* group = slot.admin ? kAdminGroup : kUserGroup;
  const StoredUser* old = Find(before, slot.name);
  // The form cannot show whether a user is disabled; saving it must not
  // quietly enable one.
  const int disabled = old != nullptr && !old->enabled ? 1 : 0;
  if (slot.KeepsPassword()) {
    return old != nullptr &&
           umAddUserHashed(slot.name.c_str(), old->hash.c_str(), group, 0, disabled) == 0;
  }
  return umAddUser(slot.name.c_str(), slot.password.c_str(), group, 0, disabled) == 0;
}

bool SameSection(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Characters that would make the settings file read the name as another
// section, or break its lines or the user database's.
bool HasReservedCharacters(const std::string& name) {
  for (unsigned char c : name) {
    if (c == '[' || c == ']' || c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Page preferences follow the names: removed users lose their section,
// new ones get the defaults, kept ones keep theirs. A stored user may carry
// a name the users form would refuse (the kit's own forms do not check it):
// removing such a user must not take a system section with it.
void UpdatePreferences(CQuellorApp& app, const std::vector<StoredUser>& before,
                       const std::vector<UserSlot>& after) {
  for (const StoredUser& user : before) {
    bool stays = std::any_of(after.begin(), after.end(), [&](const UserSlot& slot) {
      return !slot.name.empty() && SameSection(slot.name, user.name);
    });
    if (stays || HasReservedCharacters(user.name) || app.IsSystemSectionName(user.name.c_str())) {
      continue;
    }
    app.Settings().DeleteSection(user.name.c_str());
  }
  for (const UserSlot& slot : after) {
    if (!slot.name.empty() && Find(before, slot.name) == nullptr) {
      app.SetDefaultUserPrefs(slot.name.c_str());
    }
  }
}

}  // namespace

UserLookup DatabaseLookup() {
  UserLookup lookup;
  lookup.exists = [](const std::string& name) { return umUserExists(name.c_str()) != 0; };
  lookup.isReserved = [](const std::string& name) {
    CQuellorApp* app = GetApp();
    return HasReservedCharacters(name) ||
           (app != nullptr && app->IsSystemSectionName(name.c_str()));
  };
  return lookup;
}

bool ApplyUserSlots(const std::vector<UserSlot>& slots) {
  CQuellorApp* app = GetApp();
  if (app == nullptr) return false;
  const std::vector<StoredUser> before = Snapshot();
  for (const StoredUser& user : before) {
    if (user.isProtected) {
      hbt::CDebug::Trace(hbt::levelWarn, "Users form: the protected user %s cannot be replaced\n",
                         user.name.c_str());
      return false;
    }
  }
  RemoveAll();
  for (const UserSlot& slot : slots) {
    if (slot.name.empty()) continue;
    if (!AddSlot(slot, before)) {
      hbt::CDebug::Trace(hbt::levelError, "Users form: the user %s cannot be added\n",
                         slot.name.c_str());
      Restore(before);
      return false;
    }
  }
  if (umCommit(nullptr) == -1) {
    hbt::CDebug::Trace(hbt::levelError, "Users form: the user database cannot be written\n");
    Restore(before);
    return false;
  }
  UpdatePreferences(*app, before, slots);
  return true;
}

}  // namespace webform
