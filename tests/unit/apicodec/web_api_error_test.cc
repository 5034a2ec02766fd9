/*
 * Checks GetWebApiErrorText. Codes 0 to 12 give exactly the texts clients receive, spelling
 * included. Other codes, below 0 or above 12, give a null pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "WebApiError.h"

namespace {

TEST(WebApiErrorTest, TextsAsClientsSeeThem) {
  const char* const expected[] = {
      "Success",          "Parsing error",     "Invalid function",
      "Invalid parameter", "Invalid number of parameters", "Unknown Username",
      "Invalid Password",  "Not Logged In",     "Get Not Supported",
      "Invalid Device Data", "Device unavialable", "Device Error",
      "RsltDatabaseUnavailable",
  };
  // expected is indexed by code, so its order must follow the codes.
  for (int code = 0; code <= 12; ++code) {
    ASSERT_NE(GetWebApiErrorText(code), nullptr) << code;
    EXPECT_EQ(std::string(GetWebApiErrorText(code)), expected[code]) << code;
  }
}

TEST(WebApiErrorTest, CodesWithoutText) {
  for (int code : {13, 14, 15, -1, 1000}) EXPECT_EQ(GetWebApiErrorText(code), nullptr) << code;
}

}  // namespace
