// The users and access limits that the daemon's first start would create,
// written ahead of a test: "admin" in the administrators' group and
// "viewer" with read access to the pages every user may see.
#ifndef QUELLOR_TESTS_E2E_WEB_FIRSTSTARTUSERS_H
#define QUELLOR_TESTS_E2E_WEB_FIRSTSTARTUSERS_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "webkit.h"

namespace webe2e {

struct SiteUser {
  const char* name;
  const char* password;
  const char* group;  // "Admin" or "User"
};

// The groups and access limits of a first start, with the given users.
inline void WriteSiteUsers(const std::string& path, std::initializer_list<SiteUser> users) {
  umOpen();
  umAddGroup("Admin", static_cast<short>(-1), AM_BASIC, 1, 0);
  umAddGroup("User", PRIV_READ, AM_BASIC, 1, 0);
  for (const SiteUser& user : users) umAddUser(user.name, user.password, user.group, 0, 0);
  for (const char* limit : {"/Contents/", "/UPS/", "/CC/", "/goform/"}) {
    umAddAccessLimit(limit, AM_BASIC, 0, "User");
  }
  umAddAccessLimit("/Admin/", AM_BASIC, 0, "Admin");
  ASSERT_EQ(0, umCommit(path.c_str()));
  umClose();
}

inline void WriteFirstStartUsers(const std::string& path, const char* adminPassword,
                                 const char* viewerPassword) {
  WriteSiteUsers(path, {{"admin", adminPassword, "Admin"}, {"viewer", viewerPassword, "User"}});
}

}  // namespace webe2e

#endif
