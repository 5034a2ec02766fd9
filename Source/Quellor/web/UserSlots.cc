/*
 * Validates the users form's slots and moves the named ones to the front, collecting one message
 * per failed check. A pass over all ten slots compares the password pairs. The named slots are
 * then checked for a user count and an administrator, and each name for reservation, repetition
 * and a stored password to keep.
 */
#include "UserSlots.h"

#include <algorithm>
#include <set>

namespace webform {

std::vector<std::string> CheckUserSlots(std::vector<UserSlot>& slots, const UserLookup& lookup) {
  std::vector<std::string> errors;
  // Surplus slots are dropped and missing ones are added empty, so exactly kUserSlots slots are
  // checked.
  slots.resize(kUserSlots);
  for (const UserSlot& slot : slots) {
    if (slot.password != slot.repeated) {
      errors.push_back("Error:  Passwords do not match for " + slot.name);
    }
  }

  std::vector<UserSlot> packed;
  for (const UserSlot& slot : slots) {
    if (!slot.name.empty()) packed.push_back(slot);
  }
  const bool anyAdmin =
      std::any_of(packed.begin(), packed.end(), [](const UserSlot& s) { return s.admin; });
  if (packed.empty()) errors.push_back("Error:  At least 1 user required!");
  if (!packed.empty() && !anyAdmin) {
    errors.push_back("Error:  At least 1 user must have administrative privileges!");
  }

  std::set<std::string> seen;
  // Each name gets at most one of these three messages, tried in this order.
  for (const UserSlot& slot : packed) {
    if (lookup.isReserved && lookup.isReserved(slot.name)) {
      errors.push_back("Error:  Invalid user name " + slot.name);
    } else if (!seen.insert(slot.name).second) {
      errors.push_back("Error:  User " + slot.name + " is listed more than once");
    } else if (slot.KeepsPassword() && !(lookup.exists && lookup.exists(slot.name))) {
      // Nothing stored to keep: the user would have no password at all.
      errors.push_back("Error:  A password is required for " + slot.name);
    }
  }

  packed.resize(kUserSlots);
  slots = packed;
  return errors;
}

}  // namespace webform
