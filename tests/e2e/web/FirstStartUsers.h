// The users and access limits that the daemon's first start would create,
// written ahead of a test: "admin" in the administrators' group and
// "viewer" with read access to the pages every user may see.
#ifndef QUELLOR_TESTS_E2E_WEB_FIRSTSTARTUSERS_H
#define QUELLOR_TESTS_E2E_WEB_FIRSTSTARTUSERS_H

#include <gtest/gtest.h>

#include <string>

#include "webkit.h"

namespace webe2e {

inline void WriteFirstStartUsers(const std::string& path, const char* adminPassword,
                                 const char* viewerPassword) {
  umOpen();
  umAddGroup("Admin", static_cast<short>(-1), AM_BASIC, 1, 0);
  umAddGroup("User", PRIV_READ, AM_BASIC, 1, 0);
  umAddUser("admin", adminPassword, "Admin", 0, 0);
  umAddUser("viewer", viewerPassword, "User", 0, 0);
  for (const char* limit : {"/Contents/", "/UPS/", "/CC/", "/goform/"}) {
    umAddAccessLimit(limit, AM_BASIC, 0, "User");
  }
  umAddAccessLimit("/Admin/", AM_BASIC, 0, "Admin");
  ASSERT_EQ(0, umCommit(path.c_str()));
  umClose();
}

}  // namespace webe2e

#endif
