// The users form: ten slots of name, password, repeated password and the
// administrator box, checked, packed and applied to the user database as
// one new list of users.
//
// The new list replaces the whole database at once: row i becomes slot i
// (after packing), users no longer listed are removed with their page
// preferences, new names get the default preferences, and a slot whose
// password fields are both empty keeps the stored password of the user of
// that name. A user left out of the form is really gone afterwards, and a
// kept user is never given another user's password.
#ifndef QUELLOR_WEB_USERSLOTS_H
#define QUELLOR_WEB_USERSLOTS_H

#include <functional>
#include <string>
#include <vector>

namespace webform {

constexpr int kUserSlots = 10;

struct UserSlot {
  std::string name;
  std::string password;
  std::string repeated;
  bool admin = false;
  // Both password fields empty: the stored password stays.
  bool KeepsPassword() const { return password.empty() && repeated.empty(); }
};

// What the database knows of a name, for the checks.
struct UserLookup {
  std::function<bool(const std::string& name)> exists;
  // The name may not name a user (a settings section of the service, or a
  // text the user database or the settings file cannot hold).
  std::function<bool(const std::string& name)> isReserved;
};

// Checks the ten slots and packs the named ones to the front (the
// emptied slots at the end are empty and not administrators). Returns the
// messages, in the order they arise; none means the list may be applied.
std::vector<std::string> CheckUserSlots(std::vector<UserSlot>& slots, const UserLookup& lookup);

// The lookup over the web server kit's user database and the service's
// settings sections (UserTable.cc).
UserLookup DatabaseLookup();

// Replaces the user database by the checked slots (UserTable.cc: through
// the web server kit and the application object). False after a failure,
// with the database as it was.
bool ApplyUserSlots(const std::vector<UserSlot>& slots);

}  // namespace webform

#endif
